// Appending to a log file: records that can't be written whole (here a file-size limit stands in
// for a full disk, with SIGXFSZ ignored so the write fails instead of ending the process) leave
// the file exactly as it was, and the caller learns why the append failed.
#include "file_append.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The process may write files up to `bytes` long while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &_savedAction);
        getrlimit(RLIMIT_FSIZE, &_saved);
        struct rlimit limit = _saved;
        limit.rlim_cur = bytes;
        _set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        sigaction(SIGXFSZ, &_savedAction, nullptr);
    }
    bool isSet() const { return _set; }

private:
    struct rlimit _saved = {};
    struct sigaction _savedAction = {};
    bool _set = false;
};

TEST(AppendWhole, RecordsThatDoNotFitAreTakenBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("log.txt");
    const QByteArray old("kept\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old), old.size());
    }
    // Text in pieces of every size a text stream hands on, one of them larger than a file's
    // write buffer, as a page of a large matrix is.
    const QByteArray line(100, 'x');
    const auto write_page = [&line](QIODevice &device) {
        QTextStream stream(&device);
        for (int i = 0; i < 500; ++i)
            stream << QLatin1String(line) << '\n';
        stream << QLatin1String(QByteArray(40000, 'y'));
        stream.flush();
        return true;
    };
    const struct
    {
        rlim_t limit;  // the file's length limit, beyond its old length
    } limits[] = {{1}, {12000}, {50499}, {50500 + 39999}};
    for (const auto &c : limits) {
        SCOPED_TRACE(c.limit);
        AppendFailure failure = AppendFailure::None;
        bool appended;
        {
            FileSizeLimit full(rlim_t(old.size()) + c.limit);
            ASSERT_TRUE(full.isSet());
            appended = append_whole(path, write_page, &failure);
        }
        EXPECT_FALSE(appended);
        EXPECT_EQ(failure, AppendFailure::CantWrite);
        EXPECT_EQ(read_all(path), old);
    }

    AppendFailure failure = AppendFailure::CantWrite;
    EXPECT_TRUE(append_whole(path, write_page, &failure));
    EXPECT_EQ(failure, AppendFailure::None);
    EXPECT_EQ(read_all(path).size(), old.size() + 500 * 101 + 40000);

    int error = 0;
    EXPECT_FALSE(append_whole(dir.path(), write_page, &failure, &error));
    EXPECT_EQ(failure, AppendFailure::CantOpen);
    EXPECT_EQ(error, EISDIR);
}

// The file size limit that a new file's first records pass: the file made for them goes again.
// A close that fails (a volume that reports a failed write only then) is a failed append, with
// the system's error.
TEST(AppendWhole, AFileMadeForRecordsThatFailGoesAndAFailedCloseIsAFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("new.txt");
    const auto write_page = [](QIODevice &device) { return device.write(QByteArray(4096, 'z')) == 4096; };
    AppendFailure failure = AppendFailure::None;
    int error = 0;
    {
        FileSizeLimit full(100);
        ASSERT_TRUE(full.isSet());
        EXPECT_FALSE(append_whole(path, write_page, &failure, &error));
    }
    EXPECT_EQ(failure, AppendFailure::CantWrite);
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(QFile::exists(path));

    set_append_close_failure(EIO);
    EXPECT_FALSE(append_whole(path, write_page, &failure, &error));
    set_append_close_failure(0);
    EXPECT_EQ(failure, AppendFailure::CantWrite);
    EXPECT_EQ(error, EIO);
    EXPECT_TRUE(append_whole(path, write_page, &failure, &error));
    EXPECT_EQ(failure, AppendFailure::None);
    EXPECT_EQ(error, 0);
}

} // namespace
