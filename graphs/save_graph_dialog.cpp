#include "save_graph_dialog.h"

#include "ui_save_graph_dialog.h"

SaveGraphDialog::SaveGraphDialog(QWidget *parent) : QDialog(parent), _ui(new Ui::SaveGraphDialog)
{
    _ui->setupUi(this);
    _ui->widthSpinBox->selectAll();
    _ui->widthSpinBox->setFocus();
}

SaveGraphDialog::~SaveGraphDialog()
{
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
    ImageSizeDialog previous = std::move(installedImageSizeDialog());
    installedImageSizeDialog() = std::move(replacement);
    return previous;
}
