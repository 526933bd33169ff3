// The bytes of a file as the text of its page and back: every file the editor can write back
// comes back byte for byte when its text was not edited; UTF-16 in either byte order, with or
// without its mark, stays UTF-16; a line break is a line feed with every carriage return before
// it; and UTF-16 that its text can't give back is said to be so (its page opens read-only).
#include "gui_test_support.h"
#include "text_file.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// UTF-16 code units of `text` in either byte order, with the mark first when asked for.
QByteArray utf16(const QString &text, bool bigEndian, bool mark)
{
    QByteArray bytes;
    const QString all = mark ? QChar(0xFEFF) + text : text;
    for (QChar c : all) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
    }
    return bytes;
}

const QString escapedReturn = QString(QChar(ushort(0xDC0D)));

struct Case
{
    const char *name;
    QByteArray bytes;
    QString text;                      // the page's text
    TextFileForm::Encoding encoding;
    bool writable;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class TextFileRoundTrip : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { qrl_test::gui_application(); }
};

TEST_P(TextFileRoundTrip, ReadsAsTextAndWritesTheSameBytesBack)
{
    const Case &c = GetParam();
    TextFileForm form;
    const QString text = decode_text_file(c.bytes, &form);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(form.encoding, c.encoding);
    EXPECT_EQ(form.notWritable.isEmpty(), c.writable) << form.notWritable.toStdString();
    if (!c.writable)
        return;
    EXPECT_EQ(encode_text_file(text, form), c.bytes);

    // Through a text document, as a page holds it: the same bytes again.
    QTextDocument document;
    document.setPlainText(text);
    mark_line_breaks(&document, form);
    EXPECT_EQ(document_text(&document), text);
    EXPECT_EQ(encode_text_file(document_text(&document), document_form(&document, form)), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextFileRoundTrip,
    ::testing::Values(
        Case{"utf8 lf", "a = 1\nb = 2\n", "a = 1\nb = 2\n", TextFileForm::Utf8, true},
        Case{"utf8 crlf", "a = 1\r\nb = 2\r\n", "a = 1\nb = 2\n", TextFileForm::Utf8, true},
        Case{"utf8 mixed", "a\r\nb\nc\r\n", "a\nb\nc\n", TextFileForm::Utf8, true},
        // A line feed after several carriage returns: one line break, all of them in it.
        Case{"cr cr lf", "a = 1\r\r\nb = 2\n", "a = 1\nb = 2\n", TextFileForm::Utf8, true},
        Case{"cr run lf in crlf", "a\r\r\r\nb\r\nc\r\n", "a\nb\nc\n", TextFileForm::Utf8, true},
        // Carriage returns that end no line are shown, and kept.
        Case{"lone cr", "a\rb\r\r", "a" + escapedReturn + "b" + escapedReturn + escapedReturn, TextFileForm::Utf8, true},
        Case{"latin1 byte", "caf\xe9\n", QString::fromUtf8("caf") + QChar(ushort(0xDCE9)) + "\n", TextFileForm::Utf8,
             true},
        Case{"utf8 mark", "\xEF\xBB\xBFx\n", "x\n", TextFileForm::Utf8, true},
        Case{"paragraph separator", "a\xE2\x80\xA9z",
             "a" + QString(QChar(ushort(0xDCE2))) + QChar(ushort(0xDC80)) + QChar(ushort(0xDCA9)) + "z",
             TextFileForm::Utf8, true},
        // A stray NUL in UTF-8 text is no UTF-16.
        Case{"utf8 with a nul", QByteArray("a = 1;\nb = 2;\n\0c = 3;\n", 22),
             QString::fromLatin1("a = 1;\nb = 2;\n\0c = 3;\n", 22), TextFileForm::Utf8, true},
        // Zeros on both bytes of the code units: binary, kept as bytes.
        Case{"binary", QByteArray("\0\0\x01\0\0\x02\0\0\x7f\0\0\x05", 12),
             QString::fromLatin1("\0\0\x01\0\0\x02\0\0\x7f\0\0\x05", 12), TextFileForm::Utf8, true},
        Case{"utf16le mark", utf16(QString::fromUtf8("x = 1\r\n\xe2\x82\xac\n"), false, true),
             QString::fromUtf8("x = 1\n\xe2\x82\xac\n"),
             TextFileForm::Utf16LE, true},
        Case{"utf16be mark", utf16("x = 1\r\r\ny\r\n", true, true), "x = 1\ny\n", TextFileForm::Utf16BE, true},
        Case{"utf16le no mark", utf16(QString::fromUtf8("a = 1\r\nb = \xc3\xa9\r\n"), false, false),
             QString::fromUtf8("a = 1\nb = \xc3\xa9\n"),
             TextFileForm::Utf16LE, true},
        Case{"utf16be no mark", utf16("a = 1\nb\n", true, false), "a = 1\nb\n", TextFileForm::Utf16BE, true},
        // Letters of another script in ASCII code: still told by its zero bytes.
        Case{"utf16le cyrillic no mark", utf16(QString::fromUtf8("s = '\xd0\xb0\xd0\xb1\xd0\xb2';\n"), false, false),
             QString::fromUtf8("s = '\xd0\xb0\xd0\xb1\xd0\xb2';\n"), TextFileForm::Utf16LE, true},
        // A short line of UTF-8 with a NUL at its end is no UTF-16.
        Case{"utf8 short with a nul", QByteArray("m = 1\0\n", 7), QString::fromLatin1("m = 1\0\n", 7),
             TextFileForm::Utf8, true},
        Case{"utf16 lone cr", utf16("a\rb\n", false, true), "a" + escapedReturn + "b\n", TextFileForm::Utf16LE, true},
        // UTF-16 that its text can't give back.
        Case{"utf16 mark odd length", utf16("ab", false, true) + 'c', QString("ab") + QChar(QChar::ReplacementCharacter),
             TextFileForm::Utf16LE, false},
        Case{"utf16 no mark odd length", utf16("abcd", false, false) + 'e',
             QString("abcd") + QChar(QChar::ReplacementCharacter), TextFileForm::Utf16LE, false},
        Case{"utf16 lone surrogate", utf16(QString("a") + QChar(ushort(0xD800)) + "b\n", true, true),
             QString("a") + QChar(QChar::ReplacementCharacter) + "b\n", TextFileForm::Utf16BE, false},
        Case{"utf16 paragraph separator", utf16(QString("a") + QChar(ushort(0x2029)) + "b", false, true),
             QString("a") + QChar(QChar::ReplacementCharacter) + "b", TextFileForm::Utf16LE, false}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string name = info.param.name;
        for (char &c : name) {
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// Lines the page adds get the most frequent break; a line keeps its own through edits around it,
// a run of carriage returns included.
TEST(TextFile, AddedLinesTakeTheMostFrequentBreakAndEachLineKeepsItsOwn)
{
    qrl_test::gui_application();
    const struct
    {
        const char *name;
        QByteArray bytes;
        QByteArray edited;  // after a line "n" is inserted after the first line
    } cases[] = {
        {"most crlf", "a\r\r\nb\r\nc\r\n", "a\r\r\nn\r\nb\r\nc\r\n"},
        {"most lf", "a\r\nb\nc\n", "a\r\nn\nb\nc\n"},
        {"utf16 most crlf", utf16("a\r\r\nb\r\n", true, false), utf16("a\r\r\nn\r\nb\r\n", true, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextFileForm form;
        QTextDocument document;
        document.setPlainText(decode_text_file(c.bytes, &form));
        mark_line_breaks(&document, form);
        QTextCursor cursor(document.firstBlock());
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText("\nn");
        EXPECT_EQ(encode_text_file(document_text(&document), document_form(&document, form)), c.edited);
    }
}

TEST(TextFile, TheLongestLineIsCountedInCharactersOfThePage)
{
    qrl_test::gui_application();
    EXPECT_EQ(longest_line(QString()), 0);
    EXPECT_EQ(longest_line(QString("ab\nabcd\n")), 4);
    EXPECT_EQ(longest_line(QString("abc")), 3);
    QTextDocument document;
    document.setPlainText("ab\nabcdef\nx");
    EXPECT_EQ(longest_line(&document), 6);
}

} // namespace
