// The file browser dock on a real X server (Xvfb): a small folder is shown with a file selected,
// the picture is checked to show the names, and saved for a person to look at
// (build*/screenshots/file_browser.png) beside the list's context menu for that file.
#include "screenshot_support.h"
#include "file_browser_test_support.h"

#include "file_browser_model.h"
#include "file_browser_view.h"
#include "file_browser_widget.h"
#include "main_window.h"

#include "virtual_machine.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(FileBrowserScreenshot, TheDockShowsTheFolder)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("file_browser_screenshot");
    {
        qrl_test::BrowserFixture fixture;
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window));

        window.dock("FileBrowser")->raise();
        auto *browser = window.findChild<FileBrowserWidget *>();
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(qrl_test::shown_after(browser->browserModel(),
                                          [&] { ASSERT_TRUE(browser->setCurrentPath(fixture.dir.path())); }));
        FileBrowserView *view = browser->browserView();
        qrl_test::select_name(view, "b.l");
        view->setFocus();
        QApplication::processEvents();

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        // The names are dark text: dark pixels in the first column of every listed row.
        const int rows = view->model()->rowCount(view->rootIndex());
        ASSERT_EQ(rows, 6);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            if (view->selectionModel()->isSelected(index))
                continue;
            const QRect cell = view->visualRect(index);
            const QRect area(view->viewport()->mapTo(&window, cell.topLeft()), cell.size());
            int dark = 0;
            for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
                for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
                    dark += qGray(shot.pixel(x, y)) < 100;
            EXPECT_GT(dark, 10) << index.data().toString().toStdString();
        }

        // The context menu for the selected file, beside the window.
        view->updateActions();
        const QImage menu = view->contextMenu()->grab().toImage();
        QImage sheet(shot.width() + menu.width() + 20, std::max(shot.height(), menu.height()), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, shot);
        painter.drawImage(shot.width() + 20, 0, menu);
        painter.end();

        EXPECT_TRUE(qrl_test::save_screenshot(sheet, QStringLiteral(SCREENSHOT_DIR "/file_browser.png")));
        window.close();
    }
}

} // namespace
