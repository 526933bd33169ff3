#include "settings_file.h"

#include "file_name_codec.h"
#include "file_reader.h"
#include "file_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings files are a few kilobytes; one past this is damage, never read.
constexpr qint64 settingsLimit = 16 * 1024 * 1024;

// Serialises this process's private copies and writes (the worker's tee settings and the
// window's settings may be written at once).
QMutex mutex;
QString folderOverride;
std::unique_ptr<QTemporaryDir> privateFolder;
quint64 copies = 0;
QSet<QString> told;
std::atomic<SettingsFile::ProblemHandler> problemHandler{nullptr};
std::atomic<int> lockWait{5000};

QString config_folder()
{
    if (!folderOverride.isEmpty())
        return folderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Tells a problem once per session (the mutex is held).
void tell(const QString &text)
{
    if (told.contains(text))
        return;
    told.insert(text);
    if (const SettingsFile::ProblemHandler handler = problemHandler.load())
        handler(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QString read_problem(ReadStatus status, int error)
{
    switch (status) {
    case ReadStatus::TooLarge: return QStringLiteral("File too large");
    case ReadStatus::NotAFile: return QStringLiteral("Not a file");
    case ReadStatus::NoMemory: return QStringLiteral("Not enough memory");
    default: return QString::fromLocal8Bit(::strerror(error ? error : EIO));
    }
}

QString write_problem(FileWriter::Status status, int error)
{
    switch (status) {
    case FileWriter::NotAFile: return QStringLiteral("Not a file");
    case FileWriter::NoSpace: return QStringLiteral("Can't allocate space on device");
    default: return QString::fromLocal8Bit(::strerror(error ? error : EIO));
    }
}

// A name in the process's private folder for QSettings to read or write the INI text under:
// QSettings is the one that knows the form, but it writes in place and locks without end, so it
// only ever sees files nobody else can reach. A fresh name each time, since QSettings keeps
// what it read of a name for as long as the file's size and time look the same.
QString private_copy_name()
{
    if (!privateFolder)
        privateFolder = std::make_unique<QTemporaryDir>();
    if (!privateFolder->isValid())
        return QString();
    return privateFolder->path() + QStringLiteral("/settings%1.conf").arg(++copies);
}

void remove_copy(const QString &copy)
{
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral(".lock"));
}

// The keys and values of INI text; false when the text can't be taken as settings.
bool parse_settings(const QByteArray &bytes, QMap<QString, QVariant> &values, QString &problem)
{
    values.clear();
    if (bytes.isEmpty())
        return true;
    const QString copy = private_copy_name();
    const FileWriter::Status saved = copy.isEmpty() ? FileWriter::CantOpen : FileWriter::save(copy, bytes);
    if (saved != FileWriter::Ok) {
        problem = QStringLiteral("its private copy can't be written: ") + write_problem(saved, 0);
        return false;
    }
    bool ok;
    {
        QSettings settings(copy, QSettings::IniFormat);
        ok = settings.status() == QSettings::NoError;
        if (ok) {
            for (const QString &key : settings.allKeys())
                values.insert(key, settings.value(key));
        } else {
            problem = QStringLiteral("not in the form of settings");
        }
    }
    remove_copy(copy);
    return ok;
}

// The lock beside the settings file: taken with flock on a regular file of that name, made when
// missing and removed again when released, so that a program that locks with a lock file of its
// own (which holds its process number) sees it held. Nothing else at the name is ever opened.
class SettingsLock
{
public:
    ~SettingsLock()
    {
        if (_fd >= 0) {
            ::unlink(_name.constData());
            ::close(_fd);
        }
    }

    bool take(const QString &path, QString &problem)
    {
        _name = QFile::encodeName(path);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            struct stat info;
            if (::lstat(_name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
                problem = QStringLiteral("%1 is not a regular file").arg(path);
                return false;
            }
            const int fd = ::open(_name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                                  0644);
            if (fd < 0) {
                if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                    problem = QStringLiteral("%1 is not a regular file").arg(path);
                else
                    problem = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno)));
                return false;
            }
            struct stat opened;
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                ::close(fd);
                problem = QStringLiteral("%1 is not a regular file").arg(path);
                return false;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // The holder before may have removed the name after this opened it: the lock is
                // only ours while the name still leads to the file locked.
                if (::stat(_name.constData(), &info) == 0 && info.st_ino == opened.st_ino
                    && info.st_dev == opened.st_dev) {
                    _fd = fd;
                    const QByteArray owner = QByteArray::number(qint64(::getpid())) + "\nqrl\n\n";
                    if (::ftruncate(fd, 0) == 0 && ::write(fd, owner.constData(), size_t(owner.size())) < 0) {
                        // Only a courtesy to other programs: the lock holds without it.
                    }
                    return true;
                }
                ::close(fd);
                continue;
            }
            ::close(fd);
            if (waited.elapsed() >= lockWait.load()) {
                problem = QStringLiteral("%1 is held by another program").arg(path);
                return false;
            }
            QThread::msleep(20);
        }
    }

private:
    QByteArray _name;
    int _fd = -1;
};

} // namespace

QString SettingsFile::userFileName(const QString &organization, const QString &application)
{
    // The configuration folder's name is bytes, in every program that reads the settings.
    keep_every_file_name();
    QMutexLocker locker(&mutex);
    return config_folder() + QLatin1Char('/') + organization + QLatin1Char('/') + application
           + QStringLiteral(".conf");
}

QString SettingsFile::organizationFileName(const QString &organization)
{
    QMutexLocker locker(&mutex);
    return config_folder() + QLatin1Char('/') + organization + QStringLiteral(".conf");
}

void SettingsFile::setFolder(const QString &folder)
{
    QMutexLocker locker(&mutex);
    folderOverride = folder;
}

void SettingsFile::setProblemHandler(ProblemHandler handler)
{
    problemHandler.store(handler);
}

void SettingsFile::setLockWait(int milliseconds)
{
    lockWait.store(milliseconds);
}

SettingsFile::SettingsFile(const QString &organization, const QString &application)
    : _path(userFileName(organization, application))
    , _fallbackPath(organizationFileName(organization))
{
    QMutexLocker locker(&mutex);
    for (const bool user : {true, false}) {
        const QString &path = user ? _path : _fallbackPath;
        QByteArray bytes;
        int error = 0;
        const ReadStatus read = read_regular_file(path, bytes, settingsLimit, &error);
        if (read == ReadStatus::Missing)
            continue;
        QString problem;
        if (read != ReadStatus::Ok)
            problem = read_problem(read, error);
        else if (!parse_settings(bytes, user ? _values : _fallbackValues, problem) && user)
            _status = FormatError;
        if (problem.isEmpty())
            continue;
        if (user) {
            _unreadable = true;
            if (_status == NoError)
                _status = AccessError;
            tell(QStringLiteral("The settings file %1 can't be read (%2): its settings are not used, and it is "
                                "not written in this session.")
                     .arg(path, problem));
        } else {
            tell(QStringLiteral("The settings file %1 can't be read (%2): its settings are not used.")
                     .arg(path, problem));
        }
    }
}

SettingsFile::~SettingsFile()
{
    sync();
}

QVariant SettingsFile::value(const QString &key, const QVariant &fallback) const
{
    auto it = _values.constFind(key);
    if (it != _values.constEnd())
        return it.value();
    it = _fallbackValues.constFind(key);
    return it != _fallbackValues.constEnd() ? it.value() : fallback;
}

bool SettingsFile::contains(const QString &key) const
{
    return _values.contains(key) || _fallbackValues.contains(key);
}

QStringList SettingsFile::allKeys() const
{
    QStringList keys = _values.keys();
    for (auto it = _fallbackValues.constBegin(); it != _fallbackValues.constEnd(); ++it) {
        if (!_values.contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

void SettingsFile::setValue(const QString &key, const QVariant &value)
{
    _values.insert(key, value);
    _changes.append({false, key, value});
}

void SettingsFile::remove(const QString &key)
{
    const QString group = key + QLatin1Char('/');
    for (QMap<QString, QVariant> *values : {&_values, &_fallbackValues}) {
        for (auto it = values->begin(); it != values->end();) {
            if (key.isEmpty() || it.key() == key || it.key().startsWith(group))
                it = values->erase(it);
            else
                ++it;
        }
    }
    _changes.append({true, key, QVariant()});
}

void SettingsFile::sync()
{
    if (_changes.isEmpty())
        return;
    const QList<Change> changes = _changes;
    _changes.clear();
    QMutexLocker locker(&mutex);
    if (_unreadable) {
        _status = AccessError;
        return;
    }

    QString problem;
    const auto failed = [&] {
        _status = AccessError;
        tell(QStringLiteral("The settings could not be saved to %1 (%2); the file is as it was.").arg(_path, problem));
    };
    if (!QDir().mkpath(QFileInfo(_path).path())) {
        problem = QStringLiteral("its folder can't be made");
        return failed();
    }
    SettingsLock lock;
    if (!lock.take(_path + QStringLiteral(".lock"), problem))
        return failed();

    // What the file holds now: another window or program may have written it since it was read.
    QByteArray bytes;
    int error = 0;
    const ReadStatus read = read_regular_file(_path, bytes, settingsLimit, &error);
    if (read != ReadStatus::Ok && read != ReadStatus::Missing) {
        problem = read_problem(read, error);
        return failed();
    }
    const QString copy = private_copy_name();
    const FileWriter::Status copied = copy.isEmpty()    ? FileWriter::CantOpen
                                      : bytes.isEmpty() ? FileWriter::Ok
                                                        : FileWriter::save(copy, bytes);
    if (copied != FileWriter::Ok) {
        problem = QStringLiteral("its private copy can't be written: ") + write_problem(copied, 0);
        return failed();
    }
    bool merged;
    {
        QSettings settings(copy, QSettings::IniFormat);
        merged = settings.status() == QSettings::NoError;
        if (merged) {
            for (const Change &change : changes) {
                if (change.remove)
                    settings.remove(change.key);
                else
                    settings.setValue(change.key, change.value);
            }
            settings.sync();
            merged = settings.status() == QSettings::NoError;
        }
    }
    QByteArray written;
    if (merged) {
        const ReadStatus result = read_regular_file(copy, written, settingsLimit);
        merged = result == ReadStatus::Ok || result == ReadStatus::Missing;
    }
    remove_copy(copy);
    if (!merged) {
        problem = QStringLiteral("not in the form of settings");
        return failed();
    }
    FileWriter writer(_path);
    if (writer.open()) {
        writer.write(written);
        writer.commit();
    }
    if (writer.status() != FileWriter::Ok) {
        problem = write_problem(writer.status(), writer.systemError());
        return failed();
    }
}

bool SettingsFile::mayWrite() const
{
    if (_unreadable)
        return false;
    const QByteArray path = QFile::encodeName(_path);
    struct stat info;
    if (::stat(path.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return false;
        if (::euidaccess(path.constData(), W_OK) == 0)
            return true;
    } else if (errno != ENOENT) {
        return false;
    }
    // A new file in the folder: the nearest folder that exists must take it (or the folders
    // that are missing on the way). In a sticky folder, a file of another user can't be
    // replaced by a new one.
    QByteArray folder = QFile::encodeName(QFileInfo(QFileInfo(_path).canonicalFilePath().isEmpty()
                                                        ? _path
                                                        : QFileInfo(_path).canonicalFilePath())
                                              .absolutePath());
    for (;;) {
        struct stat dir;
        if (::stat(folder.constData(), &dir) == 0) {
            if (!S_ISDIR(dir.st_mode) || ::euidaccess(folder.constData(), W_OK | X_OK) != 0)
                return false;
            const bool exists = ::stat(path.constData(), &info) == 0;
            return !exists || !(dir.st_mode & S_ISVTX) || info.st_uid == ::geteuid()
                   || dir.st_uid == ::geteuid();
        }
        if (errno != ENOENT)
            return false;
        const int slash = folder.lastIndexOf('/');
        if (slash <= 0)
            return false;
        folder.truncate(slash);
    }
}
