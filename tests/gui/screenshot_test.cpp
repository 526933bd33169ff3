// The real window on a real X server (Xvfb): a command is typed, the window is grabbed from the
// screen, checked not to be blank, and saved for a person to look at
// (build*/screenshots/qrl_main_window.png).
#include "screenshot_support.h"
#include "console.h"
#include "main_window.h"

#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

TEST(Screenshot, TheWindowShowsATypedCommandAndItsOutput)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("screenshot_test");
    {
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window, true));
        QSignalSpy printed(window.virtualMachine(), &VirtualMachine::printResults);

        Console *console = window.consoleWidget();
        for (const QChar c : QString("m = [1, 2; 3, 4] * 2")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(console, &press);
        }
        QTest::keyClick(console, Qt::Key_Return);
        ASSERT_TRUE(printed.wait(qrl_test::hang_guard_ms));
        QApplication::processEvents();
        ASSERT_TRUE(console->toPlainText().contains(" m = "));

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_GE(shot.width(), 900);

        // Not blank: many colours (icons, text, frames), and dark text in the console area.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
        const QRect area(console->mapTo(&window, QPoint(0, 0)), console->size());
        int dark = 0;
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        EXPECT_GT(dark, 200);

        EXPECT_TRUE(qrl_test::save_screenshot(shot, QStringLiteral(SCREENSHOT_DIR "/qrl_main_window.png")));
        window.close();
    }
}

} // namespace
