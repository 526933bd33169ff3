#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// The user's settings file (`<config>/<organization>/<application>.conf`, the INI form), read
// and written by the program's one reader and one writer. The file is read whole when the
// object is made (with the organization's file `<config>/<organization>.conf` as the fallback
// for keys it lacks); changes are kept in memory and written when the object goes or at sync():
// the file is read again under the lock, this object's changes are laid over what it holds now
// (so that another window's or program's keys stay), and the result replaces the file through
// the checked writer. A file that could not be read (too large, a pipe, a folder, no
// permission) is never rewritten; neither is one that could not be read again at write time.
//
// The lock is `<file>.lock` beside it: a regular file or nothing. Anything else at that name (a
// pipe, a folder, a link) is never opened as a lock, and a lock held by another program is
// waited for only a bounded time: a settings write never hangs a run or the exit. In either case
// nothing is written and the user is told.
//
// Each failure is told once per session through the problem handler (the error stream unless a
// host sets another).
class SettingsFile
{
public:
    enum Status {
        NoError,
        AccessError, // the file could not be read, or this object's changes could not be written
        FormatError, // the file's text could not be taken as settings
    };

    SettingsFile(const QString &organization, const QString &application);
    // Writes the changes not yet written.
    ~SettingsFile();

    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    void setValue(const QString &key, const QVariant &value);
    // Removes the key, and every key under it as a group.
    void remove(const QString &key);

    // Writes the changes made since the last write; status() tells how it went.
    void sync();
    Status status() const { return _status; }
    // False when the file could not be read (so it will not be written).
    bool isWritable() const { return !_unreadable; }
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

private:
    struct Change {
        bool remove;
        QString key;
        QVariant value;
    };

    QString _path;
    QString _fallbackPath;
    QMap<QString, QVariant> _values;
    QMap<QString, QVariant> _fallbackValues;
    QList<Change> _changes;
    Status _status = NoError;
    bool _unreadable = false;

public:
    // True when a write of the settings would be kept: the file was read (or is not there), and
    // it can be written, in place or through a new file in its folder, or made in its folder
    // (the folders on its way made first where they are missing).
    bool mayWrite() const;
};
