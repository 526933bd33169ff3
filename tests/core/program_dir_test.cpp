/*
 * Checks that the program directory path stays fixed once computed, that creating the directory
 * succeeds whether or not it exists, and that failure reaches the notifier. The tests work on the
 * real file system under a temporary home, so each creation test first clears what an earlier one
 * left.
 */
#include "constants.h"
#include "program_dir.h"
#include "support/recording_notifier.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class ProgramDirTest : public ::testing::Test {
protected:
    qrl_test::RecordingNotifier notifier;
};

TEST_F(ProgramDirTest, PathIsHomeAndApplicationNameAndIsCachedAcrossHomeChanges)
{
    const QString expected = qrl_test::temp_home() + "/Quadrel/";
    EXPECT_EQ(program_dir_path(), expected);
    const QByteArray oldHome = qgetenv("HOME");
    // The path was already computed above, so a changed HOME must not alter it.
    qputenv("HOME", "/nonexistent-home");
    EXPECT_EQ(program_dir_path(), expected);
    qputenv("HOME", oldHome);
}

TEST_F(ProgramDirTest, CreatesTheDirectoryOnceAndThenFindsIt)
{
    QDir(program_dir_path()).removeRecursively();
    EXPECT_TRUE(create_program_dir());
    EXPECT_TRUE(QDir(program_dir_path()).exists());
    EXPECT_TRUE(create_program_dir());
    EXPECT_TRUE(notifier.reports.isEmpty());
}

TEST_F(ProgramDirTest, FailureIsReportedAndReturnsFalse)
{
    // A plain file where the directory should be makes mkdir fail.
    QDir(program_dir_path()).removeRecursively();
    const QString path = program_dir_path();
    // Drops the trailing slash, so ".../Quadrel/" becomes ".../Quadrel", which can name a plain
    // file.
    QFile blocker(path.left(path.size() - 1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(create_program_dir());
    EXPECT_EQ(notifier.reports, QStringList{"critical: Can't create program directory"});
    // Left in place, the file would block later directory creation.
    blocker.remove();
}

TEST(Constants, SettingsNamesAndVersion)
{
    EXPECT_EQ(organizationName, "Veltrane");
    EXPECT_EQ(applicationName, "Quadrel");
    EXPECT_EQ(applicationVersion, "1.0.5");
    EXPECT_EQ(rcExtension, ".rc");
}

} // namespace
