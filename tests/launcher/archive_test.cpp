#include "archive.h"
#include "file_ops.h"

#include "test_archives.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray sample_data()
{
    QByteArray data;
    for (int i = 0; i < 50000; ++i)
        data.append(char((i * 7919) % 251)).append("text ");
    return data;
}

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_of("", 0), 0u);
    // Continuing from a partial sum gives the sum of the whole.
    EXPECT_EQ(crc32_of("56789", 5, crc32_of("1234", 4)), 0xCBF43926u);
}

TEST(Crc32, OfFilesIncludingEmptyAndMissing)
{
    QTemporaryDir dir;
    const QByteArray data = sample_data();
    ASSERT_TRUE(write_file(dir.path() + "/big", data));
    ASSERT_TRUE(write_file(dir.path() + "/empty", QByteArray()));
    quint32 crc = 1;
    qint64 size = -1;
    ASSERT_TRUE(file_crc32(dir.path() + "/big", &crc, &size));
    EXPECT_EQ(crc, crc32_of(data.constData(), size_t(data.size())));
    EXPECT_EQ(size, data.size());
    ASSERT_TRUE(file_crc32(dir.path() + "/empty", &crc, &size));
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(file_crc32(dir.path() + "/missing", &crc, &size));
}

// The launcher streams archives and program files through the one reader: a pipe put at such a
// name is refused at once (a plain open and read would wait for its writer for good; this one
// holds it open with bytes in it and never ends them), and a file that begins with a zero byte is
// read like any other, since archives and programs are bytes of any kind.
TEST(LauncherReads, RefuseAPipeAndTakeAnyFirstByte)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    quint32 crc = 0;
    qint64 size = 0;
    EXPECT_FALSE(file_crc32(pipe, &crc, &size));
    EXPECT_FALSE(fileops::copy_file(pipe, dir.path() + "/copy"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/copy"));
    EXPECT_LT(unpack_lzma_file(pipe, dir.path() + "/unpacked", 3), 0);
    ::close(writer);

    const QByteArray zeroFirst("\0\x01\x02 bytes", 9);
    ASSERT_TRUE(write_file(dir.path() + "/zero", zeroFirst));
    ASSERT_TRUE(file_crc32(dir.path() + "/zero", &crc, &size));
    EXPECT_EQ(crc, crc32_of(zeroFirst.constData(), size_t(zeroFirst.size())));
    EXPECT_EQ(size, zeroFirst.size());
    ASSERT_TRUE(fileops::copy_file(dir.path() + "/zero", dir.path() + "/zero copy"));
    QFile copy(dir.path() + "/zero copy");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), zeroFirst);
}

TEST(Lzma, UnpacksWithAndWithoutEndMarker)
{
    QTemporaryDir dir;
    const QByteArray data = sample_data();
    for (const bool marker : {true, false}) {
        const QString archive = dir.path() + "/a.gz";
        const QString target = dir.path() + "/a.1";
        ASSERT_TRUE(write_file(archive, make_lzma_archive(data, marker)));
        EXPECT_EQ(unpack_lzma_file(archive, target, data.size()), data.size()) << marker;
        EXPECT_EQ(read_file(target), data) << marker;
    }
    const QString archive = dir.path() + "/e.gz";
    ASSERT_TRUE(write_file(archive, make_lzma_archive(QByteArray(), true)));
    EXPECT_EQ(unpack_lzma_file(archive, dir.path() + "/e.1", 0), 0);
    EXPECT_EQ(read_file(dir.path() + "/e.1"), QByteArray());
}

TEST(Lzma, ArchiveThatEndsEarlyKeepsWhatWasDecoded)
{
    QTemporaryDir dir;
    const QByteArray data = sample_data();
    const QByteArray archive = make_lzma_archive(data, false);
    ASSERT_TRUE(write_file(dir.path() + "/a.gz", archive.left(archive.size() / 2)));
    const qint64 got = unpack_lzma_file(dir.path() + "/a.gz", dir.path() + "/a.1", data.size());
    ASSERT_GT(got, 0);
    EXPECT_LT(got, data.size());
    EXPECT_EQ(read_file(dir.path() + "/a.1"), data.left(int(got)));
}

TEST(Lzma, CorruptOrGreedyArchivesFail)
{
    QTemporaryDir dir;
    const QByteArray data = sample_data();
    const QString target = dir.path() + "/t.1";

    QByteArray corrupt = make_lzma_archive(data, true);
    for (int i = 20; i < corrupt.size(); i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5a);
    ASSERT_TRUE(write_file(dir.path() + "/c.gz", corrupt));
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/c.gz", target, data.size()), -1);
    EXPECT_FALSE(QFile::exists(target));

    // Bad properties byte (lc/lp/pb above their range).
    QByteArray badProps = make_lzma_archive(data, true);
    badProps[0] = char(0xff);
    ASSERT_TRUE(write_file(dir.path() + "/p.gz", badProps));
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/p.gz", target, data.size()), -1);

    // The dictionary size comes from the archive: one that would take more memory than the
    // limit is refused before anything is allocated.
    QByteArray greedy = make_lzma_archive("abc", true);
    auto set_dictionary = [&greedy](quint32 size) {
        for (int i = 0; i < 4; ++i)
            greedy[1 + i] = char((size >> (8 * i)) & 0xff);
    };
    set_dictionary(1u << 30);
    ASSERT_TRUE(write_file(dir.path() + "/g.gz", greedy));
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/g.gz", target, 3), -1);
    set_dictionary(16u << 20);
    ASSERT_TRUE(write_file(dir.path() + "/g.gz", greedy));
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/g.gz", target, 3, 1u << 20), -1);
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/g.gz", target, 3), 3);
    EXPECT_EQ(read_file(target), "abc");

    ASSERT_TRUE(write_file(dir.path() + "/s.gz", "ab"));
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/s.gz", target, 3), -1);
    EXPECT_EQ(unpack_lzma_file(dir.path() + "/missing.gz", target, 3), -1);
}

} // namespace
