// The settings file's text: a file that is no settings text is set aside under a name that says
// so (its bytes kept, the start-up message naming it) and a new one started, as a plain write
// would write it; no write makes a file larger than the reader takes; and a write in place cut
// off at any point leaves the old settings, the new ones, or a file that is set aside.
#include "file_errors.h"
#include "file_writer.h"
#include "settings_file.h"

#include "support/cut_saves.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList said;

void hear(const QString &text)
{
    said << text;
}

QByteArray bytes_of(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<none>");
}

void put_bytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// A session of the settings in `folder` (the configuration folder), told problems recorded.
void begin_session(const QString &folder)
{
    SettingsFile::resetSession();
    SettingsFile::setFolder(folder);
    SettingsFile::setProblemHandler(hear);
    said.clear();
}

void end_session()
{
    clear_file_writer_failure();
    SettingsFile::setFolder(QString());
    SettingsFile::setProblemHandler(nullptr);
    SettingsFile::resetSession();
}

class SettingsAside : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/Org"));
        begin_session(dir.path());
    }
    void TearDown() override { end_session(); }
    QString file() const { return dir.path() + "/Org/App.conf"; }
    QTemporaryDir dir;
};

// What is no settings text: bytes that no text holds (random bytes, zero bytes, a save in place
// that was cut off), UTF-16 (with its mark, and of letters past ASCII, which has no zero byte),
// and lines none of which is a section or a setting (a long line without a line break, comments
// alone). Each is set aside as "App.conf.bad" (".bad.1" when that is taken, which stays), the
// start-up message says why and names it, its settings are not used, and the file starts anew.
TEST_F(SettingsAside, AFileThatIsNoSettingsTextIsSetAsideAndNamed)
{
    QByteArray random;
    for (int i = 0; i < 1024; ++i)
        random += char((i * 167 + 13) & 0xff);
    const QString utf16Text = QStringLiteral("[General]\ntee_rc=40\n");
    QByteArray utf16("\xff\xfe");
    for (const QChar c : utf16Text)
        utf16 += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
    const struct Case {
        const char *name;
        QByteArray bytes;
        const char *why;
        bool badTaken;
    } cases[] = {
        {"random bytes", random, "no text holds", false},
        {"zero bytes", QByteArray(4096, '\0'), "begins with a zero byte", false},
        {"a save in place cut off", QByteArray(1, '\0') + "General]\ntee_rc=40\n", "begins with a zero byte", false},
        {"UTF-16 with its mark", utf16, "UTF-16", false},
        {"UTF-16 past ASCII", QByteArray("\xfe\xff\x4e\x2d\x65\x87"), "UTF-16", false},
        {"a long line without a line break", QByteArray(1 << 20, 'x'), "none of its lines", false},
        {"comments alone", "# written by hand\n# and kept\n", "none of its lines", false},
        {"an older one set aside", QByteArray(16, '\x01'), "no text holds", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin_session(dir.path());
        QFile::remove(file() + ".bad");
        QFile::remove(file() + ".bad.1");
        if (c.badTaken)
            put_bytes(file() + ".bad", "older");
        put_bytes(file(), c.bytes);
        const QString aside = file() + (c.badTaken ? ".bad.1" : ".bad");
        {
            SettingsFile settings("Org", "App");
            EXPECT_FALSE(settings.contains("tee_rc"));
            EXPECT_TRUE(settings.couldBeRead());
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.first().contains(file() + " is not settings text")) << said.first().toStdString();
            EXPECT_TRUE(said.first().contains(c.why)) << said.first().toStdString();
            EXPECT_TRUE(said.first().contains("set aside as " + aside)) << said.first().toStdString();
            settings.setValue("prec", 9);
            settings.sync();
            EXPECT_EQ(settings.status(), SettingsFile::NoError);
        }
        EXPECT_EQ(bytes_of(aside), c.bytes);
        if (c.badTaken) {
            EXPECT_EQ(bytes_of(file() + ".bad"), "older");
        }
        EXPECT_EQ(bytes_of(file()), "[General]\nprec=9\n");
        EXPECT_EQ(said.size(), 1) << said.join('\n').toStdString();
    }
}

// A file that became no settings text after it was read is set aside by the write that finds it,
// and the write goes through; lines that are no settings beside settings are read past as before
// (tests/platform/settings_file_test.cpp), never set aside.
TEST_F(SettingsAside, AFileFoundNoSettingsTextAtWriteTimeIsSetAside)
{
    put_bytes(file(), "[General]\nkept=1\n");
    SettingsFile settings("Org", "App");
    put_bytes(file(), QByteArray(64, '\0'));
    settings.setValue("prec", 9);
    settings.sync();
    EXPECT_EQ(settings.status(), SettingsFile::NoError);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains("set aside as " + file() + ".bad")) << said.first().toStdString();
    EXPECT_EQ(bytes_of(file() + ".bad"), QByteArray(64, '\0'));
    EXPECT_EQ(bytes_of(file()), "[General]\nprec=9\n");
}

// Setting aside writes the file as a plain write would: a file this user may not write, or one in
// a folder that takes no copy beside it, is not set aside, not used and not written in the
// session, and nothing is left beside it. For root in a child that gives up root.
TEST_F(SettingsAside, AFileThatCantBeSetAsideIsLeftAsItIs)
{
    qrl_test::run_without_privileges([](const QString &folder) {
        begin_session(folder);
        const QString org = folder + "/Org";
        const QString path = org + "/App.conf";
        const QByteArray junk(32, '\x02');
        for (const bool lockedFolder : {false, true}) {
            SCOPED_TRACE(lockedFolder ? "a folder that takes no new file" : "a file this user may not write");
            begin_session(folder);
            ASSERT_TRUE(QDir().mkpath(org));
            ::chmod(QFile::encodeName(org).constData(), 0755);
            QFile::remove(path);
            put_bytes(path, junk);
            ASSERT_EQ(::chmod(QFile::encodeName(lockedFolder ? org : path).constData(), lockedFolder ? 0555 : 0444), 0);
            {
                SettingsFile settings("Org", "App");
                EXPECT_FALSE(settings.couldBeRead());
                settings.setValue("prec", 9);
                settings.sync();
                EXPECT_NE(settings.status(), SettingsFile::NoError);
            }
            ASSERT_GE(said.size(), 1);
            EXPECT_TRUE(said.first().contains("could not be set aside (" + system_error_text(EACCES)))
                << said.first().toStdString();
            EXPECT_EQ(bytes_of(path), junk);
            ::chmod(QFile::encodeName(org).constData(), 0755);
            EXPECT_EQ(QDir(org).entryList(QDir::Files | QDir::Hidden), QStringList("App.conf"));
            ::chmod(QFile::encodeName(path).constData(), 0644);
        }
        end_session();
    });
}

// A settings file just under its limit is read; a write that would take it past the limit is
// refused with why (the file kept, and read again by the next start), and the size of a file
// just past the limit is said in bytes, never as the limit itself ("16.0 MiB").
TEST_F(SettingsAside, NoWriteMakesAFileTheReaderRefuses)
{
    const qint64 limit = 16 * 1024 * 1024;
    const QByteArray head = "[General]\ntee_rc=40\nlong=";
    const QByteArray full = head + QByteArray(int(limit - 1 - head.size() - 1), 'v') + '\n';
    ASSERT_EQ(full.size(), limit - 1);
    put_bytes(file(), full);
    {
        SettingsFile settings("Org", "App");
        EXPECT_EQ(settings.value("tee_rc").toInt(), 40);
        settings.setValue("prec", 9);
        settings.sync();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains("the settings would take 16777222 bytes, and a settings file is smaller than 16 "
                                      "MiB"))
        << said.first().left(300).toStdString();
    EXPECT_TRUE(said.first().contains("the file is as it was")) << said.first().left(300).toStdString();
    // As it was, and so read again by the next start, as above.
    EXPECT_EQ(QFileInfo(file()).size(), limit - 1);

    put_bytes(file(), full + "prec=9\n");
    begin_session(dir.path());
    EXPECT_FALSE(SettingsFile("Org", "App").couldBeRead());
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains("it is 16777222 bytes, and a settings file is smaller than 16 MiB"))
        << said.first().toStdString();
}

// The settings written in place (a folder that takes no new file, and one that refuses the rename,
// through the writer's seam here) and cut off at every point: the next start reads the old
// settings, or the new ones, or refuses a file that begins with the zero byte: it sets it aside
// and starts anew where no whole copy of the new settings stands beside it, and otherwise leaves
// it, and the copy, as they are, uses neither and says how to take the copy back; never settings
// of both.
TEST_F(SettingsAside, AWriteInPlaceCutOffAnywhereReadsOldNewOrIsRefused)
{
    const std::unique_ptr<QTemporaryDir> folder = qrl_test::folder_for_many_saves();
    const QString path = folder->path() + "/Org/App.conf";
    ASSERT_TRUE(QDir().mkpath(folder->path() + "/Org"));
    QByteArray old = "[General]\nprec=12\n[Console]\n";
    for (int i = 0; i < 40; ++i)
        old += "old" + QByteArray::number(i) + "=" + QByteArray(20, 'o') + "\n";
    for (const bool throughCopy : {false, true}) {
        SCOPED_TRACE(throughCopy ? "through a whole copy" : "from memory");
        const auto prepare = [&] {
            clear_file_writer_failure();
            begin_session(folder->path());
            QFile::remove(path + ".bad");
            for (const QString &name : qrl_test::left_beside(path))
                QFile::remove(folder->path() + "/Org/" + name);
            put_bytes(path, old);
            if (throughCopy)
                set_file_writer_failure(WriterCall::Rename, EPERM);
            else
                set_file_writer_failure(WriterCall::Unnamed, EACCES);
        };
        const auto save = [] {
            SettingsFile settings("Org", "App");
            settings.setValue("prec", 9);
            settings.remove("Console");
            settings.setValue("Console/new", QString(40, QLatin1Char('n')));
            settings.sync();
            return settings.status() == SettingsFile::NoError;
        };
        int refused = 0;
        qrl_test::for_every_cut(8, prepare, save, [&] {
            clear_file_writer_failure();
            begin_session(folder->path());
            const QByteArray cut = bytes_of(path);
            const QString copy = whole_copy_beside(path);
            const QByteArray copied = copy.isEmpty() ? QByteArray() : bytes_of(copy);
            const SettingsFile settings("Org", "App");
            const int prec = settings.value("prec").toInt();
            int oldKeys = 0;
            for (int i = 0; i < 40; ++i)
                oldKeys += settings.contains("Console/old" + QString::number(i)) ? 1 : 0;
            const bool newKey = settings.contains("Console/new");
            if (said.isEmpty()) {
                EXPECT_TRUE((prec == 12 && oldKeys == 40 && !newKey) || (prec == 9 && oldKeys == 0 && newKey))
                    << "prec " << prec << ", old keys " << oldKeys << ", new key " << newKey;
                return;
            }
            ++refused;
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.first().contains("begins with a zero byte")) << said.first().toStdString();
            EXPECT_FALSE(settings.contains("prec"));
            if (copy.isEmpty()) {
                EXPECT_FALSE(throughCopy) << "no whole copy beside a file that is refused";
                EXPECT_TRUE(said.first().contains("set aside")) << said.first().toStdString();
                return;
            }
            EXPECT_TRUE(said.first().contains(QStringLiteral("\"%1\": rename it to \"App.conf\"").arg(copy)))
                << said.first().toStdString();
            EXPECT_FALSE(said.first().contains("set aside")) << said.first().toStdString();
            EXPECT_EQ(bytes_of(path), cut) << "the file was changed";
            EXPECT_EQ(bytes_of(copy), copied) << "the whole copy was changed";
            EXPECT_TRUE(copied.contains("prec=9")) << "the copy holds no whole new settings";
        });
        EXPECT_GT(refused, 0);
    }
    end_session();
}

// A write in place that fails after the file began to change says what the file now holds,
// never that the file is as it was; one that fails before says that it is.
TEST_F(SettingsAside, AFailedWriteInPlaceSaysWhatTheFileHolds)
{
    const struct {
        WriterCall call;
        int skip;
        const char *said;
    } rows[] = {
        {WriterCall::Truncate, 0, "part of the new contents and part of the old"},
        {WriterCall::Sync, 2, "holds the new contents, but they may not be kept"},
        {WriterCall::Sync, 0, "the file is as it was"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.said);
        begin_session(dir.path());
        put_bytes(file(), "[General]\nkept=1\n");
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9);
        set_file_writer_failure(WriterCall::Unnamed, EACCES);
        set_file_writer_failure(row.call, EIO, 0, row.skip);
        settings.sync();
        clear_file_writer_failure();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.first().contains(row.said)) << said.first().toStdString();
        EXPECT_EQ(said.first().contains("the file is as it was"), QByteArray(row.said) == "the file is as it was")
            << said.first().toStdString();
    }
}

} // namespace
