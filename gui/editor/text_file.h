#pragma once

#include "file_reader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

class QIODevice;
class TextStore;

// How the bytes of a script file became the text of its page, so that a save writes back the
// same bytes wherever the text was not edited.
//
// Script files are UTF-8, unless they are UTF-16: a file that starts with a UTF-16 byte-order
// mark (little or big endian), or one without a mark whose code units in one byte order are
// mostly ASCII (a zero high byte), is read as UTF-16 and saved as UTF-16 in its byte order, with
// its mark if it had one. In a UTF-8 file a byte that belongs to no valid UTF-8 sequence (a
// Latin-1 letter, a cut sequence) is shown as the lone low surrogate U+DC00 + byte, which no
// valid text holds and which goes back to that byte when the page is saved; so is every byte of
// a character that the toolkit's text classes take for a line or paragraph break (U+2029,
// U+FDD0, U+FDD1).
//
// A line break is a line feed with every carriage return right before it: "\r\n", "\r\r\n" and
// "\n" each end one line, and the cursor's End of that line stands before the first carriage
// return. A carriage return that ends no line is shown the same way (U+DC0D) and written back as
// it was. Line breaks are one '\n' each on the page; on disk each line keeps its own: a line
// break that is not the file's most frequent one (CR LF or LF) carries a mark in the page's text
// (TextStore) with its carriage returns, and a line break the page adds carries none and gets
// the most frequent one. A byte-order mark at the start is kept off the page and written back.
//
// UTF-16 that the page could not give back byte for byte (an odd number of bytes, a surrogate
// without its partner, a character that the toolkit takes for a break) is shown as far as it
// reads and marked not writable: its page opens read-only, so that no save changes its form.
struct TextFileForm
{
    enum Encoding { Utf8, Utf16LE, Utf16BE };
    Encoding encoding = Utf8;
    // The line break of most lines is CR LF (for a file with no line break, and a new file, the
    // system's own; a tie goes to the system's own too).
    bool crlf = defaultCrLf();
    // The file starts with the byte-order mark of its encoding.
    bool byteOrderMark = false;
    // Why the text can't give the file's bytes back (empty when it can).
    QString notWritable;

    static bool defaultCrLf();
    // The carriage returns of the most frequent line break.
    int usualReturns() const { return crlf ? 1 : 0; }
};

// How far a read has come, and a way to stop it, shared with another thread: the bytes read of
// all the passes it makes (`total` is known once the file is open and its form once the first
// pass is done), and a request to stop at the next megabyte. `afterBlock`, where set, is called
// on the reading thread after each block (a test holds the read there).
struct ReadProgress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
    std::function<void(qint64 done)> afterBlock;
};

// Reads the regular file at `path` into `text` (which is emptied first), as above; `form`
// receives the file's encoding, most frequent line break and mark. The file goes through the
// program's checks (open_regular_file_descriptor: a regular file, never blocking, at most `limit`
// bytes) and is read a megabyte at a time, from its start each time, in two passes (three for
// UTF-16): what it is, then its text. Anything but Ok leaves `text` empty, never in part;
// memory that runs out is NoMemory. With `progress`, the read tells how far it has come, and one
// that was cancelled stops with ReadError (the error ECANCELED). Any thread may read, one text
// at a time.
ReadStatus read_text_file(const QString &path, TextStore *text, TextFileForm *form, qint64 limit, int *error,
                          ReadProgress *progress = nullptr);

// The same for `bytes` fed in blocks of `blockSize` bytes (a sequence, a line break or a code
// unit may be cut by a block's end). Memory that runs out throws std::bad_alloc.
void decode_text_file(const QByteArray &bytes, TextStore *text, TextFileForm *form, int blockSize = 1 << 20);

// Writes the bytes of `text` in `form` to `device`, a megabyte at a time; false when a write
// failed.
bool write_text_file(const TextStore &text, const TextFileForm &form, QIODevice *device);

// The bytes of `text` in `form`.
QByteArray encode_text_file(const TextStore &text, const TextFileForm &form);

// The number of bytes they are, without making them.
qint64 encoded_size(const TextStore &text, const TextFileForm &form);
