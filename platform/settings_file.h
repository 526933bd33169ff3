#pragma once

#include "settings_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The user's settings file (`<config>/<organization>/<application>.conf`, the INI form of Qt's
// settings classes), read and written by the program's one reader and one writer and parsed in
// memory (settings_text.h). The file is read whole when the object is made (with the
// organization's file `<config>/<organization>.conf` as the fallback for keys it lacks);
// changes are kept in memory and written when the object goes or at sync(): the file is read
// again under the lock, this object's changes are laid over what it holds now (so that another
// window's or program's keys stay), and the result replaces the file through the checked writer.
// A file that could not be read (too large, a pipe, a folder, no permission) is never rewritten;
// neither is one that could not be read again at write time. Lines that are no settings (a
// "# comment", a bare word) are read past, and not written back, as Qt's own reader does; but a
// file that is no settings text at all (bytes that no text holds, such as the zero byte a save
// in place that was cut off begins with; UTF-16; only lines that are no settings) is set aside:
// its bytes are kept as "<file>.bad" (or ".bad.1", ...), which the problem handler names, and the
// file starts anew, written as a plain write would write it (one the user may not write is not
// set aside, and not written). No write makes a file larger than the reader takes: such a write
// is refused, the file kept.
//
// The lock is `<file>.lock` beside it: a regular file or nothing, locked with flock. Anything
// else at that name (a pipe, a folder, a link) is never opened as a lock. Where the volume keeps
// no locks (flock fails with an error of its own, such as ENOLCK or EIO, rather than finding the
// lock held), the lock file made exclusively stands in for the lock, holding the process and the
// host of its holder: one left by a process of this host that is gone is taken over. A lock held
// by another program is waited for a bounded time, once per session: after one wait has run
// out, a held lock is tried once and not waited for, and the changes it kept from the file are
// kept in memory (what the program reads meanwhile includes them) and written with the next
// write that finds the lock free, at the latest by writeKept() when the program ends.
//
// Each failure is told once per session through the problem handler (the error stream unless a
// host sets another).
class SettingsFile
{
public:
    enum Status {
        NoError,
        AccessError, // the file could not be read, or this object's changes could not be written
        FormatError, // the file's text could not be taken as settings, nor set aside
    };

    SettingsFile(const QString &organization, const QString &application);
    // Writes the changes not yet written (sync()).
    ~SettingsFile();

    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    void setValue(const QString &key, const QVariant &value);
    // Removes the key, and every key under it as a group.
    void remove(const QString &key);

    // Writes the changes made since the last write; status() tells how it went. Memory that runs
    // out on the way loses these changes (and says so), never more: the object stays usable.
    void sync() noexcept;
    Status status() const { return _status; }
    // False when the file is there but could not be read (so it will not be written in this
    // session); true when it was read, or is not there.
    bool couldBeRead() const { return !_unreadable; }
    // True when a write of the settings would be kept: the file was read and this user may write
    // it (as a plain write would), or it is not there and can be made in its folder (the folders
    // on its way made first where they are missing).
    bool mayWrite() const;
    QString fileName() const { return _path; }

    // The folder that takes the settings files in place of the user's configuration folder
    // (empty: the user's again), for a session whose settings file was refused.
    static void setFolder(const QString &folder);
    // The files that are read: the user's file and the organization's fallback.
    static QString userFileName(const QString &organization, const QString &application);
    static QString organizationFileName(const QString &organization);

    // Where the problems are told (once each per session); null gives the error stream.
    using ProblemHandler = void (*)(const QString &text);
    static void setProblemHandler(ProblemHandler handler);

    // How long a lock held by another program is waited for, in milliseconds (a test shortens it).
    static void setLockWait(int milliseconds);
    // For tests: a fresh session (the problems told, a wait that ran out and the kept changes are
    // forgotten), and a seam that makes every flock of the lock fail with `error` (0: the real
    // flock), as on a volume that keeps no locks (ENOLCK) or fails them (EIO).
    static void resetSession();
    static void setLockFailure(int error);

    // Writes the changes that a held lock kept from the files, waiting for the lock once more:
    // for the end of the program. False when some could not be written (and the user was told),
    // memory running out among the causes.
    static bool writeKept() noexcept;

    // One change not yet in the file: a key set to a value, or removed with its group.
    struct Change {
        bool remove;
        QString key;
        QVariant value;
    };

private:
    QString _path;
    QString _fallbackPath;
    SettingsText _values;
    SettingsText _fallbackValues;
    QList<Change> _changes;
    Status _status = NoError;
    bool _unreadable = false;
};
