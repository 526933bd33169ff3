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
// The file is written in place instead where it can't be replaced: where no new file can be made
// beside it (a writable file in a folder the user can't write: the new contents are gathered in
// memory), where the new file can't be renamed over it (another user's writable file in a sticky
// folder such as /tmp, a file mounted by itself), and where the file has more names than one (a
// hard link: every name sees the new contents, as with a plain write). Room for the new contents
// is taken before any old byte is overwritten, so that a full disk or the file size limit refuses
// the save with the old file whole. Then the file's first byte is made zero and synced, every
// other byte written, the file cut to its new length and synced, and the first byte written
// last: until the save is done, the file begins with a zero byte, which none of the program's
// formats begins with and every reader of them refuses (in_place_mark), so that a save cut off
// at any point (a kill, a power cut, an error of the device) leaves the old file whole, the new
// one whole, or a file that is refused, never one that reads as part new and part old. Where a
// new file could be made beside the target, it stays there, complete and under a name the user
// sees (whole_copy_name), until the save is done: a message, and the readers, name it. An old file
// that begins with the mark already (a save of it was cut off before) keeps it the same way, so
// that a second save cut off never leaves new bytes that a reader takes. New contents that begin
// with a zero byte themselves can't be told from the mark: behind the mark, the file is cut to the
// mark alone before they are written, so that a cut leaves the start of the new contents, never
// new bytes before old ones. What a failure left in the file, fileLeft() tells. A save that ends
// whole removes what earlier saves of the same file that were cut off left beside it (whole copies
// and hidden temporaries, known by the exact form of their names).
//
// The target may be nothing yet or, links followed, a regular file: a link to a regular file is
// kept and the file it names is replaced, with its permissions (and its owner and group where
// the user may give them). A folder, a device, a pipe, a socket or a link to nothing is never
// replaced (`FileWriter::NotAFile`).
//
// The writer is a QIODevice, so that streams, image writers and PDF writers can write into it;
// its first failed write makes every later one fail too.

// What a save that failed left in its file.
enum class FileLeft {
    Old,         // the old contents, whole
    NewUnsynced, // the new contents, whole, but the sync failed: they may not be on the disk
    Marked,      // written in place and cut off: part new, part old, behind the first byte of
                 // zero that every reader refuses
    NewStart,    // written in place (contents that begin with a zero byte) and cut off: the
                 // start of the new contents only (the zero byte at least)
};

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
    // The failure as the program tells it: its error code and the system's cause, followed, for a
    // save in place and wherever the old file was not kept, by what the file now holds
    // (save_outcome_text in file_messages.h).
    FileError error() const;
    // What the failure left in the file: the old contents, unless it came after the target had
    // begun to change (a save in place that failed half-way, a folder that could not be synced
    // after the new file took the target's place).
    FileLeft fileLeft() const { return _left; }
    bool fileChanged() const { return _left != FileLeft::Old; }
    // Where a save in place that failed after the target had begun to change keeps the whole
    // new contents (empty when it could keep none: no new file could be made beside the target).
    QString wholeCopy() const { return _copyName; }
    // True when the file is written in place (see above).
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
    enum class Renamed { Yes, No, Refused };

    void fail(Status status, int error, FileLeft left = FileLeft::Old);
    void failWrite(int error, FileLeft left = FileLeft::Old);
    bool flushBuffer();
    bool makeNewFile(const QByteArray &folder, const QByteArray &target);
    bool nameUnnamedFile(const QByteArray &target);
    Renamed renameOverTarget();
    bool writeThroughCopy();
    bool writeInPlace(int source, qint64 size);
    bool markFile(int oldFirst, qint64 oldSize);
    bool writeMarked(int source, qint64 size, char first, int oldFirst, qint64 oldSize);
    bool writeFromMark(int source, qint64 size, int oldFirst, qint64 oldSize);
    bool writeEmpty();
    bool finishInPlace();
    int copyInto(int fd, int source, qint64 from, qint64 size);
    void closeFiles();

    QString _path;
    QString _target;
    QByteArray _temporary; // the new file's name beside the target (empty while it has none)
    QByteArray _copy;      // its name under which the user sees it while the target is written in
                           // place (removed when the save is done or the target left whole)
    QString _copyName;     // the whole copy that a failure kept
    QByteArray _buffer;    // bytes gathered for one write; in place, everything written
    int _fd = -1;          // the new file
    int _targetFd = -1;    // the old file, opened for writing as a plain write would open it
    int _lockFd = -1;      // the new file once closed, kept open (and so locked) until the end
    bool _unnamed = false;
    bool _inPlace = false;
    bool _keepLinks = false; // the target has more names than one: written in place
    bool _leftBeside = false; // files that saves cut off left beside the target were there
    FileLeft _left = FileLeft::Old;
    mode_t _mode = 0;
    Status _status = Ok;
    int _errno = 0;
};

// What a failed save has to report, once its writer is gone (see FileWriter).
struct SaveFailure
{
    FileWriter::Status status = FileWriter::Ok;
    FileError error;               // the code and the cause (for a save in place, and wherever the
                                   // old file was not kept, followed by what the file now holds)
    int systemError = 0;           // the system's error number
    QString fileName;              // the name the save was given
    FileLeft left = FileLeft::Old; // what the file holds now
    bool inPlace = false;          // the file was written in place
    QString wholeCopy;             // where the whole new contents are kept (see FileWriter)
    QString targetName;            // the file really written (the end of the name's links)
};

// The system calls of a save, for the test seam below.
enum class WriterCall {
    Open,       // every open: the old file, the new file, the folder
    Unnamed,    // the making of an unnamed new file (EOPNOTSUPP: a volume that makes none)
    Write,      // every write of the bytes (in place too, the mark and the first byte included)
    Sync,       // the sync of the new file (in place: of the mark, of the rest, of the first byte)
    Close,      // the close of the new file (or of the file written in place)
    Link,       // giving the unnamed new file its name (and the whole copy its name in sight)
    Rename,     // the new file taking the target's name
    SyncFolder, // the sync of the folder after the rename (and after the whole copy was named)
    Allocate,   // taking the room for the new contents ahead, in place
    Truncate,   // cutting the file written in place to its new length (or to nothing first)
};

// A seam for tests: when set, `call` of every FileWriter fails with `error` (ENOSPC, EIO, EACCES,
// ...), the first `skip` of them but going through; a Write fails once `afterBytes` bytes in all
// have been written, as on a disk that fills up half-way. Several calls may be set at once (a
// refused rename and a failed sync); clear_file_writer_failure() turns every one off, and the
// stop seam below too.
void set_file_writer_failure(WriterCall call, int error, qint64 afterBytes = 0, int skip = 0);
void clear_file_writer_failure();
// The Write seam: every write fails with `error` after `bytes` in all; -1 turns the seam off.
void set_file_writer_failure_after(qint64 bytes, int error);

// A seam for tests that cut a save off: the writers stop as a process killed there would, before
// the `steps`-th call that changes a file or a folder (an open that makes a file, a write, a sync,
// an allocation, a cut, a link, a rename, a removal), or once `bytes` bytes in all have been
// written (the write that crosses it written in part); -1 for no limit of that kind. From there
// on every such call fails without doing anything (and the save fails), so that what is on the
// disk is what the kill would have left. clear_file_writer_failure() turns it off.
void set_file_writer_stop(int steps, qint64 bytes);
// True when the stop seam has stopped the writers.
bool file_writer_stopped();

// The first byte of a file written in place until the save is done (see FileWriter): none of the
// program's formats begins with it (the writers of a text that could keep it out), and a reader
// that finds it refuses the file as a save cut off.
constexpr char in_place_mark = '\0';
inline bool begins_with_in_place_mark(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes.at(0) == in_place_mark;
}

// The name beside `path` of the whole copy of the new contents that a save in place keeps in
// sight until it is done: "<stem>.new~" and `random` (six letters or digits), then the name's
// suffix (".qwk", ".csv", ".l"), so that the copy is of the file's kind to every reader and
// dialog of the program; "<name>.new~" and `random` for a name without a suffix. The stem is cut
// where a character begins when the name would be too long.
QByteArray whole_copy_name(const QByteArray &path, const QByteArray &random);
// The newest whole copy beside `path` that a save in place kept (empty when there is none): of
// the form above, or of the form earlier builds gave it ("<name>.new~" and six letters or digits).
// `target`, when given, receives the file the copy stands beside (`path`, its links followed).
QString whole_copy_beside(const QString &path, QString *target = nullptr);

// A name for a temporary file beside `path` that fits the volume's name limit, with `suffix`
// (".<name>.<suffix>", the name cut where a character begins when it is too long).
QByteArray temporary_name_beside(const QByteArray &path, const QByteArray &suffix);
