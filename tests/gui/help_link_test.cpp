// The version query and the Help menu's product web page.
#include "support/user_settings.h"
#include "gui_test_support.h"

#include "main_window.h"
#include "version_query.h"

#include "constants.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

using namespace qrl_test;

namespace {

// The first query after clearing the settings makes the guid and stores it; the test then takes
// the query string apart and compares each value but tz and os.
TEST(VersionQuery, CarriesTheInstallationAndItsSystemEncoded)
{
    gui_application();
    qrl_test::clear_user_settings();
    // Braces and hyphens go, which leaves the 32 hex digits that the pattern below expects.
    EXPECT_EQ(uuid_plain_text(QUuid("{12345678-9abc-def0-1234-56789abcdef0}")), "123456789abcdef0123456789abcdef0");

    const QString first = version_query(3);
    const QString guid = qrl_test::user_settings().value("guid").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(guid).hasMatch()) << guid.toStdString();
    EXPECT_FALSE(first.contains(' '));
    ASSERT_TRUE(first.startsWith("/version_checker.php?")) << first.toStdString();
    const QUrlQuery query(first.mid(first.indexOf('?') + 1));
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys << item.first;
    EXPECT_EQ(keys, QStringList({"guid", "action", "version", "tz", "os"}));
    EXPECT_EQ(query.queryItemValue("guid"), guid);
    EXPECT_EQ(query.queryItemValue("action"), "3");
    EXPECT_EQ(query.queryItemValue("version"), applicationVersion);
    // Later queries keep the identifier; one the launcher stored first is used unchanged.
    EXPECT_EQ(version_query(3), first);
    qrl_test::user_settings().setValue("guid", "00112233445566778899aabbccddeeff");
    // The closing "&" pins the whole action value: without it, action=20 would match too.
    EXPECT_TRUE(version_query(2).startsWith("/version_checker.php?guid=00112233445566778899aabbccddeeff&action=2&"));
    qrl_test::clear_user_settings();
}

class HelpLinkTest : public WindowTest
{
};

TEST_F(HelpLinkTest, TheProductPageOpensInTheBrowserOrTellsWhereToGo)
{
    openWindow();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString opened = dir.path() + "/opened";
    {
        // The block closes the script before it is started: its bytes are then on disk, and Linux
        // refuses to execute a file still open for writing.
        QFile opener(dir.path() + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // The argument goes to a ".part" file that is then renamed, so once "opened" exists it is
        // complete. echo adds the line break expected below.
        const QByteArray script = "#!/bin/sh\necho \"$1\" > " + opened.toUtf8() + ".part && mv " + opened.toUtf8() +
                                  ".part " + opened.toUtf8() + "\n";
        ASSERT_EQ(opener.write(script), script.size());
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QAction *help = window->menu("Help")->actions().at(0);
    EXPECT_EQ(help->text(), "Product Documentation\tF1");
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));

    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);
    help->trigger();
    ASSERT_TRUE(wait_for([&opened] { return QFile::exists(opened); }));
    // The guid is stored by now, so this second call gives the same query that the menu action
    // sent.
    EXPECT_EQ(read_file(opened), "http://quadrel.invalid" + version_query(3).toLatin1() + "\n");

    // No browser to start: the message names the host.
    QFile::remove(dir.path() + "/xdg-open");
    // PATH now holds just the folder whose xdg-open was removed, so an installed one isn't found
    // either. It is restored before the check, which may fail.
    qputenv("PATH", dir.path().toUtf8());
    help->trigger();
    qputenv("PATH", oldPath);
    // The list covers both triggers, so its single entry also shows that the successful one gave
    // no message.
    EXPECT_EQ(scripted->criticalTexts(), QStringList{"Can't open browser. Please visit quadrel.invalid"});
}

} // namespace
