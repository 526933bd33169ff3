#pragma once

#include <QFont>

class QPagedPaintDevice;
class TextStore;

// Prints `text` in `font` on `device`, in pages of the device's page layout within margins of
// two centimetres, each page's number at its bottom right, every line wrapped at the page's width
// (a long line in parts of a few thousand characters, each wrapped alone) and tabs `tabDistance`
// screen pixels apart. Only pages `fromPage` to `toPage` (counted from 1; 0 for either end: no
// limit) are printed.
void print_text(const TextStore &text, const QFont &font, qreal tabDistance, QPagedPaintDevice *device,
                int fromPage = 0, int toPage = 0);
