// The window with an editor page, a viewer page and a graph page on a real X server (Xvfb): the
// graph page is grabbed from the screen, checked not to be blank, and saved for a person to look at
// (build*/screenshots/qrl_pages.png).
#include "screenshot_support.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"

#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Screenshot, TheWindowShowsTextAndGraphPages)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("tabs_screenshot_test");
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString script = QDir(dir.path()).filePath("wave.l");
        {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray text = "x = 0:0.1:6;\nplot(x, sin(x));\n";
            ASSERT_EQ(file.write(text), text.size());
        }
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window));

        window.view(script);
        ASSERT_TRUE(window.edit(script));
        MainTabWidget *tabs = window.tabs();
        ASSERT_EQ(tabs->count(), 3);
        QSignalSpy finished(window.virtualMachine(), &VirtualMachine::processFinished);
        window.run(script);
        qrl_test::wait_for([&] { return tabs->count() >= 4; });
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(3), "Graph: #1");
        EXPECT_EQ(tabs->currentIndex(), 3);
        QApplication::processEvents();

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
        // The curve and the axes leave dark pixels on the page's painting area.
        QWidget *page = tabs->currentWidget();
        const QRect area(page->mapTo(&window, QPoint(0, 0)), page->size());
        int dark = 0;
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 128;
        EXPECT_GT(dark, 200);

        EXPECT_TRUE(qrl_test::save_screenshot(shot, QStringLiteral(SCREENSHOT_DIR "/qrl_pages.png")));
        while (tabs->count() > 1)
            ASSERT_TRUE(tabs->closePage(1));
        window.close();
    }
}

} // namespace
