#pragma once

#include "output.h"

#include <QString>

namespace qrl_test {

// Everything queued for the console, laid out `width` columns wide in pages of `height` lines
// one after another as the console takes them, as text; the queue is left empty.
inline QString take_console_pages(unsigned width, unsigned height)
{
    consoleOutput.setWidth(width);
    consoleOutput.setHeight(height);
    QString text;
    bool first = true;
    while (consoleOutput.hasItems()) {
        consoleOutput.renderPage(first ? 1 : 0);
        first = false;
        text += QString::fromLatin1(consoleOutput.text(), int(consoleOutput.textLength()));
    }
    consoleOutput.clear();
    return text;
}

}
