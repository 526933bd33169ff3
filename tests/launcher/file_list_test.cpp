/*
 * Checks the readers of the files list and the deleted list, the rules for relative paths, and the
 * scan of a program directory, using real temporary folders. List text becomes FileEntry values,
 * the scan fills a map keyed by relative path, and compare_file_lists then sets a state in the
 * entries from that map. The last test therefore scans and parses first and compares after.
 */
#include "file_list.h"

#include "archive.h"
#include "test_archives.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FilesList, ParsesLinesInOrder)
{
    QList<FileEntry> entries;
    // The third line shows what a number may look like: a leading blank and a plus sign are
    // accepted, so " 7" reads as 7. The last line counts although no newline ends it.
    ASSERT_TRUE(parse_files_list("qrl;100;3;50;4\nlib\\a.so;0;0;0;0\nsub/b.txt; 7;+8;9;10", &entries));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, "qrl");
    EXPECT_EQ(entries[0].size, 100u);
    EXPECT_EQ(entries[0].crc32, 3u);
    EXPECT_EQ(entries[0].archSize, 50u);
    EXPECT_EQ(entries[0].archCrc32, 4u);
    EXPECT_EQ(entries[1].path, "lib/a.so");
    EXPECT_EQ(entries[2].path, "sub/b.txt");
    EXPECT_EQ(entries[2].size, 7u);
    EXPECT_EQ(entries[2].crc32, 8u);
    EXPECT_EQ(entries[0].archivePath(), "qrl.gz");
    EXPECT_EQ(entries[0].newPath(), "qrl.1");
    EXPECT_EQ(entries[0].savedPath(), "qrl.2");

    // The list still holds three entries here, so a size of 1 proves that parsing replaces them
    // instead of appending.
    ASSERT_TRUE(parse_files_list("a;1;2;3;4\n", &entries));
    EXPECT_EQ(entries.size(), 1);
    ASSERT_TRUE(parse_files_list("", &entries));
    EXPECT_TRUE(entries.isEmpty());
}

TEST(FilesList, NumbersReadAsUnsigned32BitSaturating)
{
    QList<FileEntry> entries;
    // 4294967296 is 2^32 and would wrap to 0; it stops at the largest value instead. The -1 gives
    // that value too.
    ASSERT_TRUE(parse_files_list("a;4294967295;99999999999;-1;4294967296", &entries));
    EXPECT_EQ(entries[0].size, 0xFFFFFFFFu);
    EXPECT_EQ(entries[0].crc32, 0xFFFFFFFFu);
    EXPECT_EQ(entries[0].archSize, 0xFFFFFFFFu);
    EXPECT_EQ(entries[0].archCrc32, 0xFFFFFFFFu);
}

TEST(FilesList, AnyFaultRejectsTheWholeList)
{
    // A good line precedes each bad one, so an empty result proves that entries already read are
    // dropped as well.
    const QByteArray good = "ok;1;2;3;4\n";
    const QByteArray bad[] = {
        "a;1;2;3",                            // four fields
        "a;1;2;3;4;5",                        // six fields
        ";1;2;3;4",                           // empty path
        QByteArray(260, 'p') + ";1;2;3;4",    // path of 260 characters
        "a;123456789012;2;3;4",               // 12 digits
        "a;1;2;3;4\r",                        // carriage return in a number
        "a;1x;2;3;4",
        "a;;2;3;4",
        "a; ;2;3;4",
        "a;1;2;3;4\n\nb;1;2;3;4",             // empty line
        "../x;1;2;3;4",                       // leaves the program directory
        "/etc/passwd;1;2;3;4",
        "a\\..\\..\\x;1;2;3;4",
        "\\x;1;2;3;4",
        "a/./b;1;2;3;4",
        QByteArray("qrl\0.txt;1;2;3;4", 16),  // a NUL would cut the name to "qrl"
        "a\r;1;2;3;4",                        // carriage return in the path
        "a\tb;1;2;3;4",
    };
    for (const QByteArray &line : bad) {
        QList<FileEntry> entries;
        EXPECT_FALSE(parse_files_list(good + line, &entries)) << line.constData();
        EXPECT_TRUE(entries.isEmpty());
    }
    // The longest forms still accepted: 259 characters of path and 11 digits, one below the
    // refused 260 and 12.
    QList<FileEntry> entries;
    EXPECT_TRUE(parse_files_list(good + QByteArray(259, 'p') + ";1;2;3;12345678901", &entries));
}

TEST(DeletedList, OnlyFinishedLinesCount)
{
    EXPECT_EQ(parse_deleted_list("a\nsub\\b\nlast"), (QStringList{"a", "sub/b"}));
    EXPECT_EQ(parse_deleted_list("a\n"), QStringList{"a"});
    // A NUL stays in the path, so that the path is refused rather than cut short.
    EXPECT_EQ(parse_deleted_list(QByteArray("qrl\0.txt\n", 9)),
              QStringList{QString::fromUtf8("qrl\0.txt", 8)});
    EXPECT_TRUE(parse_deleted_list("only").isEmpty());
    EXPECT_TRUE(parse_deleted_list("").isEmpty());
}

TEST(SafePaths, StayInsideTheProgramDirectory)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    // The link lies inside the directory but its target doesn't, so checking the text of
    // "escape/file" alone would accept it. Folders that don't exist yet are fine.
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + "/escape"));
    EXPECT_TRUE(stays_inside(dir.path(), "new/deep/file"));
    EXPECT_TRUE(stays_inside(dir.path(), "real/file"));
    EXPECT_FALSE(stays_inside(dir.path(), "escape/file"));
    EXPECT_FALSE(stays_inside(dir.path(), "escape"));
    EXPECT_EQ(safe_relative_path("a\\b"), "a/b");
    EXPECT_EQ(safe_relative_path("a..b/c"), "a..b/c");
    EXPECT_EQ(safe_relative_path("a//b"), QString());
    EXPECT_EQ(safe_relative_path(QString::fromUtf8("qrl\0.txt", 8)), QString());
    EXPECT_EQ(safe_relative_path("old.txt\r"), QString());
}

TEST(Scan, ListsRegularFilesAndComparesThem)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(write_file(dir.path() + "/qrl", "program"));
    ASSERT_TRUE(write_file(dir.path() + "/lib/a.so", "library"));
    ASSERT_TRUE(write_file(dir.path() + "/.hidden", ""));
    ASSERT_TRUE(write_file(outside.path() + "/secret", "s"));
    // Neither link may be listed: linkdir would bring in a file from outside, linkfile a second
    // name for qrl.
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + "/linkdir"));
    ASSERT_TRUE(QFile::link(dir.path() + "/qrl", dir.path() + "/linkfile"));

    LocalFileMap files;
    ASSERT_TRUE(scan_program_directory(dir.path(), &files));
    EXPECT_EQ(files.size(), 3);
    ASSERT_TRUE(files.contains("lib/a.so"));
    EXPECT_EQ(files["lib/a.so"].size, 7);
    EXPECT_EQ(files["lib/a.so"].crc32, crc32_of("library", 7));
    EXPECT_TRUE(files.contains(".hidden"));
    EXPECT_FALSE(files.contains("linkfile"));
    EXPECT_FALSE(files.contains("linkdir/secret"));

    QList<FileEntry> entries;
    // One line per outcome: qrl agrees in size and CRC, lib/a.so has the right size but another
    // CRC, new isn't on disk, and QRL has qrl's contents under a name the map lacks.
    const QByteArray list = "qrl;7;" + QByteArray::number(crc32_of("program", 7))
                            + ";1;1\nlib/a.so;7;5;1;1\nnew;1;1;1;1\nQRL;7;"
                            + QByteArray::number(crc32_of("program", 7)) + ";1;1\n";
    ASSERT_TRUE(parse_files_list(list, &entries));
    compare_file_lists(&entries, files);
    EXPECT_EQ(entries[0].compareState, SAME_FILE);
    EXPECT_EQ(entries[1].compareState, CHANGED_FILE);
    EXPECT_EQ(entries[2].compareState, NEW_FILE);
    EXPECT_EQ(entries[3].compareState, NEW_FILE);  // case matters

    // A missing directory is a failure, not an empty result, which would make each listed file
    // look new.
    EXPECT_FALSE(scan_program_directory(dir.path() + "/none", &files));
}

} // namespace
