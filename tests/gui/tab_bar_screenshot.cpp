// The tab bar among forty graph pages on a real X server (Xvfb), the current page in the middle:
// the tabs at their smallest, cut short on the left of their texts, the scroll buttons at the right
// end and the tear marks on both sides. The picture is saved for a person to look at
// (build*/screenshots/tab_bar.png); the current tab is checked to stand out from the tabs beside
// it.
#include "screenshot_support.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "page_tab_bar.h"

#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The mean grey of `area` in `image`.
double mean_grey(const QImage &image, const QRect &area)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

TEST(Screenshot, TheTabBarScrollsAmongManyPages)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("tab_bar_screenshot_test");
    {
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window));
        MainTabWidget *tabs = window.tabs();
        window.virtualMachine()->executeCommand("for (i in 1:40) { plot(1:5); title(num2str(i)); }");
        qrl_test::wait_for([&] { return tabs->count() == 41 && window.isIdle(); });
        ASSERT_EQ(tabs->count(), 41);
        tabs->setCurrentIndex(20);
        QApplication::processEvents();

        auto *bar = tabs->tabBar();
        auto *left = bar->findChild<QToolButton *>(QStringLiteral("ScrollLeftButton"));
        ASSERT_NE(left, nullptr);
        ASSERT_TRUE(left->isVisible());
        // Tabs lie cut beyond both ends.
        EXPECT_LT(bar->tabRect(1).right(), 0);
        EXPECT_GT(bar->tabRect(40).left(), left->x());

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        // The current tab is drawn lighter than the tabs beside it (inside their borders).
        auto inWindow = [&](int index) {
            const QRect tab = bar->tabRect(index).adjusted(4, 4, -4, -4);
            return QRect(bar->mapTo(&window, tab.topLeft()), tab.size());
        };
        const double current = mean_grey(shot, inWindow(20));
        EXPECT_GT(current, mean_grey(shot, inWindow(19)));
        EXPECT_GT(current, mean_grey(shot, inWindow(21)));

        EXPECT_TRUE(qrl_test::save_screenshot(shot, QStringLiteral(SCREENSHOT_DIR "/tab_bar.png")));
        window.close();
    }
}

} // namespace
