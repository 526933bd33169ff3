#include "update_flow.h"

#include "archive.h"
#include "download_job.h"
#include "size_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

const char *const updateServerKey = "update_server";
const char *const defaultUpdateServer = "update-server.invalid";

namespace {

const QString errorTitle = QStringLiteral("Error");
const QString updateTitle = QStringLiteral("Update Quadrel");
const QString mainProgram = QStringLiteral("qrl");
const QString ownProgram = QStringLiteral("launcher");
const QString versionFile = QStringLiteral("version.ini");
const QString installRecord = QStringLiteral("install.ini");

// ::rename replaces an existing destination, which a stale side file from an earlier run may be.
bool move_file(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// True for files that the system runs: ELF executables and scripts.
bool looks_executable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArray("\x7f" "ELF", 4) || head.startsWith("#!");
}

// A replaced file keeps the old file's mode; a new program becomes executable where readable.
void set_new_file_mode(const QString &newFile, const QString &target)
{
    if (QFileInfo::exists(target)) {
        QFile::setPermissions(newFile, QFile::permissions(target));
    } else if (looks_executable(newFile)) {
        QFileDevice::Permissions p = QFile::permissions(newFile);
        if (p & QFileDevice::ReadOwner)
            p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (p & QFileDevice::ReadGroup)
            p |= QFileDevice::ExeGroup;
        if (p & QFileDevice::ReadOther)
            p |= QFileDevice::ExeOther;
        QFile::setPermissions(newFile, p);
    }
}

QString quoted(const char *format, const QString &path)
{
    return QString::fromLatin1(format).arg(path);
}

} // namespace

void parse_update_server(const QString &text, QByteArray *host, quint16 *port)
{
    const QString server = text.trimmed().isEmpty() ? QString::fromLatin1(defaultUpdateServer)
                                                    : text.trimmed();
    *port = 80;
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = server.toUtf8();
        return;
    }
    *host = server.left(colon).toUtf8();
    bool ok = false;
    const uint value = server.mid(colon + 1).toUInt(&ok);
    if (ok && value > 0 && value < 65536)
        *port = quint16(value);
}

QString guid_to_hex(const unsigned char bytes[16])
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    for (int i = 0; i < 16; ++i) {
        text += QLatin1Char(digits[bytes[i] & 15]);
        text += QLatin1Char(digits[bytes[i] >> 4]);
    }
    return text;
}

UpdateFlow::UpdateFlow(LauncherHost *host, const QString &programDir)
    : _host(host), _programDir(programDir)
{
    QByteArray serverHost;
    quint16 port;
    parse_update_server(_host->setting(QString::fromLatin1(updateServerKey)).toString(),
                        &serverHost, &port);
    _client = std::make_unique<HttpClient>(serverHost, port);
}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::run(const QStringList &arguments)
{
    if (arguments == QStringList{QStringLiteral("--uninstall")})
        runUninstall();
    else
        runUpdate();
}

QString UpdateFlow::absolute(const QString &relativePath) const
{
    return _programDir + QLatin1Char('/') + relativePath;
}

void UpdateFlow::showError(const QString &text)
{
    _host->message(errorTitle, text, LauncherHost::ERROR_ICON);
}

void UpdateFlow::startMainProgram()
{
    if (_mainStarted)
        return;
    _mainStarted = true;
    if (!_host->startProgram(absolute(mainProgram), _programDir))
        showError(QStringLiteral("Can't start child process. Please reinstall the program."));
}

void UpdateFlow::reportError(const QString &message)
{
    const int lastError = errno;
    HttpRequest request(QStringLiteral("write-error"), HttpRequest::POST);
    request.setPath(QStringLiteral("/"));
    request.setNumberParameter(QStringLiteral("last_error"), quint32(lastError));
    request.setParameter(QStringLiteral("message"), message);
    HttpResponse response;
    QByteArray ignored;
    _client->receiveToString(request, &response, &ignored);
}

Version UpdateFlow::readVersionFile() const
{
    Version version;
    QFile file(absolute(versionFile));
    if (file.open(QIODevice::ReadOnly))
        parse_version(file.read(256), "Version: ", &version);
    return version;
}

Version UpdateFlow::readLastCheckedVersion()
{
    Version version;
    const QVariant value = _host->setting(QStringLiteral("last_checked_version"));
    if (value.isValid())
        parse_version(value.toString().toUtf8(), "", &version);
    return version;
}

HttpRequest UpdateFlow::versionQuery(const Version &version, quint32 action)
{
    HttpRequest request(QStringLiteral("version_checker"));
    request.setParameter(QStringLiteral("guid"), _guid);
    request.setParameter(QStringLiteral("version"), format_version(version));
    request.setNumberParameter(QStringLiteral("action"), action);
    request.setParameter(QStringLiteral("tz"), _host->countryCode());
    request.setParameter(QStringLiteral("os"), _host->osName());
    return request;
}

void UpdateFlow::runUninstall()
{
    if (!_host->settingsExist())
        return;
    const QVariant guid = _host->setting(QStringLiteral("guid"));
    if (!guid.isValid() || guid.toString().isEmpty() || guid.toString().size() > 32)
        return;
    _guid = guid.toString();
    _current = readVersionFile();
    const HttpRequest query = versionQuery(_current, 1);
    _host->openUrl(QStringLiteral("http://") + QString::fromUtf8(_client->hostHeader())
                   + QString::fromUtf8(query.path(QString()) + query.queryString()));
}

// The program directory must be a writable directory.
bool UpdateFlow::checkProgramDirectory()
{
    QString problem;
    const QFileInfo info(_programDir);
    if (_programDir.isEmpty())
        problem = QStringLiteral("Can't get current directory path");
    else if (!info.exists())
        problem = QStringLiteral("Can't get current directory attributes");
    else if (!info.isDir())
        problem = QStringLiteral("Current directory is not a directory");
    else if (::access(QFile::encodeName(_programDir).constData(), W_OK) != 0)
        problem = QStringLiteral("Don't have access to current directory");
    if (!problem.isEmpty()) {
        showError(problem);
        return false;
    }
    _drive = _host->mountPoint(_programDir);
    return true;
}

bool UpdateFlow::ensureGuid(bool *created)
{
    *created = false;
    const QVariant value = _host->setting(QStringLiteral("guid"));
    if (value.isValid() && !value.toString().isEmpty() && value.toString().size() <= 32) {
        _guid = value.toString();
        return true;
    }
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    _guid = guid_to_hex(reinterpret_cast<const unsigned char *>(bytes.constData()));
    if (!_host->setSetting(QStringLiteral("guid"), _guid))
        return false;
    *created = true;
    return true;
}

bool UpdateFlow::downloadText(const QString &name, QByteArray *text)
{
    HttpResponse response;
    if (download_to_string(_client.get(), name, &response, text))
        return true;
    if (response.status == 404)
        reportError(QStringLiteral("File not found \"%1\"").arg(name));
    return false;
}

void UpdateFlow::runUpdate()
{
    if (!_host->settingsWritable()) {
        showError(QStringLiteral("Can't create registry key"));
        startMainProgram();
        return;
    }
    bool enabledOk = false;
    uint enabled = _host->setting(QStringLiteral("updates_enabled")).toUInt(&enabledOk);
    if (!enabledOk) {
        _host->setSetting(QStringLiteral("updates_enabled"), 1u);
        enabled = 1;
    }
    if (enabled == 0 || !checkProgramDirectory()) {
        startMainProgram();
        return;
    }

    _lastChecked = readLastCheckedVersion();
    _current = readVersionFile();
    const Version baseline = version_less(_current, _lastChecked) ? _lastChecked : _current;
    _target = baseline;

    bool guidCreated = false;
    if (!ensureGuid(&guidCreated)) {
        startMainProgram();
        return;
    }

    // The version answer.
    {
        HttpResponse response;
        QByteArray answer;
        if (!_client->receiveToString(versionQuery(baseline, guidCreated ? 0 : 2), &response,
                                      &answer)) {
            if (response.status == 404)
                reportError(QStringLiteral("File not found \"version_checker\""));
            startMainProgram();
            return;
        }
        if (answer.isEmpty()) {
            startMainProgram();
            return;
        }
        Version offered;
        if (!parse_version(answer, "Version: ", &offered)) {
            startMainProgram();
            reportError(QStringLiteral("Can't parse received version") + QString::fromUtf8(answer));
            return;
        }
        if (!version_less(_target, offered)) {
            startMainProgram();
            return;
        }
        _target = offered;
    }

    _client->setPathPrefix(QStringLiteral("updates"));
    QByteArray files;
    if (!downloadText(QStringLiteral("files"), &files)
        || !downloadText(QStringLiteral("deleted"), &_deleted)
        || !downloadText(QStringLiteral("changelog.txt"), &_changelog)) {
        startMainProgram();
        return;
    }

    LocalFileMap local;
    if (!scan_program_directory(_programDir, &local)) {
        showError(QStringLiteral("Update failed: can't access program directory."));
        startMainProgram();
        return;
    }
    bool listOk = parse_files_list(files, &_entries);
    for (const FileEntry &entry : _entries)
        listOk = listOk && stays_inside(_programDir, entry.path);
    if (!listOk) {
        reportError(QStringLiteral("Can't parse received \"files\" file"));
        startMainProgram();
        return;
    }
    compare_file_lists(&_entries, local);

    if (!selectEntries()) {
        startMainProgram();
        return;
    }

    if (_downloadTotal > 0) {
        UpdateOffer offer;
        offer.current = _current;
        offer.target = _target;
        offer.changelog = QString::fromUtf8(_changelog);
        offer.downloadTotal = _downloadTotal;
        if (!_host->offerUpdate(offer)) {
            _host->setSetting(QStringLiteral("last_checked_version"), format_version(_target));
            startMainProgram();
            return;
        }
        if (!checkFreeSpace(_downloadTotal + _unpackedTotal)) {
            startMainProgram();
            return;
        }
        DownloadJob job(_client.get(), &_queue, _programDir, _downloadTotal,
                        [this](const QString &text) { reportError(text); });
        if (!_host->runDownload(job)) {
            if (!job.failure().isEmpty())
                showError(job.failure());
            startMainProgram();
            return;
        }
    }

    if (_unpackedTotal < 1 || !checkFreeSpace(_unpackedTotal) || !applyEntries()) {
        startMainProgram();
        return;
    }
    carryOutDeletedList();

    _host->setSetting(QStringLiteral("last_checked_version"), format_version(_target));
    updateInstallRecord();
    _host->message(updateTitle, QStringLiteral("Program successfully updated"),
                   LauncherHost::INFORMATION_ICON);
    startMainProgram();
}

bool UpdateFlow::selectEntries()
{
    _queue.clear();
    _downloadTotal = 0;
    _unpackedTotal = 0;
    for (FileEntry entry : _entries) {
        if (entry.compareState == SAME_FILE)
            continue;
        const QString archive = entry.archivePath();
        const QFileInfo info(absolute(archive));
        entry.applyState = QUEUED_STATE;
        if (info.exists() || info.isSymLink()) {
            if (info.isDir()) {
                showError(QStringLiteral("Can't save file, have a directory: ") + archive);
                startMainProgram();
                return false;
            }
            quint32 crc = 0;
            qint64 size = 0;
            if (!file_crc32(absolute(archive), &crc, &size)) {
                const QString text = QStringLiteral("Can't get file crc32: ") + archive;
                showError(text);
                startMainProgram();
                reportError(text);
                return false;
            }
            if (crc == entry.archCrc32 && size == qint64(entry.archSize))
                entry.applyState = ARCHIVE_STATE;
            else
                QFile::remove(absolute(archive));
        }
        _unpackedTotal += entry.size;
        if (entry.applyState == QUEUED_STATE)
            _downloadTotal += entry.archSize;
        _queue.append(entry);
    }
    return true;
}

bool UpdateFlow::checkFreeSpace(qint64 needed)
{
    for (;;) {
        const qint64 available = _host->freeSpace(_programDir);
        if (available < 0 || needed <= available)
            return true;
        const QString text =
            QStringLiteral("There is not enough space on drive %1 to complete operation. Please "
                           "clear up %2 and press \"Retry\" button.")
                .arg(_drive, format_shortfall(needed - available));
        if (!_host->askRetry(updateTitle, text))
            return false;
    }
}

void UpdateFlow::failStep(const QString &text, bool removeArchives)
{
    rollbackUpdate(removeArchives);
    showError(text);
}

bool UpdateFlow::applyEntries()
{
    // Unpack and check every entry.
    for (FileEntry &entry : _queue) {
        const QString newFile = absolute(entry.newPath());
        const QString archive = absolute(entry.archivePath());
        if (QFileInfo::exists(newFile) && !QFile::remove(newFile)) {
            failStep(quoted("Can't remove file \"%1\"", entry.newPath()), false);
            return false;
        }
        const QString decompressError = quoted("Can't decompress file \"%1\"", entry.archivePath());
        if (entry.archSize > 0) {
            if (unpack_lzma_file(archive, newFile, entry.size) < 0) {
                failStep(decompressError, true);
                reportError(decompressError);
                return false;
            }
        } else if (entry.size > 0) {
            rollbackUpdate(true);
            reportError(QStringLiteral("File archSize == 0 but size != 0") + entry.path);
            showError(decompressError);
            return false;
        } else if (!QFile::copy(archive, newFile)) {
            failStep(decompressError, true);
            return false;
        }
        entry.applyState = UNPACKED_STATE;
        quint32 crc = 0;
        qint64 size = 0;
        if (!file_crc32(newFile, &crc, &size)) {
            const QString text = quoted("Can't get file crc32 \"%1\"", entry.newPath());
            rollbackUpdate(true);
            reportError(text);
            showError(text);
            return false;
        }
        if (crc != entry.crc32 || size != qint64(entry.size)) {
            const QString text = quoted("Crc32 of received file \"%1\" mismatch", entry.newPath());
            rollbackUpdate(true);
            reportError(text);
            showError(text);
            return false;
        }
        set_new_file_mode(newFile, absolute(entry.path));
    }

    // Move the old files aside. The running launcher is never replaced: its new copy stays
    // beside it as "launcher.1".
    for (FileEntry &entry : _queue) {
        if (entry.path == ownProgram)
            continue;
        const QString target = absolute(entry.path);
        if ((QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            && !move_file(target, absolute(entry.savedPath()))) {
            failStep(quoted("Can't rename file \"%1\"", entry.path), false);
            return false;
        }
        entry.applyState = SAVED_STATE;
    }

    // Put the new files in place.
    for (FileEntry &entry : _queue) {
        if (entry.path == ownProgram)
            continue;
        const QString target = absolute(entry.path);
        QDir().mkpath(QFileInfo(target).path());
        if (!move_file(absolute(entry.newPath()), target)) {
            failStep(quoted("Can't rename file \"%1\"", entry.newPath()), false);
            return false;
        }
        entry.applyState = PLACED_STATE;
    }

    // Clean up the saved files and the archives.
    for (const FileEntry &entry : _queue) {
        for (const QString &side : {entry.savedPath(), entry.archivePath()}) {
            const QString path = absolute(side);
            if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path))
                showError(quoted("Can't remove file \"%1\"", side));
        }
    }
    return true;
}

void UpdateFlow::rollbackUpdate(bool removeArchives)
{
    for (FileEntry &entry : _queue) {
        const QString target = absolute(entry.path);
        const QString newFile = absolute(entry.newPath());
        switch (entry.applyState) {
        case PLACED_STATE:
            move_file(target, newFile);
            Q_FALLTHROUGH();
        case SAVED_STATE:
            move_file(absolute(entry.savedPath()), target);
            Q_FALLTHROUGH();
        case UNPACKED_STATE:
            QFile::remove(newFile);
            Q_FALLTHROUGH();
        case ARCHIVE_STATE:
            if (removeArchives)
                QFile::remove(absolute(entry.archivePath()));
            Q_FALLTHROUGH();
        case QUEUED_STATE:
            break;
        }
        // What is left of the entry now, so that a second rollback does no harm.
        if (entry.applyState != QUEUED_STATE)
            entry.applyState = removeArchives ? QUEUED_STATE : ARCHIVE_STATE;
    }
}

void UpdateFlow::carryOutDeletedList()
{
    for (const QString &written : parse_deleted_list(_deleted)) {
        const QString path = safe_relative_path(written);
        if (path.isEmpty() || !stays_inside(_programDir, path))
            continue;
        const QFileInfo info(absolute(path));
        if (info.isFile() || info.isSymLink())
            QFile::remove(absolute(path));
    }
}

// The install record (DisplayName, DisplayVersion) is kept up to date where the installer made
// one.
void UpdateFlow::updateInstallRecord()
{
    const QString path = absolute(installRecord);
    if (!QFileInfo(path).isFile()) {
        reportError(QStringLiteral("Can't open all possible registry keys"));
        return;
    }
    QSettings record(path, QSettings::IniFormat);
    record.setValue(QStringLiteral("DisplayVersion"), format_version(_target));
    record.sync();
    if (record.status() != QSettings::NoError || !record.isWritable()) {
        reportError(QStringLiteral("Can't set DisplayVersion value"));
        return;
    }
    record.setValue(QStringLiteral("DisplayName"), QStringLiteral("Quadrel v") + format_version(_target));
    record.sync();
    if (record.status() != QSettings::NoError)
        reportError(QStringLiteral("Can't set DisplayName value"));
}
