#include "desktop_host.h"
#include "download_job.h"
#include "fake_http_server.h"
#include "http_client.h"
#include "progress_dialog.h"
#include "test_archives.h"
#include "update_dialog.h"

#include "constants.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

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
    FakeHttpServer server([&](int, const QByteArray &request) {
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
        QTimer::singleShot(300, dialog.cancelButton(), &QPushButton::click);
        // The stalled answer would end in the receive time-out's failure; only the cancel ends
        // it without one.
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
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

} // namespace
