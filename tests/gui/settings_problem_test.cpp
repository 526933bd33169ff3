// A settings write that fails (here a full disk, through the writer's seam) is shown in the
// window, once in the session: the first failure opens a box naming the file and the cause,
// later ones don't, whichever thread wrote the settings.
#include "gui_test_support.h"

#include "main_window.h"

#include "file_errors.h"
#include "file_writer.h"
#include "settings_file.h"

#include "support/hang_guard.h"

#include <QCoreApplication>

#include <cerrno>

using namespace qrl_test;

namespace {

class SettingsProblemTest : public WindowTest
{
protected:
    void TearDown() override
    {
        clear_file_writer_failure();
        WindowTest::TearDown();
    }

    // Every box a settings failure queued before now has been opened once this returns.
    void serveQueuedCalls()
    {
        bool served = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&served] { served = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(wait_for([&served] { return served; }));
    }
};

TEST_F(SettingsProblemTest, AFailedSettingsWriteIsShownOncePerSession)
{
    openWindow();
    SettingsFile::resetSession();
    const QString file = SettingsFile::userFileName("Veltrane", "Quadrel");
    set_file_writer_failure(WriterCall::Write, ENOSPC, 0);
    // The precision is written at once, by the worker.
    enter("format(9)");
    ASSERT_TRUE(wait_for([this] { return !scripted->criticalTexts().isEmpty(); }));
    const QStringList shown = scripted->criticalTexts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(file)) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(system_error_text(ENOSPC))) << shown.first().toStdString();

    // Another failure of the session, for another cause (so that it is told again): no second
    // box.
    set_file_writer_failure(WriterCall::Write, EIO, 0);
    enter("set_tee_cc(20)");
    serveQueuedCalls();
    EXPECT_EQ(scripted->criticalTexts(), shown);
    clear_file_writer_failure();
    SettingsFile::resetSession();
}

} // namespace
