/*
 * Asks for the pixel size of a graph image and checks it before accepting. ask_image_size uses an
 * installed replacement if there is one; otherwise it fills and runs a SaveGraphDialog, whose
 * accept puts the size through image_size_refusal.
 */
#include "save_graph_dialog.h"

#include "ui_save_graph_dialog.h"

#include "constants.h"
#include "dialogs.h"
#include "system_info.h"

SaveGraphDialog::SaveGraphDialog(QWidget *parent) : QDialog(parent), _ui(new Ui::SaveGraphDialog)
{
    _ui->setupUi(this);
    _ui->widthSpinBox->selectAll();
    _ui->widthSpinBox->setFocus();
}

SaveGraphDialog::~SaveGraphDialog()
{
    // Frees only the holder of the widget pointers; the widgets are children of the dialog and go
    // with it.
    delete _ui;
}

void SaveGraphDialog::setImageWidth(int width)
{
    _ui->widthSpinBox->setValue(width);
    _ui->widthSpinBox->selectAll();
}

int SaveGraphDialog::imageWidth() const
{
    return _ui->widthSpinBox->value();
}

void SaveGraphDialog::setImageHeight(int height)
{
    _ui->heightSpinBox->setValue(height);
}

int SaveGraphDialog::imageHeight() const
{
    return _ui->heightSpinBox->value();
}

void SaveGraphDialog::accept()
{
    // Returning without QDialog::accept keeps the dialog open, with the width ready to be retyped.
    const QString refusal = image_size_refusal(imageWidth(), imageHeight(), available_memory());
    if (!refusal.isEmpty()) {
        dialogs().critical(this, applicationName, refusal);
        _ui->widthSpinBox->selectAll();
        _ui->widthSpinBox->setFocus();
        return;
    }
    QDialog::accept();
}

QString image_size_refusal(int width, int height, qint64 availableMemory)
{
    if (width > largestImageSide || height > largestImageSide)
        return SaveGraphDialog::tr("An image can't be wider or higher than %1 pixels.").arg(largestImageSide);
    // Both sides can pass and the area still fail: 8000 x 3000 is 24,000,000 pixels, above
    // 16,777,216.
    if (qint64(width) * qint64(height) > largestImagePixels)
        return SaveGraphDialog::tr("An image can't have more than %1 pixels (%2 x %2).")
            .arg(largestImagePixels)
            .arg(largestImageSquare);
    // The image is painted whole and then encoded: half of what is free is its share.
    const qint64 bytes = qint64(width) * qint64(height) * 4;
    // For example, 4000 x 3000 takes 48,000,000 bytes and needs at least 96,000,000 available.
    if (availableMemory >= 0 && bytes > availableMemory / 2)
        return SaveGraphDialog::tr("Not enough memory for an image of %1 x %2 pixels.").arg(width).arg(height);
    return QString();
}

namespace {

ImageSizeDialog &installedImageSizeDialog()
{
    static ImageSizeDialog installed;
    return installed;
}

} // namespace

bool ask_image_size(QWidget *parent, int *width, int *height)
{
    if (installedImageSizeDialog())
        return installedImageSizeDialog()(parent, width, height);
    // Must live until the dialog closes. Without a grant the caller sees the same false as for a
    // cancel, and the sizes stay unchanged.
    const DialogEntry room(SaveGraphDialog::tr("Save Graph"));
    if (!room.granted())
        return false;
    SaveGraphDialog dialog(parent);
    dialog.setImageWidth(*width);
    dialog.setImageHeight(*height);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *width = dialog.imageWidth();
    *height = dialog.imageHeight();
    return true;
}

ImageSizeDialog set_image_size_dialog(ImageSizeDialog replacement)
{
    // The moved-from function has an unspecified value, so it is assigned anew at once.
    ImageSizeDialog previous = std::move(installedImageSizeDialog());
    installedImageSizeDialog() = std::move(replacement);
    return previous;
}
