#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextDocument;

// How the bytes of a script file became the text of its page, so that a save writes back the
// same bytes wherever the text was not edited.
//
// Script files are UTF-8, unless they start with a UTF-16 byte-order mark (little or big
// endian): such a file is read as UTF-16 and saved as UTF-16 with its mark. In a UTF-8 file a
// byte that belongs to no valid UTF-8 sequence (a Latin-1 letter, a cut sequence) is shown as the
// lone low surrogate U+DC00 + byte, which no valid text holds and which goes back to that byte
// when the page is saved; so is every byte of a character that a text document would turn into
// a line break (U+2029, U+FDD0, U+FDD1). A carriage return right before a line feed is part of
// the line break on every line; a carriage return anywhere else is shown the same way (U+DC0D)
// and written back as it was. Line breaks are one '\n' each on the page; on disk each line keeps
// its own (CR LF or LF), and a line that the page adds gets the file's most frequent one. A
// byte-order mark at the start is kept off the page and written back.
struct TextFileForm
{
    enum Encoding { Utf8, Utf16LE, Utf16BE };
    Encoding encoding = Utf8;
    // The line break of most lines is CR LF (for a file with no line break, and a new file, the
    // system's own; a tie goes to the system's own too).
    bool crlf = defaultCrLf();
    // The lines (counted from 0) whose break is the other one, in ascending order.
    QVector<int> otherBreaks;
    // The file starts with the byte-order mark of its encoding (always so for UTF-16).
    bool byteOrderMark = false;

    static bool defaultCrLf();
};

// The text of `bytes`, read as above; `form` receives the file's encoding, line breaks and mark.
QString decode_text_file(const QByteArray &bytes, TextFileForm *form);

// The bytes of `text` (lines separated by '\n') in `form`.
QByteArray encode_text_file(const QString &text, const TextFileForm &form);

// The text of `document`'s blocks, one '\n' between two, as they hold it: no character is
// replaced (a no-break space stays one).
QString document_text(const QTextDocument *document);

// The blocks of a page keep the line breaks of their lines through edits: a block whose line
// break is the other one (form.otherBreaks) carries this user state; a block the page adds (a
// typed line break) carries none and gets the most frequent break.
constexpr int otherLineBreakState = 1;
// Marks the blocks of `document` (just filled with the decoded text) after `form`.
void mark_line_breaks(QTextDocument *document, const TextFileForm &form);
// The form of `document`'s file as its blocks now hold it.
TextFileForm document_form(const QTextDocument *document, const TextFileForm &form);
