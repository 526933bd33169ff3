#pragma once

#include "file_errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

struct SaveFailure;

// The one way the program writes a file whole. A save succeeds wherever a plain open of the file
// for writing would, and refuses wherever such an open would refuse (a file the user may not
// write, a read-only volume): the file that is there is opened for writing first, exactly as a
// plain write would open it, and nothing happens when that fails.
//
// What is written goes to a new file beside the target: an unnamed one where the volume makes
// them (it is given a name only once it is complete, just before it takes the target's place),
// else a hidden temporary named after the target. Every write, the final flush and the sync are
// checked, and only when all of them went through does the new file take the target's name; the
// folder is synced after that, so that the new name is on the disk too. Anything that fails on
// the way (a full disk, a file size limit, an error of the device) removes the new file and
// leaves the old one as it was. A temporary left by a save that was killed half-way is removed by
// the next save of the same file, once it is certain to be one of ours that nobody writes any
// more.
//
// Where no new file can be made or renamed beside the target but the target itself may be
// written (a writable file in a folder the user can't write; another user's writable file in a
// sticky folder such as /tmp; a file mounted by itself), the file is written in place: room for
// the new contents is taken before any old byte is overwritten and every write is checked, but
// a failure half-way (an error of the device, a kill) leaves the file part new, part old
// (fileChanged() tells).
//
// The target may be nothing yet or, links followed, a regular file: a link to a regular file is
// kept and the file it names is replaced, with its permissions (and its owner and group where
// the user may give them). A folder, a device, a pipe, a socket or a link to nothing is never
// replaced (`FileWriter::NotAFile`).
//
// The writer is a QIODevice, so that streams, image writers and PDF writers can write into it;
// its first failed write makes every later one fail too.
class FileWriter : public QIODevice
{
public:
    enum Status {
        Ok,
        NotAFile,   // the target is a folder, a device, a pipe, a socket or a dangling link
        CantOpen,   // a plain open of the file to write would fail (no permission, a read-only
                    // volume, no such folder): nothing was changed
        NoSpace,    // the volume is full, or the file size limit was reached
        WriteError, // any other failure of a write, the sync, the close or the rename
    };

    explicit FileWriter(const QString &path);
    // Drops what was not committed.
    ~FileWriter() override;

    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Checks the target and opens the new file; false with status() set when either fails.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly) override;
    // Writes the rest, syncs, and puts the new file in the target's place; false with status()
    // set when anything failed since open() (the old file untouched unless fileChanged()).
    bool commit();
    // Drops what was written; the old file stays.
    void discard();

    // The target's name as given, and the file that is really replaced (the end of its links).
    QString fileName() const { return _path; }
    QString targetName() const { return _target; }

    Status status() const { return _status; }
    // The system's error number of the first failure (0 when none).
    int systemError() const { return _errno; }
    // The failure as the program tells it: its error code and the system's cause.
    FileError error() const;
    // True when the failure came after the target had begun to change: a save in place that
    // failed half-way, or a folder that could not be synced after the new file took the target's
    // place. The old file is then not kept whole.
    bool fileChanged() const { return _changed; }
    // True when the file is written in place (no new file could be made or renamed beside it).
    bool writesInPlace() const { return _inPlace; }
    // The failure as a record that outlives the writer.
    SaveFailure failure() const;

    bool isSequential() const override { return true; }

    // Writes `data` to `path` in one go.
    static Status save(const QString &path, const QByteArray &data);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(Status status, int error, bool changed = false);
    void failWrite(int error, bool changed = false);
    bool flushBuffer();
    bool makeNewFile(const QByteArray &folder, const QByteArray &target);
    bool nameUnnamedFile(const QByteArray &target);
    bool replaceTarget();
    bool writeInPlace(int source, qint64 size);
    void syncFolder();
    void closeFiles();

    QString _path;
    QString _target;
    QByteArray _temporary; // the new file's name beside the target (empty while it has none)
    QByteArray _buffer;    // bytes gathered for one write; in place, everything written
    int _fd = -1;          // the new file
    int _targetFd = -1;    // the old file, opened for writing as a plain write would open it
    bool _unnamed = false;
    bool _inPlace = false;
    bool _changed = false;
    mode_t _mode = 0;
    Status _status = Ok;
    int _errno = 0;
};

// What a failed save has to report, once its writer is gone (see FileWriter).
struct SaveFailure
{
    FileWriter::Status status = FileWriter::Ok;
    FileError error;       // the code and the system's cause
    QString fileName;      // the name the save was given
    bool changed = false;  // the old file was not kept whole
    bool inPlace = false;  // the file was written in place
};

// The system calls of a save, for the test seam below.
enum class WriterCall {
    Open,       // every open: the old file, the new file, the folder
    Unnamed,    // the making of an unnamed new file (EOPNOTSUPP: a volume that makes none)
    Write,      // every write of the bytes (in place too)
    Sync,       // the sync of the new file (or of the file written in place)
    Close,      // the close of the new file (or of the file written in place)
    Link,       // giving the unnamed new file its name
    Rename,     // the new file taking the target's name
    SyncFolder, // the sync of the folder after the rename
};

// A seam for tests: when set, `call` of every FileWriter fails with `error` (ENOSPC, EIO, EACCES,
// ...); a Write fails once `afterBytes` bytes in all have been written, as on a disk that fills
// up half-way. One call at a time; clear_file_writer_failure() turns it off.
void set_file_writer_failure(WriterCall call, int error, qint64 afterBytes = 0);
void clear_file_writer_failure();
// The Write seam: every write fails with `error` after `bytes` in all; -1 turns the seam off.
void set_file_writer_failure_after(qint64 bytes, int error);

// A name for a temporary file beside `path` that fits the volume's name limit, with `suffix`
// (".<name>.<suffix>", the name cut where a character begins when it is too long).
QByteArray temporary_name_beside(const QByteArray &path, const QByteArray &suffix);
