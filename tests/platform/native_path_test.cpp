// File names as bytes: the text form that gives them back, and folders found, listed and
// resolved by names that Qt's own file classes cannot reach.
#include "native_path.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray bytes(const char *text, int size)
{
    return QByteArray(text, size);
}

TEST(NativePath, TextGivesTheBytesBack)
{
    struct Case
    {
        const char *what;
        QByteArray name;
        bool valid; // the locale's encoding (UTF-8 here) takes it and gives it back unchanged
    };
    const Case cases[] = {
        {"ASCII", "/usr/lib", true},
        {"UTF-8, two bytes", "/d\xc3\xa9", true},
        {"UTF-8, four bytes", "/\xf0\x9f\x98\x80", true},
        {"a Latin-1 byte", "/d\xe9", false},
        {"a Latin-1 byte before UTF-8", "/\xe9\xc3\xa9x", false},
        {"a sequence cut short", "/a\xc3", false},
        {"an encoded surrogate", "/\xed\xa0\x80", false},
        {"an overlong slash", "/\xc0\xaf", false},
        {"a NUL byte", bytes("/a\0b", 4), false},
    };
    for (const Case &c : cases) {
        const QString text = native_path_text(c.name);
        EXPECT_EQ(native_path_bytes(text), c.name) << c.what;
        EXPECT_FALSE(text.contains(QChar(0xfffd))) << c.what;
        if (c.valid) {
            EXPECT_EQ(text, QFile::decodeName(c.name)) << c.what;
        }
    }
    // The valid parts of a name that is not valid read as their characters.
    EXPECT_TRUE(native_path_text("/\xe9\xc3\xa9x").endsWith(QStringLiteral("\u00e9x")));
    // Text that did not come from bytes is the locale's encoding.
    const QString typed = QStringLiteral("/caf\u00e9/\U0001F600");
    EXPECT_EQ(native_path_bytes(typed), QFile::encodeName(typed));
}

class NativeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        base = QFile::encodeName(QFileInfo(temp.path()).canonicalFilePath());
        latin = base + "/d\xe9";
        ASSERT_EQ(::mkdir(latin.constData(), 0700), 0);
        ASSERT_EQ(::mkdir((base + "/sub").constData(), 0700), 0);
        for (const QByteArray &file : {latin + "/f.l", latin + "/.hidden", base + "/plain.txt"}) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ASSERT_EQ(::symlink(latin.constData(), (base + "/link").constData()), 0);
        ASSERT_EQ(::symlink((base + "/gone").constData(), (base + "/broken").constData()), 0);
    }
    // Qt cannot remove what it cannot name.
    void TearDown() override
    {
        for (const char *file : {"/f.l", "/.hidden"})
            ::unlink((latin + file).constData());
        ::rmdir(latin.constData());
    }

    static QList<QByteArray> sorted(QList<QByteArray> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

    QTemporaryDir temp;
    QByteArray base;
    QByteArray latin;
};

TEST_F(NativeFolderTest, FindsListsAndResolvesByTheBytes)
{
    EXPECT_EQ(native_entry(latin), NativeEntry::Directory);
    EXPECT_EQ(native_entry(base + "/link"), NativeEntry::Directory);
    EXPECT_EQ(native_entry(latin + "/f.l"), NativeEntry::File);
    EXPECT_EQ(native_entry(base + "/broken"), NativeEntry::Missing);
    EXPECT_EQ(native_entry(base + "/d\xc3\xa9"), NativeEntry::Missing) << "the UTF-8 name is another name";
    EXPECT_EQ(native_entry("/dev/null"), NativeEntry::Other);
    EXPECT_TRUE(native_readable(latin));

    EXPECT_EQ(sorted(native_directory_entries(base, NativeEntry::Directory)),
              QList<QByteArray>({"d\xe9", "link", "sub"}));
    EXPECT_EQ(native_directory_entries(base, NativeEntry::File), QList<QByteArray>({"plain.txt"}));
    EXPECT_EQ(sorted(native_directory_entries(latin, NativeEntry::File)), QList<QByteArray>({".hidden", "f.l"}));
    EXPECT_TRUE(native_directory_entries(base + "/plain.txt", NativeEntry::File).isEmpty());

    EXPECT_EQ(native_canonical_path(base + "/link"), latin);
    EXPECT_EQ(native_canonical_path(base + "/sub/../d\xe9/./f.l"), latin + "/f.l");
    EXPECT_TRUE(native_canonical_path(base + "/broken").isEmpty());

    // The time as Qt tells it for a name that it can reach.
    EXPECT_EQ(native_modified(base + "/plain.txt"), QFileInfo(QFile::decodeName(base + "/plain.txt")).lastModified());
    EXPECT_TRUE(native_modified(latin + "/f.l").isValid());
    EXPECT_FALSE(native_modified(base + "/gone").isValid());

    EXPECT_EQ(native_child_path("/", "x"), QByteArray("/x"));
    EXPECT_EQ(native_child_path(latin, "f.l"), latin + "/f.l");
}

// A NUL byte ends a name for the system: such a name leads nowhere, even where the bytes before
// it name an entry.
TEST_F(NativeFolderTest, ANameWithANulByteLeadsNowhere)
{
    const QByteArray cut = latin + QByteArray(1, '\0') + "more";
    EXPECT_EQ(native_entry(cut), NativeEntry::Missing);
    EXPECT_FALSE(native_readable(cut));
    EXPECT_TRUE(native_canonical_path(cut).isEmpty());
    EXPECT_FALSE(native_modified(cut).isValid());
    EXPECT_TRUE(native_directory_entries(cut, NativeEntry::File).isEmpty());
}

} // namespace
