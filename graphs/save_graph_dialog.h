#pragma once

#include <QDialog>

#include <functional>

namespace Ui {
class SaveGraphDialog;
}

// The width and height in pixels of a graph image, asked before its file name. Opens with the
// width selected and focused, so typing replaces it at once. OK refuses, with a message, a size
// that can't be drawn or that would not fit in memory (image_size_refusal); the dialog stays.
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

    void accept() override;

private:
    Ui::SaveGraphDialog *_ui;
};

// Asks the size of a graph image (pre-filled with *width and *height) in a SaveGraphDialog;
// true, with both set, when accepted. Like the standard dialogs of platform/dialogs.h it can be
// replaced: tests install a scripted answer with set_image_size_dialog (an empty function: the
// real dialog again), which returns the one replaced.
// Why an image of `width` x `height` pixels can't be made, or an empty text when it can: the
// painter draws no pixel past 32767 in either direction; an image is painted and written while
// the window waits, which for more than 4096 x 4096 pixels takes longer than a few seconds; and
// the image (four bytes a pixel) must leave room in `availableMemory` bytes (unknown when
// negative) for its file to be written.
QString image_size_refusal(int width, int height, qint64 availableMemory);
constexpr int largestImageSide = 32767;
constexpr int largestImageSquare = 4096;
constexpr qint64 largestImagePixels = qint64(largestImageSquare) * largestImageSquare;

using ImageSizeDialog = std::function<bool(QWidget *parent, int *width, int *height)>;
bool ask_image_size(QWidget *parent, int *width, int *height);
ImageSizeDialog set_image_size_dialog(ImageSizeDialog replacement);
