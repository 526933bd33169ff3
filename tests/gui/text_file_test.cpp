// The bytes of a file as the text of its page and back: every file the editor can write back
// comes back byte for byte when its text was not edited; UTF-16 in either byte order, with or
// without its mark, stays UTF-16; a line break is a line feed with every carriage return before
// it; and UTF-16 that its text can't give back is said to be so (its page opens read-only).
#include "gui_test_support.h"
#include "page_text.h"
#include "text_file.h"
#include "text_store.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>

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
    TextStore text;
    decode_text_file(c.bytes, &text, &form);
    EXPECT_EQ(text.text(), c.text);
    EXPECT_EQ(form.encoding, c.encoding);
    EXPECT_EQ(form.notWritable.isEmpty(), c.writable) << form.notWritable.toStdString();
    // Read in blocks of every small size (a sequence, a run of carriage returns, a code unit cut
    // anywhere): the same text and form.
    for (const int blockSize : {1, 2, 3, 5}) {
        TextFileForm blockForm;
        TextStore blockText;
        decode_text_file(c.bytes, &blockText, &blockForm, blockSize);
        EXPECT_EQ(blockText.text(), c.text) << blockSize;
        EXPECT_EQ(blockText.marks(), text.marks()) << blockSize;
        EXPECT_EQ(blockForm.encoding, form.encoding) << blockSize;
        EXPECT_EQ(blockForm.crlf, form.crlf) << blockSize;
        EXPECT_EQ(blockForm.notWritable, form.notWritable) << blockSize;
    }
    if (!c.writable)
        return;
    EXPECT_EQ(encode_text_file(text, form), c.bytes);
    EXPECT_EQ(encoded_size(text, form), c.bytes.size());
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
        TextStore read;
        decode_text_file(c.bytes, &read, &form);
        PageText page;
        page.load(read, form);
        page.replace(page.text().lineLength(0), 0, "\nn", PageText::EditKind::Typing, {});
        EXPECT_EQ(encode_text_file(page.text(), page.form()), c.edited);
    }
}

// Bytes of every kind a text file may hold (letters, line feeds and runs of carriage returns,
// UTF-8 of one to four bytes, cut and overlong sequences, bytes of no character, NUL, the
// characters the toolkit takes for breaks), generated at random, in pieces large enough to fill
// many chunks: read and written again unedited, every file the page can write comes back byte
// for byte, in UTF-8 with or without a mark and in UTF-16 of either order.
TEST(TextFile, GeneratedFilesComeBackByteForByte)
{
    qrl_test::gui_application();
    const QByteArray pieces[] = {"a",   "x = 1;", "\n",         "\r\n",         "\r",        "\r\r\n",
                                 "\t", " ",      "\xc3\xa9",    "\xe2\x82\xac",  "\xf0\x9f\x98\x80", "\xe9",
                                 "\x80", "\xc3",   "\xc0\xaf",    "\xed\xa0\x80", "\xe2\x80\xa9", "\xef\xb7\x90",
                                 QByteArray(1, '\0'), "\xef\xbb\xbf", "\xff\xfe", QByteArray(300, 'l')};
    std::mt19937 random(71);
    int utf8 = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes;
        const int size = round % 4 == 0 ? 40000 : int(random() % 600);
        if (round % 5 == 1)
            bytes = "\xef\xbb\xbf";
        while (bytes.size() < size)
            bytes += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        TextFileForm form;
        TextStore text;
        decode_text_file(bytes, &text, &form, 1 + int(random() % 700));
        // NUL bytes among letters may read as UTF-16, which comes back too where it can.
        utf8 += form.encoding == TextFileForm::Utf8;
        if (form.notWritable.isEmpty()) {
            ASSERT_EQ(encode_text_file(text, form), bytes);
            ASSERT_EQ(encoded_size(text, form), bytes.size());
        }

        // The same text's characters as UTF-16 (a carriage return that ends no line stays one).
        QString characters = QString::fromUtf8(bytes.replace("\xef\xbb\xbf", "").replace('\0', ' '));
        characters.remove(QChar(QChar::ReplacementCharacter)).remove(QChar(0x2029)).remove(QChar(0xFDD0));
        for (const bool bigEndian : {false, true}) {
            const QByteArray units = utf16(characters, bigEndian, true);
            decode_text_file(units, &text, &form);
            ASSERT_EQ(form.encoding, bigEndian ? TextFileForm::Utf16BE : TextFileForm::Utf16LE);
            ASSERT_TRUE(form.notWritable.isEmpty()) << form.notWritable.toStdString();
            ASSERT_EQ(encode_text_file(text, form), units);
        }
    }
    EXPECT_GT(utf8, 30);
}

} // namespace
