#pragma once

#include "file_list.h"
#include "file_ops.h"
#include "folder_lock.h"
#include "http_client.h"
#include "launcher_host.h"
#include "update_journal.h"
#include "version.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/stat.h>

// The settings value that names the update server, "host" or "host:port".
extern const char *const updateServerKey;
// The settings values that bound, in milliseconds, the requests before the update offer, each
// error report, and the whole download (beyond the time that the archives' listed size takes at
// the least rate); 0 sets no bound.
extern const char *const checkDeadlineKey;
extern const char *const reportDeadlineKey;
extern const char *const downloadDeadlineKey;
// The server used when the settings name none; it names no real host.
extern const char *const defaultUpdateServer;

// Splits "host" or "host:port" (port 80 when absent or not a valid port).
void parse_update_server(const QString &text, QByteArray *host, quint16 *port);

// The 32 lowercase hexadecimal digits of an installation identifier: the 16 bytes in order,
// each written low nibble first.
QString guid_to_hex(const unsigned char bytes[16]);

// Bounds on what the update server can make the launcher hold and wait for. A deadline below 0
// is none.
struct UpdateLimits {
    qint64 versionAnswerBytes = qint64(1) << 20;
    qint64 textAnswerBytes = qint64(32) << 20;   // "files", "deleted", "changelog.txt"
    qint64 checkDeadlineMs = 30000;              // every request before the update offer
    qint64 reportDeadlineMs = 10000;             // each error report after that
    int changelogShownBytes = 64 << 10;          // the head of the changelog that the offer shows
    qint64 downloadGraceMs = 60000;              // the whole download: this, plus the listed
    qint64 downloadMinBytesPerSecond = 4096;     // size of every archive at this rate
    int deletedLines = 100000;                   // the most lines a "deleted" list may have
    int lockRetryMs = 250;                       // a launcher that waits for another one tries
                                                 // the lock at this interval, and after
    int lockDetailsAfterMs = 2000;               // this long names what holds it up
};

// Whether the program in programDir is whole, as far as a launcher that doesn't hold the folder's
// lock can tell from the journal of an update under way: no journal (or one that is no journal of
// this program), one still being written, one whose new files are all in place, or one whose swap
// has not moved any old file aside yet.
// With seen, the journal is read again only when its file changed since the last look (a wait
// looks at the program again at every try).
struct JournalSeen {
    bool read = false;
    struct stat file;
    bool tellsAll = false;  // no journal of this program, or one that says the program is whole
    UpdateJournal journal;
};
bool program_is_whole(const QString &programDir, JournalSeen *seen = nullptr);

// The update program's one pass: asks the update server for a newer version, offers it,
// downloads, checks and applies it with rollback, and ends by starting the main program, on every
// path but "--uninstall". The program directory is where the launcher was started.
//
// The folder is changed only while its lock is held, and every change is checked against the
// lock right before it is made (fileops::FolderWork): a launcher whose lock another one took over
// (it was stopped for longer than a lock file is left, its host suspended, say) stops at once,
// changes nothing more (no rollback: the journal's work is the new holder's), and then goes on
// as a second start would.
class UpdateFlow
{
public:
    UpdateFlow(LauncherHost *host, const QString &programDir);
    ~UpdateFlow();

    // The whole program for these command-line arguments (without the program name).
    void run(const QStringList &arguments);

    // The steps of an update, public for the tests. Each failure has been told to the user (and
    // queued for the error report where that is due) when they return false; `run` then starts
    // the main program.
    // What must be fetched and unpacked; with change, what stands in the way of a download (an
    // invalid archive, a link at an archive's name) is removed.
    bool selectEntries(bool change = true);
    bool checkFreeSpace(qint64 needed);
    bool applyEntries();
    // Undoes the update, entries in reverse order; returns the targets that could not be
    // restored (the journal then stays for the next start).
    QStringList rollbackUpdate(bool removeArchives);
    // Finishes or undoes an update that was stopped half-way, from its journal; false when that
    // could not be done whole (the user has been told what is missing). Only ever called with
    // the folder's lock held.
    bool recoverInterruptedUpdate();
    // The clean-up once every new file is in place: the saved files and archives, the "deleted"
    // list, the version settings and the install record, and last the journal; false when
    // something is left for the next start.
    bool finishUpdate(const UpdateJournal &journal);
    bool updateInstallRecord(const QString &version);
    // An error report for the update server, sent by postErrorReports with the errno of now.
    void queueErrorReport(const QString &message);
    // Posts the queued error reports to the update server, each within its deadline.
    void postErrorReports();
    void startMainProgram();

    void setEntries(const QList<FileEntry> &entries) { _entries = entries; }
    QList<FileEntry> &queue() { return _queue; }
    qint64 downloadTotal() const { return _downloadTotal; }
    qint64 unpackedTotal() const { return _unpackedTotal; }
    void setTargetVersion(const Version &v) { _target = v; }
    void setDeletedList(const QByteArray &text) { _deleted = text; }
    HttpClient *client() { return _client.get(); }
    void setLimits(const UpdateLimits &limits) { _limits = limits; }
    const UpdateLimits &limits() const { return _limits; }

private:
    enum class FolderState {
        LOCKED,             // held at once
        LOCKED_AFTER_WAIT,  // held after a wait for another launcher
        IN_USE,             // another launcher fetches an update; the program is whole
        START_NOW,          // the user chose to start the program without waiting
        CANCELLED,          // the user chose to start nothing
        NO_LOCK,            // the lock can't be had: nothing in the folder is touched
    };
    class LockRetry;

    void runUninstall();
    void runUpdate();
    FolderState lockFolder(bool duringUpdate);
    bool journalPresent() const;
    void startWork();
    void releaseFolder();
    bool lockLost() const;
    bool owns(const QString &relativePath) const;
    bool afterLockLost();
    void removeLeftovers(const fileops::FolderWork &lost);
    bool settleWithOtherLauncher();
    void startWhileInUse();
    bool startAfterOtherLauncher();
    void showNotAJournal();
    bool tryUpdate();
    bool updateFolder();
    bool acceptFilesList(const QByteArray &files);
    bool checkProgramDirectory();
    Version readVersionFile() const;
    Version readLastCheckedVersion();
    bool makeGuid();
    HttpRequest versionQuery(const Version &version, quint32 action);
    bool downloadText(const QString &name, QByteArray *text);
    QString absolute(const QString &relativePath) const;
    void showError(const QString &text);
    void stepProgress();
    void failStep(const QString &message, bool removeArchives, const QString &report = QString());
    QString targetProblem(const FileEntry &entry) const;
    bool writeJournal();
    bool removeJournal();
    void removeCreatedDirs(const QStringList &dirs);
    bool holdsNewFile(const QString &path, qint64 size, quint32 crc32) const;
    void undoFromJournal(const UpdateJournal &journal, const QList<bool> &holdsNew,
                         QStringList *unrestored, QStringList *leftovers);

    LauncherHost *_host;
    QString _programDir;
    std::unique_ptr<HttpClient> _client;
    bool _mainStarted = false;

    QString _guid;
    Version _current;
    Version _lastChecked;
    Version _target;
    QString _drive;
    QByteArray _changelog;
    QByteArray _deleted;
    QList<FileEntry> _entries;
    QSet<QString> _released;  // the names that the "files" list reaches, resolved
    QList<FileEntry> _queue;
    qint64 _downloadTotal = 0;
    qint64 _unpackedTotal = 0;
    QStringList _createdDirs;  // folders made by this update's downloads, outermost first
    UpdateJournal _journal;    // as written for this update
    bool _journalWritten = false;  // this run's journal is on disk
    UpdateLimits _limits;
    FolderLock _lock;           // the program folder's, while it is changed
    std::unique_ptr<fileops::FolderWork> _work;          // the changes of the last hold of it
    std::unique_ptr<fileops::FolderWork::Scope> _scope;  // while it is held
    bool _journalFound = false; // the check without the lock found an update's journal
    qint64 _progressDone = 0;   // the progress window's count, while it shows
    qint64 _progressTotal = 0;
    QList<QPair<int, QString>> _reports;  // errno and message of each report not yet posted
};

// The launcher program: runs the update flow in the current directory and returns the exit code.
int launcher_main(int argc, char **argv);
