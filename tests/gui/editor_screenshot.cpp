// An editor page of a file that is not all UTF-8, with CR LF line breaks, on a real X server
// (Xvfb): the byte of no UTF-8 character takes room on the page and is drawn (it is not lost from
// sight), the page is grabbed and saved for a person to look at
// (build*/screenshots/editor_bytes.png).
#include "gui_test_support.h"
#include "screenshot_support.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Screenshot, AnEditorPageShowsTheBytesOfNoCharacter)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("editor_screenshot");
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString script = QDir(dir.path()).filePath("latin1.l");
        qrl_test::write_file(script, QByteArray("s = \"caf\xe9\"\r\nt = \"ok\"\r\n"));
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window));
        ASSERT_TRUE(window.edit(script));
        auto *page = MainTabWidget::textPage(window.tabs()->currentWidget());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text().lineCount(), 3);
        QApplication::processEvents();

        // The byte's place on the first line: between the cursor before it and after it.
        const QString first = page->text().lineText(0);
        const int at = first.indexOf(QStringLiteral("caf")) + 3;
        const QRect before = page->cursorRect(at);
        const QRect after = page->cursorRect(at + 1);
        EXPECT_GT(after.left(), before.left());

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        const QPoint origin = page->viewport()->mapTo(&window, QPoint(0, 0));
        const QRect glyph(origin + QPoint(before.left() + 1, before.top()), origin + QPoint(after.left() - 1, after.bottom()));
        int dark = 0;
        for (int y = glyph.top(); y <= glyph.bottom(); ++y)
            for (int x = glyph.left(); x <= glyph.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 128;
        EXPECT_GT(dark, 0) << "nothing drawn in " << glyph.width() << "x" << glyph.height();

        EXPECT_TRUE(qrl_test::save_screenshot(shot, QStringLiteral(SCREENSHOT_DIR "/editor_bytes.png")));
        while (window.tabs()->count() > 1)
            ASSERT_TRUE(window.tabs()->closePage(1));
        window.close();
    }
}

} // namespace
