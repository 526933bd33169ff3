/*
 * Turns an update's swap record into line-based text and back. format() writes the header, then
 * folders, files, deletions and the optional version and record, and closes with "end";
 * placedLine() supplies a line to be appended after that. parse() reads whole lines only, so a
 * text cut short still yields what stood before the cut, with complete left false, while an
 * unknown or malformed whole line makes it return false.
 */
#include "update_journal.h"

const char *const UpdateJournal::fileName = "update.journal";

namespace {
const QByteArray header("qrl update journal 1");
}

QByteArray UpdateJournal::format() const
{
    QByteArray text = header + '\n';
    for (const QString &dir : createdDirs)
        text += "dir " + dir.toUtf8() + '\n';
    for (const Entry &entry : entries) {
        const QByteArray flags = QByteArray(1, entry.hasOld ? '1' : '0') + ' '
                                 + (entry.swapped ? '1' : '0') + ' ';
        text += "file " + flags + QByteArray::number(entry.size) + ' '
                + QByteArray::number(entry.crc32) + ' ' + entry.path.toUtf8() + '\n';
    }
    for (const QString &path : deleted)
        text += "delete " + path.toUtf8() + '\n';
    if (!version.isEmpty())
        text += "version " + version.toUtf8() + '\n';
    if (!record.isEmpty())
        text += "record " + record.toUtf8() + '\n';
    // Must stay last: parse() takes "end" as the sign that all the lines before it were written.
    return text + "end\n";
}

QByteArray UpdateJournal::placedLine()
{
    return "placed\n";
}

bool UpdateJournal::isJournal(const QByteArray &text)
{
    // The newline takes part in the comparison, so a longer first line such as "qrl update journal
    // 12" is refused.
    const QByteArray firstLine = header + '\n';
    return text.startsWith(firstLine) || firstLine.startsWith(text);
}

bool UpdateJournal::parse(const QByteArray &text, UpdateJournal *journal)
{
    *journal = UpdateJournal();
    // Cut short in its first line: a journal of nothing yet.
    if (!text.contains('\n'))
        return header.startsWith(text);
    // A text ending in "\nend\n" leaves an empty last part, one ending in "\nen" leaves the torn
    // "en"; dropping the last part is right for both.
    QList<QByteArray> lines = text.split('\n');
    // Only whole lines count; a last line without its "\n" was being written.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != header)
        return false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line == "end") {
            journal->complete = true;
        } else if (line == "placed") {
            // Ahead of "end" the line is accepted but has no effect, so placed is never true
            // without complete.
            journal->placed = journal->complete;
        } else if (line.startsWith("dir ") && !journal->complete) {
            journal->createdDirs << QString::fromUtf8(line.mid(4));
        } else if (line.startsWith("delete ") && !journal->complete) {
            journal->deleted << QString::fromUtf8(line.mid(7));
        } else if (line.startsWith("version ") && !journal->complete) {
            journal->version = QString::fromUtf8(line.mid(8));
        } else if (line.startsWith("record ") && !journal->complete) {
            journal->record = QString::fromUtf8(line.mid(7));
        } else if (line.startsWith("file ") && line.size() > 9 && !journal->complete
                   && (line[5] == '0' || line[5] == '1') && line[6] == ' '
                   && (line[7] == '0' || line[7] == '1') && line[8] == ' ') {
            // "file H S size crc32 path"
            const int sizeEnd = line.indexOf(' ', 9);
            const int crcEnd = sizeEnd < 0 ? -1 : line.indexOf(' ', sizeEnd + 1);
            bool sizeOk = false;
            bool crcOk = false;
            Entry entry;
            entry.hasOld = line[5] == '1';
            entry.swapped = line[7] == '1';
            // In "file 1 0 120 99 a b.txt" sizeEnd is 12 and crcEnd is 15, giving size 120, CRC 99
            // and path "a b.txt". The path comes last so that its spaces need no escaping.
            if (crcEnd > 0) {
                entry.size = line.mid(9, sizeEnd - 9).toLongLong(&sizeOk);
                entry.crc32 = line.mid(sizeEnd + 1, crcEnd - sizeEnd - 1).toUInt(&crcOk);
                entry.path = QString::fromUtf8(line.mid(crcEnd + 1));
            }
            // A missing separator leaves both flags false, so it is refused here as well.
            if (!sizeOk || !crcOk || entry.size < 0 || entry.path.isEmpty())
                return false;
            journal->entries << entry;
        } else {
            return false;
        }
    }
    return true;
}
