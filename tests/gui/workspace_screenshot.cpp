// The workspace dock on a real X server (Xvfb): variables of every kind are assigned, one row is
// selected, and the window is grabbed, checked to show the rows, and saved for a person to look at
// (build*/screenshots/workspace_dock.png), next to the merge conflict and load-from-text dialogs.
#include "screenshot_support.h"
#include "conflict_dialog.h"
#include "console.h"
#include "csv_dialog.h"
#include "main_window.h"
#include "variable_model.h"
#include "variable_view.h"
#include "variable_widget.h"

#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(WorkspaceScreenshot, TheDockShowsTheVariables)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    qrl_test::ScreenshotApplication application("workspace_screenshot");
    {
        MainWindow window;
        ASSERT_TRUE(qrl_test::show_window_ready(window, true));

        Console *console = window.consoleWidget();
        for (const QChar c : QString("m = ones(3, 4); s = \"text\"; x = 2 / 3; b = 1 > 0; e = []")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(console, &press);
        }
        VariableModel *model = window.variableModel();
        QSignalSpy updated(model, &VariableModel::itemUpdated);
        QTest::keyClick(console, Qt::Key_Return);
        while (model->rowCount() < 5)
            ASSERT_TRUE(updated.wait(qrl_test::hang_guard_ms));
        auto *dock = window.findChild<VariableWidget *>();
        ASSERT_NE(dock, nullptr);
        dock->view()->selectRow(1);
        QApplication::processEvents();

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        // The value cells hold dark text: some dark pixels in the view's value column.
        VariableView *view = dock->view();
        const QPoint origin = view->viewport()->mapTo(&window, QPoint(view->columnViewportPosition(1), 0));
        const QRect values(origin, QSize(view->columnWidth(1), view->rowHeight(0) * 5));
        int dark = 0;
        for (int y = values.top(); y < values.bottom(); ++y)
            for (int x = values.left(); x < values.right() && x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        EXPECT_GT(dark, 50);

        // The two dialogs beside the window.
        ConflictDialog conflict;
        conflict.setVariableName("x");
        conflict.setValues("0.666667", "\"text\"");
        CSVDialog csv;
        csv.setVariableName("data");
        const QImage conflictImage = conflict.grab().toImage();
        const QImage csvImage = csv.grab().toImage();
        QImage sheet(shot.width() + std::max(conflictImage.width(), csvImage.width()) + 20,
                     std::max(shot.height(), conflictImage.height() + csvImage.height() + 20), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, shot);
        painter.drawImage(shot.width() + 20, 0, conflictImage);
        painter.drawImage(shot.width() + 20, conflictImage.height() + 20, csvImage);
        painter.end();

        EXPECT_TRUE(qrl_test::save_screenshot(sheet, QStringLiteral(SCREENSHOT_DIR "/workspace_dock.png")));
        window.close();
    }
}

} // namespace
