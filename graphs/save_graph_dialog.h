#pragma once

#include <QDialog>

#include <functional>

namespace Ui {
class SaveGraphDialog;
}

// The width and height in pixels of a graph image, asked before its file name. Opens with the
// width selected and focused, so typing replaces it at once.
class SaveGraphDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SaveGraphDialog(QWidget *parent = nullptr);
    ~SaveGraphDialog() override;

    void setImageWidth(int width);
    int imageWidth() const;
    void setImageHeight(int height);
    int imageHeight() const;

private:
    Ui::SaveGraphDialog *_ui;
};

// Asks the size of a graph image (pre-filled with *width and *height) in a SaveGraphDialog;
// true, with both set, when accepted. Like the standard dialogs of platform/dialogs.h it can be
// replaced: tests install a scripted answer with set_image_size_dialog (an empty function: the
// real dialog again), which returns the one replaced.
using ImageSizeDialog = std::function<bool(QWidget *parent, int *width, int *height)>;
bool ask_image_size(QWidget *parent, int *width, int *height);
ImageSizeDialog set_image_size_dialog(ImageSizeDialog replacement);
