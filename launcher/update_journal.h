#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The record of one update's swap, kept in the program directory from before the first new file
// is unpacked until the clean-up is done. An update that was stopped half-way (killed, power
// lost, a rollback that failed) is finished or undone from it at the next start.
struct UpdateJournal {
    static const char *const fileName;
    // The most that a journal may hold: a longer one is never written, nor taken as one.
    static constexpr qint64 maxBytes = qint64(64) << 20;

    struct Entry {
        QString path;       // relative, "/" separators
        bool hasOld = false;   // an old file exists to be saved and restored
        bool swapped = true;   // false for the running launcher, whose new copy stays beside it
        qint64 size = 0;       // the new file's size and CRC-32
        quint32 crc32 = 0;
    };
    QList<Entry> entries;      // in the order of the swap
    QStringList createdDirs;   // relative; folders that the update made, outermost first
    QStringList deleted;       // relative; what the update removes once every new file is in place
    QString version;           // the new version, recorded once every new file is in place; empty
                               // in a journal without one
    QString record;            // a version that the install record could not be given: tried once
                               // more by the next start
    bool complete = false;     // the journal was written whole
    bool placed = false;       // every new file was in place and on disk: finish, never undo

    QByteArray format() const;
    // False when text isn't a journal in the form that this launcher writes. A journal cut short
    // parses with complete false.
    static bool parse(const QByteArray &text, UpdateJournal *journal);
    // The line appended once every new file is in place.
    static QByteArray placedLine();
    // True when text is a journal, whole or cut short anywhere (an empty file included): a
    // file at the journal's name that isn't one belongs to someone else.
    static bool isJournal(const QByteArray &text);
};
