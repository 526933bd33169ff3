#include "desktop_host.h"
#include "folder_wait_dialog.h"
#include "download_job.h"
#include "fake_http_server.h"
#include "http_client.h"
#include "progress_dialog.h"
#include "test_archives.h"
#include "update_dialog.h"

#include "constants.h"
#include "settings_file.h"

#include "support/unprivileged.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

class DialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "dialogs_test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }
    static QApplication *app;
};
QApplication *DialogTest::app = nullptr;

TEST_F(DialogTest, UpdateDialogShowsTheOfferAndAnswers)
{
    UpdateOffer offer;
    offer.current = {1, 0, 5};
    offer.target = {1, 1, 0};
    offer.changelog = QStringLiteral("Line one\r\nLine two is long enough to scroll sideways\n");
    offer.downloadTotal = 1500000;

    UpdateDialog dialog(offer);
    EXPECT_EQ(dialog.windowTitle(), "Update Quadrel");
    EXPECT_EQ(dialog.headline()->text(), "A new version of Quadrel available");
    EXPECT_TRUE(dialog.headline()->font().bold());
    EXPECT_GT(dialog.headline()->font().pointSizeF(), dialog.sizeLabel()->font().pointSizeF());
    EXPECT_EQ(dialog.offerLabel()->text(),
              "A new version of Quadrel is available (1.1.0). Your version is 1.0.5. Would you "
              "like to update current version?");
    EXPECT_EQ(dialog.sizeLabel()->text(), "Need to get 1.43 MB.");
    EXPECT_EQ(dialog.changelog()->toPlainText(),
              "Line one\nLine two is long enough to scroll sideways\n");
    EXPECT_TRUE(dialog.changelog()->isReadOnly());
    EXPECT_EQ(dialog.changelog()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(dialog.updateButton()->isDefault());

    QTimer::singleShot(0, dialog.updateButton(), &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    QTimer::singleShot(0, dialog.cancelButton(), &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &dialog, &QDialog::close);  // the close box counts as Cancel
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(DialogTest, ProgressDialogFollowsTheDownloadThread)
{
    const QByteArray first(300000, 'a');
    const QByteArray second(5000, 'b');
    FakeHttpServer server([&](int, const QByteArray &request) {
        const QByteArray &body = FakeHttpServer::requestPath(request) == "/updates/a.gz" ? first : second;
        QList<QByteArray> chunks;
        for (int i = 0; i < body.size(); i += 50000)
            chunks << body.mid(i, 50000);
        return FakeHttpServer::chunked(chunks, 5);
    });
    HttpClient client("127.0.0.1", server.port());
    client.setPathPrefix(QStringLiteral("updates"));
    QList<FileEntry> queue;
    for (const char *path : {"a", "sub/b"}) {
        FileEntry entry;
        entry.path = path;
        entry.archSize = quint32(entry.path == "a" ? first.size() : second.size());
        queue << entry;
    }
    QTemporaryDir dir;
    const qint64 total = first.size() + second.size();
    DownloadJob job(&client, &queue, dir.path(), total, [](const QString &) {});

    ProgressDialog dialog(&job);
    EXPECT_EQ(dialog.windowTitle(), "Downloading...");
    EXPECT_EQ(dialog.progressText()->text(), "Downloading (0 KB/298 KB) ...");
    EXPECT_EQ(dialog.progressBar()->maximum(), total);
    QList<int> values;
    QObject::connect(dialog.progressBar(), &QProgressBar::valueChanged,
                     [&values](int v) { values << v; });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.progressBar()->value(), total);
    EXPECT_EQ(dialog.progressText()->text(), "Downloading (298 KB/298 KB) ...");
    EXPECT_GT(values.size(), 2);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(read_file(dir.path() + "/a.gz"), first);
    EXPECT_EQ(read_file(dir.path() + "/sub/b.gz"), second);
    EXPECT_EQ(queue[0].applyState, ARCHIVE_STATE);
    EXPECT_EQ(queue[1].applyState, ARCHIVE_STATE);
}

TEST_F(DialogTest, CancelStopsTheThreadAndFailuresEndTheDialog)
{
    FakeHttpServer::Reply stall;
    stall.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome";
    stall.stall = true;
    QList<QString> reports;
    // Cancel is clicked once the stalled download's request has arrived.
    std::atomic<QPushButton *> cancelOnRequest{nullptr};
    FakeHttpServer server([&](int, const QByteArray &request) {
        if (QPushButton *cancel = cancelOnRequest.load())
            QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
        return FakeHttpServer::requestPath(request) == "/missing.gz"
                   ? FakeHttpServer::status(404, "Not Found")
                   : stall;
    });
    QTemporaryDir dir;
    {
        HttpClient client("127.0.0.1", server.port());
        FileEntry entry;
        entry.path = "slow";
        entry.archSize = 1000;
        QList<FileEntry> queue{entry};
        DownloadJob job(&client, &queue, dir.path(), 1000, [](const QString &) {});
        ProgressDialog dialog(&job);
        cancelOnRequest = dialog.cancelButton();
        // The stalled answer would end in the receive time-out's failure; only the cancel ends
        // it without one.
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        cancelOnRequest = nullptr;
        EXPECT_TRUE(job.cancelled());
        EXPECT_TRUE(job.failure().isEmpty());
        EXPECT_EQ(queue[0].applyState, QUEUED_STATE);
        EXPECT_FALSE(QFile::exists(dir.path() + "/slow.gz"));
    }
    {
        HttpClient client("127.0.0.1", server.port());
        FileEntry entry;
        entry.path = "missing";
        QList<FileEntry> queue{entry};
        DownloadJob job(&client, &queue, dir.path(), 10,
                        [&reports](const QString &text) { reports << text; });
        ProgressDialog dialog(&job);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(job.failure(), "Can't download file: missing.gz");
        EXPECT_EQ(reports, QList<QString>{"File not found, status 404 \"missing.gz\""});
    }
}

TEST_F(DialogTest, ApplyProgressShowsUntilTheLastStep)
{
    DesktopHost host;
    EXPECT_EQ(host.applyProgressWindow(), nullptr);
    host.applyProgress(0, 30);
    QProgressDialog *window = host.applyProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Update Quadrel");
    EXPECT_EQ(window->labelText(), "Installing the update ...");
    EXPECT_EQ(window->maximum(), 30);
    EXPECT_EQ(window->value(), 0);
    EXPECT_EQ(window->findChild<QPushButton *>(), nullptr);  // nothing to cancel half-way
    host.applyProgress(29, 30);
    EXPECT_EQ(host.applyProgressWindow(), window);
    host.applyProgress(30, 30);
    EXPECT_EQ(host.applyProgressWindow(), nullptr);
}

// A wait that the test ends: retry() says the wait is over once `over` is set. The program is
// whole unless `whole` is cleared.
class ScriptedWait : public FolderWait
{
public:
    bool over = false;
    bool whole = true;
    QDateTime takeOver;
    QString holder = QStringLiteral("\"/p/update.lock\" (process 7)");
    int tries = 0;  // the window's
    bool retry() override
    {
        ++tries;
        return over;
    }
    QString blocker() const override { return holder; }
    bool mayStartNow() const override { return whole; }
    QDateTime takeOverAt() const override { return takeOver; }
};

// The waiting window says that it waits from the start, with Cancel; once its short wait is
// over it names what holds the update up and offers "Start now". It ends by itself when the
// wait is over, and Escape and the close box cancel, as Cancel does: a wait that goes on is
// never hidden.
TEST_F(DialogTest, WaitingWindowNamesTheBlockerAndEveryWayOutEndsTheWait)
{
    enum Way { OVER, START, CANCEL, ESCAPE, CLOSE };
    struct Case {
        const char *what;
        Way way;
        LauncherHost::WaitEnd end;
    } cases[] = {
        {"the lock comes free", OVER, LauncherHost::WAIT_OVER},
        {"Start now", START, LauncherHost::START_NOW},
        {"Cancel", CANCEL, LauncherHost::WAIT_CANCELLED},
        {"Escape", ESCAPE, LauncherHost::WAIT_CANCELLED},
        {"close box", CLOSE, LauncherHost::WAIT_CANCELLED},
    };
    for (const Case &c : cases) {
        ScriptedWait wait;
        FolderWaitDialog dialog(&wait, 10, 50);
        EXPECT_EQ(dialog.windowTitle(), "Update Quadrel") << c.what;
        EXPECT_EQ(dialog.text()->text(), "Waiting for another update of the program to end ...")
            << c.what;
        EXPECT_TRUE(dialog.startButton()->isHidden()) << c.what;
        QObject::connect(&dialog, &FolderWaitDialog::detailsShown, &dialog, [&] {
            EXPECT_TRUE(dialog.isVisible()) << c.what;
            EXPECT_EQ(dialog.text()->text(),
                      "Waiting for another update of the program to end ...\n\nThe update is "
                      "held up by \"/p/update.lock\" (process 7).\n\n\"Start now\" starts the "
                      "program without waiting for the update to end.")
                << c.what;
            EXPECT_TRUE(dialog.startButton()->isVisible()) << c.what;
            EXPECT_TRUE(dialog.cancelButton()->isVisible()) << c.what;
            switch (c.way) {
            case OVER:
                wait.over = true;
                break;
            case START:
                QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
                break;
            case CANCEL:
                QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
                break;
            case ESCAPE:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case CLOSE:
                dialog.close();
                break;
            }
        });
        EXPECT_EQ(dialog.run(), c.end) << c.what;
        EXPECT_FALSE(dialog.isVisible()) << c.what;
    }
}

// "Start now" is there only while the program is whole: while its files are being replaced the
// window says so, and when the lock is taken over if its holder doesn't go on. The button comes
// and goes with the program's state, looked at at every try. Every paragraph is seen whole at
// 1024 x 768 with the default style: the window grows to its text, a long name of the holder
// included.
TEST_F(DialogTest, WaitingWindowOffersStartNowOnlyForAWholeProgramAndShowsItsWholeText)
{
    const QDateTime at(QDate(2031, 5, 6), QTime(7, 8, 9));
    const QString longName = "\"/srv/" + QString("a-rather-long-folder-name/").repeated(6)
                             + "update.lock\" (process 123456 on host build-machine-"
                               "number-seventeen.example.org, since 2031-05-06 06:58:09)";
    struct Case {
        const char *what;
        bool whole;
        QDateTime takeOver;
        QString holder;
        QString last;  // the last paragraph
    } cases[] = {
        {"whole", true, at, "\"/p/update.lock\" (process 7)",
         "\"Start now\" starts the program without waiting for the update to end."},
        {"being replaced, taken over at a time", false, at, "\"/p/update.lock\" (process 7)",
         "The program's files are being replaced: it can be started once that update has ended, "
         "or once its lock is taken over at 2031-05-06 07:08:09 if it doesn't go on."},
        {"being replaced, freed by its process's end", false, QDateTime(),
         "\"/p/update.lock\" (process 7)",
         "The program's files are being replaced: it can be started once that update has ended."},
        {"whole, a long name", true, at, longName,
         "\"Start now\" starts the program without waiting for the update to end."},
        {"being replaced, a long name", false, at, longName,
         "The program's files are being replaced: it can be started once that update has ended, "
         "or once its lock is taken over at 2031-05-06 07:08:09 if it doesn't go on."},
    };
    for (const Case &c : cases) {
        ScriptedWait wait;
        wait.whole = c.whole;
        wait.takeOver = c.takeOver;
        wait.holder = c.holder;
        FolderWaitDialog dialog(&wait, 10, 50);
        bool shown = false;
        QObject::connect(&dialog, &FolderWaitDialog::detailsShown, &dialog, [&] {
            shown = true;
            EXPECT_EQ(dialog.text()->text(),
                      "Waiting for another update of the program to end ...\n\nThe update is "
                      "held up by " + c.holder + ".\n\n" + c.last)
                << c.what;
            EXPECT_EQ(dialog.startButton()->isVisible(), c.whole) << c.what;
            // Every line of the text is inside the window, and the window inside the screen.
            QLabel *label = dialog.text();
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << c.what;
            EXPECT_TRUE(dialog.rect().contains(label->geometry())) << c.what;
            EXPECT_LE(dialog.frameGeometry().width(), 1024) << c.what;
            EXPECT_LE(dialog.frameGeometry().height(), 768) << c.what;
            // The program's state changes: the button follows it at the next try.
            wait.whole = !c.whole;
        });
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &dialog, [&] {
            if (!shown)
                return;
            if (dialog.startButton()->isVisible() != c.whole) {
                wait.over = true;
                return;
            }
            // Not followed within a hundred tries of the window: the test ends.
            if (wait.tries > 100)
                dialog.reject();
        });
        ticks.start(10);
        EXPECT_EQ(dialog.run(), LauncherHost::WAIT_OVER) << c.what;
        EXPECT_TRUE(shown) << c.what;
    }
}

// The install's window can't be taken away while the files are replaced: Escape and the close
// box leave it up.
TEST_F(DialogTest, InstallWindowStaysUpWhileTheInstallGoesOn)
{
    DesktopHost host;
    host.applyProgress(0, 30);
    QProgressDialog *window = host.applyProgressWindow();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host.applyProgressWindow(), window);
    host.applyProgress(30, 30);
    EXPECT_EQ(host.applyProgressWindow(), nullptr);
}

TEST_F(DialogTest, DesktopHostUsesTheSettingsFileOfTheMainProgram)
{
    DesktopHost host;
    ASSERT_TRUE(host.setSetting(QStringLiteral("last_checked_version"), QStringLiteral("1.2.3")));
    EXPECT_TRUE(host.settingsExist());
    EXPECT_TRUE(host.settingsWritable());
    QSettings settings(organizationName, applicationName);
    EXPECT_EQ(settings.value("last_checked_version").toString(), "1.2.3");
    EXPECT_TRUE(settings.fileName().endsWith("/.config/Veltrane/Quadrel.conf"))
        << settings.fileName().toStdString();
    settings.setValue("updates_enabled", 0u);
    settings.sync();
    bool ok = false;
    EXPECT_EQ(host.setting(QStringLiteral("updates_enabled")).toUInt(&ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(host.setting(QStringLiteral("absent")).isValid());
}

// The gate before the check asks whether the settings can be read and would be kept when
// written: the file may be written by this user (a write-protected file is refused, as a plain
// write refuses it), or it can be made in its folder. Where they can be read but not written, the gate closes ("Can't create
// registry key"), and where it is open a declined offer's version is stored. Run as a user whom
// permissions stop.
TEST_F(DialogTest, SettingsGateAsksWhetherTheSettingsCanBeWritten)
{
    qrl_test::run_without_privileges([](const QString &) {
        DesktopHost host;
        const QString file = SettingsFile(organizationName, applicationName).fileName();
        const QString folder = QFileInfo(file).path();
        const QString config = QFileInfo(folder).path();
        struct Case {
            const char *what;
            int fileMode;     // -1: no file
            int folderMode;   // -1: no folder (made at the first write)
            int configMode;
            bool writable;
            bool writeChecked;  // whether the write's outcome is this writer's to tell
        } cases[] = {
            {"file and folder writable", 0644, 0755, 0755, true, true},
            {"read-only file in a read-only folder", 0444, 0555, 0755, false, true},
            {"no file, read-only folder", -1, 0555, 0755, false, true},
            {"no folder yet", -1, -1, 0755, true, true},
            {"no folder yet, read-only parent", -1, -1, 0555, false, true},
            {"a file that can't be read", 0000, 0755, 0755, false, true},
            {"read-only file in a writable folder", 0444, 0755, 0755, false, true},
            {"writable file in a read-only folder", 0666, 0555, 0755, true, false},
        };
        for (const Case &c : cases) {
            ::chmod(QFile::encodeName(config).constData(), 0755);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            QDir(folder).removeRecursively();
            if (c.folderMode >= 0) {
                ASSERT_TRUE(QDir().mkpath(folder)) << c.what;
                if (c.fileMode >= 0) {
                    ASSERT_TRUE(write_file(file, "[General]\nguid=0123\n")) << c.what;
                    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.fileMode)), 0);
                }
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.folderMode)), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), mode_t(c.configMode)), 0);
            EXPECT_EQ(host.settingsWritable(), c.writable) << c.what;
            if (c.fileMode > 0) {
                EXPECT_EQ(host.setting(QStringLiteral("guid")).toString(), "0123") << c.what;
            }
            if (c.writeChecked) {
                EXPECT_EQ(host.setSetting(QStringLiteral("last_checked_version"),
                                          QStringLiteral("1.2.3")),
                          c.writable)
                    << c.what;
                EXPECT_EQ(host.setting(QStringLiteral("last_checked_version")).toString(),
                          c.writable ? "1.2.3" : "")
                    << c.what;
            }
        }
        ::chmod(QFile::encodeName(config).constData(), 0755);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
}

} // namespace
