#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// How the bytes of a script file became the text of its page, so that a save writes back the
// same bytes wherever the text was not edited.
//
// Script files are UTF-8. A byte that belongs to no valid UTF-8 sequence (a Latin-1 letter, a
// cut sequence) is shown as the lone low surrogate U+DC00 + byte, which no valid text holds and
// which goes back to that byte when the page is saved; so is every byte of a character that a
// text document would turn into a line break (a carriage return that ends no line as the
// file's line breaks do, U+2029, U+FDD0, U+FDD1). Line breaks are one '\n' each on the page and
// the file's own (CR LF or LF) on disk; a byte-order mark at the start is kept off the page and
// written back.
struct TextFileForm
{
    // Line breaks are CR LF: every line feed of the file follows a carriage return (for a file
    // with no line break, and a new file, the system's own).
    bool crlf = defaultCrLf();
    // The file starts with the UTF-8 byte-order mark.
    bool byteOrderMark = false;

    static bool defaultCrLf();
};

// The text of `bytes`, read as above; `form` receives the file's line breaks and mark.
QString decode_text_file(const QByteArray &bytes, TextFileForm *form);

// The bytes of `text` (lines separated by '\n') in `form`.
QByteArray encode_text_file(const QString &text, const TextFileForm &form);

// The text of `document`'s blocks, one '\n' between two, as they hold it: no character is
// replaced (a no-break space stays one).
QString document_text(const QTextDocument *document);
