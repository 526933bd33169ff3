#pragma once

#include <QList>
#include <QString>

// One line of typed input with the prompt it was typed under: kind is the StatementType of that
// prompt (0 for ">> "), or startLineKind for the line that marks a program start.
struct HistoryLine
{
    int kind = 0;
    QString text;

    bool operator==(const HistoryLine &other) const { return kind == other.kind && text == other.text; }
    bool operator!=(const HistoryLine &other) const { return !(*this == other); }
};

using HistoryEntry = QList<HistoryLine>;

// Kinds of the history file's records besides the StatementType lines.
enum HistoryRecordKind {
    START_LINE_KIND = 10,
    ENTRY_OPEN_KIND = 11,
    ENTRY_CLOSE_KIND = 12,
};
