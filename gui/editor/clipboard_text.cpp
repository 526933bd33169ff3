/*
 * Makes a text step by step: a timer of interval 0, started by the constructor, runs one step of
 * the maker at each timeout, and a request for the data runs the remaining steps at once through
 * complete(). Both work on the same text and maker, and an empty maker means that the text is
 * whole.
 */
#include "clipboard_text.h"

#include <QTimerEvent>

#include <new>

namespace {

const QString plainText = QStringLiteral("text/plain");

} // namespace

ClipboardText::ClipboardText(Next next) : _next(std::move(next))
{
    _steps.start(0, this);
}

void ClipboardText::complete() const
{
    while (_next) {
        if (_next(_text)) {
            _next = nullptr;
            _steps.stop();
        }
    }
}

QStringList ClipboardText::formats() const
{
    return {plainText};
}

bool ClipboardText::hasFormat(const QString &mimeType) const
{
    return mimeType == plainText;
}

QVariant ClipboardText::retrieveData(const QString &mimeType, QVariant::Type type) const
{
    if (mimeType != plainText)
        return QVariant();
    complete();
    if (type == QVariant::ByteArray)
        return _text.toUtf8();
    return _text;
}

void ClipboardText::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _steps.timerId()) {
        QMimeData::timerEvent(event);
        return;
    }
    // The maker stays set when a step throws.
    try {
        if (_next && _next(_text)) {
            _next = nullptr;
            _steps.stop();
        }
    } catch (const std::bad_alloc &) {
        // Made at once where it is asked for, once there is room.
        _steps.stop();
    }
}
