#pragma once

// Plain models of an editor page's text for the tests that compare the page with them: its lines
// with the marks of their breaks, and its undo as the list of states it went through.
#include "text_store.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <random>
#include <utility>

namespace qrl_test {

// `length` code units of random text: letters, spaces, tabs, line breaks and surrogate pairs (or
// their halves), about one line break in ten marked where `marks` is given.
inline QString units_of_length(std::mt19937 &random, int length, TextStore::Marks *marks = nullptr)
{
    static const QString units = QStringLiteral("ab\n xyz") + QChar(0xD83D) + QChar(0xDE00) + "\t";
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        text[i] = units.at(int(random() % unsigned(units.size())));
        if (marks && text.at(i) == QLatin1Char('\n') && random() % 10 == 0)
            marks->append(TextStore::Mark{i, int(random() % 3)});
    }
    return text;
}

// A plain model of the page's text: its lines, each with the mark of its line break.
struct PlainLines
{
    struct Line
    {
        QString text;
        int mark = -1;
        bool operator==(const Line &other) const { return text == other.text && mark == other.mark; }
    };
    QVector<Line> lines{Line()};

    // The line and column of `position`.
    std::pair<int, int> place(qint64 position) const
    {
        int line = 0;
        while (position > lines.at(line).text.size()) {
            position -= lines.at(line).text.size() + 1;
            ++line;
        }
        return {line, int(position)};
    }
    // An edit as a person would describe it: the first line keeps its break, new lines get the
    // usual one, joined lines keep the first's.
    void replace(qint64 position, qint64 count, const QString &text)
    {
        const auto [first, firstColumn] = place(position);
        const auto [last, lastColumn] = place(position + count);
        const QStringList parts = text.split(QLatin1Char('\n'));
        const QString prefix = lines.at(first).text.left(firstColumn);
        const QString suffix = lines.at(last).text.mid(lastColumn);
        const int mark = lines.at(first).mark;
        QVector<Line> made;
        for (int i = 0; i < parts.size(); ++i)
            made.append(Line{parts.at(i), -1});
        made.first().text.prepend(prefix);
        made.last().text.append(suffix);
        made.first().mark = mark;
        QVector<Line> after = lines.mid(0, first);
        after.reserve(lines.size() - (last + 1 - first) + made.size());
        after += made;
        after += lines.mid(last + 1);
        lines = after;
        lines.last().mark = -1;  // the last line has no break
    }
    qint64 size() const
    {
        qint64 size = lines.size() - 1;
        for (const Line &line : lines)
            size += line.text.size();
        return size;
    }
};

inline PlainLines lines_of(const TextStore &store)
{
    PlainLines plain;
    plain.lines.clear();
    for (qint64 line = 0; line < store.lineCount(); ++line)
        plain.lines.append(PlainLines::Line{store.lineText(line), store.mark(line)});
    return plain;
}

// The text and marks a store holds for `plain`'s lines.
inline std::pair<QString, TextStore::Marks> flat(const PlainLines &plain)
{
    QString text;
    TextStore::Marks marks;
    for (int i = 0; i < plain.lines.size(); ++i) {
        text += plain.lines.at(i).text;
        if (i + 1 < plain.lines.size()) {
            if (plain.lines.at(i).mark >= 0)
                marks.append(TextStore::Mark{text.size(), plain.lines.at(i).mark});
            text += QLatin1Char('\n');
        }
    }
    return {text, marks};
}

// A model of the page with its undo: the states after each step, and how many are done.
struct PlainPage
{
    QVector<PlainLines> states{PlainLines()};
    int done = 0;

    const PlainLines &now() const { return states.at(done); }
    void replace(qint64 position, qint64 count, const QString &text)
    {
        PlainLines next = now();
        next.replace(position, count, text);
        states.resize(done + 1);
        states.append(next);
        ++done;
    }
    // An edit that joins the last step (typed characters, deletions in a row).
    void join(qint64 position, qint64 count, const QString &text)
    {
        PlainLines next = now();
        next.replace(position, count, text);
        states.resize(done + 1);
        states[done] = next;
    }
};

} // namespace qrl_test
