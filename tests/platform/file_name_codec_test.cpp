// The locale codec that keeps every byte of a file name: valid UTF-8 converts as Qt's UTF-8
// codec converts it, whole or in pieces of a stream, and any other byte goes through and back.
#include "file_name_codec.h"

#include <QFile>
#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

TEST(FileNameCodec, EveryByteGoesThroughAndBackAndValidTextIsUnchanged)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    keep_every_file_name();
    const struct {
        QByteArray bytes;
        const char *shown; // UTF-8 of the shown name
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {"d\xe9.l", "d\xc3\xa9.l"},
        {"\xff\xfe", "\xc3\xbf\xc3\xbe"},
        {"cut \xc3", "cut \xc3\x83"},
        {"\xed\xa0\x80 surrogate", "\xc3\xad\xc2\xa0\xc2\x80 surrogate"},
        {"\xc0\xaf overlong", "\xc3\x80\xc2\xaf overlong"},
        {"\xf0\x9f\x98\x80\x80", "\xf0\x9f\x98\x80\xc2\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = QFile::decodeName(c.bytes);
        EXPECT_EQ(QFile::encodeName(name), c.bytes);
        EXPECT_EQ(shown_file_name(name), QString::fromUtf8(c.shown));
    }

    // A stream read in pieces that cut a sequence reads as the whole does.
    const QByteArray text = "a \xc3\xa9 b \xf0\x9f\x98\x80 c";
    for (int cut = 1; cut < text.size(); ++cut) {
        QTextCodec::ConverterState state;
        QTextCodec *codec = QTextCodec::codecForLocale();
        QString pieces = codec->toUnicode(text.constData(), cut, &state);
        pieces += codec->toUnicode(text.constData() + cut, text.size() - cut, &state);
        EXPECT_EQ(pieces, QString::fromUtf8(text)) << cut;
    }
}

} // namespace
