#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextDocument;

// How the bytes of a script file became the text of its page, so that a save writes back the
// same bytes wherever the text was not edited.
//
// Script files are UTF-8, unless they are UTF-16: a file that starts with a UTF-16 byte-order
// mark (little or big endian), or one without a mark whose code units in one byte order are
// mostly ASCII (a zero high byte), is read as UTF-16 and
// saved as UTF-16 in its byte order, with its mark if it had one. In a UTF-8 file a byte that
// belongs to no valid UTF-8 sequence (a Latin-1 letter, a cut sequence) is shown as the lone low
// surrogate U+DC00 + byte, which no valid text holds and which goes back to that byte when the
// page is saved; so is every byte of a character that a text document would turn into a line
// break (U+2029, U+FDD0, U+FDD1).
//
// A line break is a line feed with every carriage return right before it: "\r\n", "\r\r\n" and
// "\n" each end one line, and the cursor's End of that line stands before the first carriage
// return. A carriage return that ends no line is shown the same way (U+DC0D) and written back as
// it was. Line breaks are one '\n' each on the page; on disk each line keeps its own, and a line
// that the page adds gets the file's most frequent one (CR LF or LF). A byte-order mark at the
// start is kept off the page and written back.
//
// UTF-16 that the page could not give back byte for byte (an odd number of bytes, a surrogate
// without its partner, a character that a text document takes for a line break) is shown as far
// as it reads and marked not writable: its page opens read-only, so that no save changes its form.
struct TextFileForm
{
    enum Encoding { Utf8, Utf16LE, Utf16BE };
    Encoding encoding = Utf8;
    // The line break of most lines is CR LF (for a file with no line break, and a new file, the
    // system's own; a tie goes to the system's own too).
    bool crlf = defaultCrLf();
    // A line whose break is not the most frequent one: the carriage returns before its line feed.
    struct LineBreak
    {
        int line;
        int returns;
        bool operator==(const LineBreak &other) const { return line == other.line && returns == other.returns; }
    };
    // Those lines (counted from 0), in ascending order.
    QVector<LineBreak> otherBreaks;
    // The file starts with the byte-order mark of its encoding.
    bool byteOrderMark = false;
    // Why the text can't give the file's bytes back (empty when it can).
    QString notWritable;

    static bool defaultCrLf();
    // The carriage returns of the most frequent line break.
    int usualReturns() const { return crlf ? 1 : 0; }
};

// The text of `bytes`, read as above; `form` receives the file's encoding, line breaks and mark.
QString decode_text_file(const QByteArray &bytes, TextFileForm *form);

// The bytes of `text` (lines separated by '\n') in `form`.
QByteArray encode_text_file(const QString &text, const TextFileForm &form);

// The text of `document`'s blocks, one '\n' between two, as they hold it: no character is
// replaced (a no-break space stays one).
QString document_text(const QTextDocument *document);

// The characters of the longest line of `text` (lines separated by '\n') or of `document`.
int longest_line(const QString &text);
int longest_line(const QTextDocument *document);

// The blocks of a page keep the line breaks of their lines through edits: a block whose line
// break is not the most frequent one (form.otherBreaks) carries the number of its carriage
// returns as its user state; a block the page adds (a typed line break) carries none (-1) and
// gets the most frequent break.
// Marks the blocks of `document` (just filled with the decoded text) after `form`; every other
// block is unmarked.
void mark_line_breaks(QTextDocument *document, const TextFileForm &form);
// The form of `document`'s file as its blocks now hold it.
TextFileForm document_form(const QTextDocument *document, const TextFileForm &form);
