// The settings text in memory against Qt's own INI reader and writer, which every other program
// that reads the settings uses: what Qt writes reads here as Qt reads it, what is written here
// Qt reads back as it was, and odd files (comments, bare words, quotes, continued lines, the
// same section twice) read alike on both sides.
#include "settings_text.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsTextTest : public ::testing::Test
{
protected:
    // A file name never used before in this process: Qt keeps what it read of a name as long as
    // the file's size and time look the same.
    QString freshName() { return dir.filePath(QStringLiteral("s%1.conf").arg(++files)); }

    // What Qt reads from `bytes`: every key with its value.
    QVariantMap qtReads(const QByteArray &bytes)
    {
        const QString name = freshName();
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QSettings settings(name, QSettings::IniFormat);
        QVariantMap values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // What Qt writes for these values.
    QByteArray qtWrites(const QVariantMap &values)
    {
        const QString name = freshName();
        {
            QSettings settings(name, QSettings::IniFormat);
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                settings.setValue(it.key(), it.value());
        }
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QVariantMap reads(const SettingsText &text)
    {
        QVariantMap values;
        for (const QString &key : text.keys())
            values.insert(key, text.value(key));
        return values;
    }

    QTemporaryDir dir;
    int files = 0;
};

std::string show(const QVariantMap &values)
{
    QString text;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        QString value;
        QDebug(&value) << it.value();
        text += it.key() + QStringLiteral(" = ") + value + QLatin1Char('\n');
    }
    return text.toStdString();
}

// Every kind of value and of key the program and other programs store, one key each.
QVariantMap sample_values()
{
    QVariantMap values;
    values.insert("prec", 9u);
    values.insert("count", -12);
    values.insert("big", 12345678901234LL);
    values.insert("ratio", 0.1);
    values.insert("on", true);
    values.insert("plain", QStringLiteral("Mono,9"));
    values.insert("wide", QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    values.insert("blanks", QStringLiteral("  lead and trail  "));
    values.insert("marks", QStringLiteral("a;b,c=d\"q\\ e"));
    values.insert("at", QStringLiteral("@Variant(not one)"));
    values.insert("nul", QStringLiteral("a") + QChar(0) + QStringLiteral("1"));
    values.insert("control", QStringLiteral("\x01" "2\x7f\t\n"));
    values.insert("empty", QString());
    values.insert("MainWindow/geometry", QByteArray("\x01\x00\xff)(\x80 geometry", 16));
    values.insert("list", QStringList{"a", "b c", ""});
    values.insert("no items", QStringList{});
    values.insert("typed items", QVariantList{1, "x", QByteArray("\x02", 1)});
    values.insert("one item", QVariantList{7});
    values.insert("at items", QStringList{"@x", "y"});
    values.insert("rect", QRect(1, -2, 3, 4));
    values.insert("size", QSize(640, 480));
    values.insert("point", QPoint(-5, 6));
    values.insert("when", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    values.insert("nothing", QVariant());
    values.insert("Sec/Sub/deep", 3);
    values.insert("General/x", 4);
    values.insert(QString::fromUtf8("key with space/\xc3\xa9\xe2\x82\xac"), 6);
    values.insert("#hash", 7);
    values.insert("%U0041", 8);
    values.insert("a.b-c_d", 9);
    return values;
}

TEST_F(SettingsTextTest, QtReadsWhatIsWrittenHereAndThisReadsWhatQtWrites)
{
    const QVariantMap values = sample_values();
    // Qt's own round trip is the reference: the types the INI form keeps, and those it turns
    // into text.
    const QVariantMap expected = qtReads(qtWrites(values));
    ASSERT_EQ(expected.size(), values.size()) << show(expected);

    SettingsText mine;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        mine.setValue(it.key(), it.value());
    EXPECT_EQ(qtReads(mine.bytes()), expected) << mine.bytes().toStdString();
    // Read back here, and from what Qt wrote.
    EXPECT_EQ(reads(SettingsText(mine.bytes())), expected) << show(reads(SettingsText(mine.bytes())));
    EXPECT_EQ(reads(SettingsText(qtWrites(values))), expected);
}

TEST_F(SettingsTextTest, OddFilesReadAsQtReadsThem)
{
    const QByteArray texts[] = {
        "# comment\n[General]\na=1\nbareword\n; semi\nb=2\n",
        "[Sec]\n  bare word  \nx=2\n[Other]\ny=1\n[Sec]\ny=3\n",
        "[General]\n#k=v\na=1 ; trailing\nb=\"x;y\"\nc=1 # hash\n",
        "[General]\nq=\"a\\\n  b\"\ncont=abc\\\ndef\n  k2 = v2  \nk3 = \" v3 \" x \n",
        "top=1\n[%General]\nx=2\n[general]\ny=3\n",
        "[General]\r\ncr=1\r\nlist = a , \"b, c\" ,d\r\nhex=\\x41\\x42z\\101\\n\r\n",
        "[General]\ndup=1\ndup=2\n%U00e9t%E9=1\na\\b=2\n",
        "[sec\\sub]\nk=1\n[with%20space]\nk=2\n[unclosed\nk=3\n",
        "[General]\nv=@Rect(1 2 3 4)\nw=@Size(5 6)\ns=@@literal\ni=@Invalid()\nb=@ByteArray(\\0\\x1\\xff)\n",
        "\xef\xbb\xbf[General]\nu=caf\xc3\xa9\nlatin=\xe9\n",
        "[General]\nlatin=caf\xe9\n",
        "",
        "\n\n   \n",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(reads(SettingsText(text)), qtReads(text)) << show(reads(SettingsText(text)));
    }
}

// What was read is written back with a change: every key Qt read stays, the change is in, and
// the lines that are no settings are gone (Qt's writer drops them too).
TEST_F(SettingsTextTest, AFileWithCommentsAndBareWordsCanBeWritten)
{
    const QByteArray text = "# written by hand\n[General]\nprec=12\nbareword\n[Console]\n; note\nfont=Mono,9\n";
    SettingsText settings(text);
    settings.setValue("prec", 9);
    settings.setValue("Console/size", QSize(80, 24));
    settings.remove("Missing");
    const QByteArray written = settings.bytes();
    EXPECT_FALSE(written.contains("#")) << written.toStdString();
    EXPECT_FALSE(written.contains("bareword"));
    QVariantMap expected = qtReads(text);
    expected.insert("prec", "9");
    expected.insert("Console/size", QSize(80, 24));
    EXPECT_EQ(qtReads(written), expected) << written.toStdString();
    // Keys keep their order; the new one comes after those of its section.
    EXPECT_EQ(settings.keys(), (QStringList{"prec", "Console/font", "Console/size"}));
}

TEST_F(SettingsTextTest, RemoveTakesAKeyAndItsGroup)
{
    SettingsText settings("[General]\nView=1\nViewer=2\n[View]\nc0=120\nc1=80\n[Other]\nk=1\n");
    settings.remove("View");
    EXPECT_EQ(settings.keys(), (QStringList{"Viewer", "Other/k"}));
    settings.remove(QString());
    EXPECT_TRUE(settings.keys().isEmpty());
    EXPECT_EQ(settings.bytes(), QByteArray());
}

} // namespace
