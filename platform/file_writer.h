#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The one way the program replaces a file. What is written goes to a temporary file beside the
// target; every write, the final flush and the sync are checked, and only when all of them went
// through does the temporary take the target's name. Anything that fails on the way (a full
// disk, a file size limit, an error of the device) removes the temporary and leaves the old file
// as it was.
//
// The target may be nothing yet or, links followed, a regular file: a link to a regular file is
// kept and the file it names is replaced. A folder, a device, a pipe, a socket or a link to
// nothing is never replaced (`FileWriter::NotAFile`).
//
// The writer is a QIODevice, so that streams, image writers and PDF writers can write into it;
// its first failed write makes every later one fail too.
class FileWriter : public QIODevice
{
public:
    enum Status {
        Ok,
        NotAFile,   // the target is a folder, a device, a pipe, a socket or a dangling link
        CantOpen,   // the temporary can't be made (no permission, no such folder, a read-only volume)
        NoSpace,    // the volume is full, or the file size limit was reached
        WriteError, // any other failure of a write, the flush or the rename
    };

    explicit FileWriter(const QString &path);
    // Removes the temporary when the writing was not committed.
    ~FileWriter() override;

    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Checks the target and makes the temporary; false with status() set when either fails.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly) override;
    // Writes the rest, syncs, and renames the temporary over the target; false with status()
    // set (and the old file untouched) when anything failed since open().
    bool commit();
    // Drops what was written; the old file stays.
    void discard();

    // The target's name as given, and the file that will really be replaced (the end of its
    // links).
    QString fileName() const { return _path; }
    QString targetName() const { return _target; }
    // The temporary's name while open, for a library that can only write to a file it names
    // itself (the file is then written under that name and committed as usual).
    QString temporaryName() const { return _temporary; }

    Status status() const { return _status; }
    // The system's error number of the first failure (0 when none).
    int systemError() const { return _errno; }

    bool isSequential() const override { return true; }

    // Writes `data` to `path` in one go.
    static Status save(const QString &path, const QByteArray &data);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(Status status, int error);
    bool flushBuffer();

    QString _path;
    QString _target;
    QString _temporary;
    QByteArray _buffer;
    int _fd = -1;
    Status _status = Ok;
    int _errno = 0;
};

// A seam for tests: when set, every write of a FileWriter after `bytes` in all has been written
// fails with `error` (ENOSPC, EIO, EFBIG), as on a disk that fills up half-way. -1 turns it off.
void set_file_writer_failure_after(qint64 bytes, int error);

// A name for a temporary file beside `path` that fits the volume's name limit, with `suffix`
// (six characters that mkstemp fills in, "XXXXXX", must end it).
QByteArray temporary_name_beside(const QByteArray &path, const QByteArray &suffix);
