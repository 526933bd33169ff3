#pragma once

#include <QBasicTimer>
#include <QMimeData>
#include <QString>

#include <functional>

// Plain text offered to the clipboard or the X selection without being made at once: a copy of
// a whole long line, or of the whole history, costs nothing when it is made. The text is made in
// steps while the window serves its events, and at once where it is asked for before that (a
// paste) or where what it is made from is about to change or go (its maker calls complete()).
//
// GUI thread only.
class ClipboardText : public QMimeData
{
    Q_OBJECT

public:
    // `next(text)` appends the next part of the text to `text` (a bounded amount, so that one
    // step keeps the window answering) and returns true once the text is whole; it is not called
    // again after that, and is dropped with whatever it holds.
    using Next = std::function<bool(QString &text)>;
    // About how much text one step makes, in code units: a million, which a step makes in a few
    // milliseconds.
    static constexpr int stepUnits = 1 << 20;
    explicit ClipboardText(Next next);

    // Makes the rest of the text now.
    void complete() const;
    bool isComplete() const { return !_next; }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QVariant::Type type) const override;
    void timerEvent(QTimerEvent *event) override;

private:
    mutable QString _text;
    mutable Next _next;
    mutable QBasicTimer _steps;
};
