// The preferences dialog (its three pages side by side) and the about box on a real X server
// (Xvfb): each is shown, grabbed from the screen, checked at places computed from its widgets, and
// saved for a person to look at (build*/screenshots/preferences_dialog.png and about_dialog.png).
#include "support/hang_guard.h"
#include "support/user_settings.h"
#include "about_dialog.h"
#include "display_preferences_dialog.h"
#include "path_preferences_dialog.h"
#include "preferences_dialog.h"

#include "constants.h"
#include "engine_services.h"
#include "program_dir.h"
#include "search_path_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The dialog as the screen shows it.
QImage grab_shown(QWidget *widget)
{
    widget->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, qrl_test::hang_guard_ms));
    QApplication::processEvents();
    return widget->screen()->grabWindow(widget->winId()).toImage();
}

// Pixels of `image` inside `area` that are much darker than the background colour `paper`.
int dark_pixels(const QImage &image, const QRect &area, QRgb paper)
{
    int dark = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) + 80 < qGray(paper);
    return dark;
}

// Pixels of `image` inside `area` that differ from `paper`.
int marked_pixels(const QImage &image, const QRect &area, QRgb paper)
{
    int marked = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            marked += image.pixel(x, y) != paper;
    return marked;
}

QRect area_of(QWidget *widget, QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

void save(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

TEST(PreferencesScreenshot, DialogsShowTheirContent)
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs an X display (the test runs under xvfb-run)";
    int argc = 1;
    char name[] = "preferences_screenshot";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    start_engine_services();
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QList<QByteArray> rows;
        for (const char *folder : {"scripts", "scripts/tools", "shared/library"}) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
            rows.append(QFile::encodeName(dir.filePath(folder)));
        }
        // A folder named in Latin-1, whose byte E9 is no UTF-8: the row shows it as "é".
        rows.append(QFile::encodeName(dir.path()) + "/caf\xe9");
        ASSERT_EQ(::mkdir(rows.last().constData(), 0700), 0);
        // Qt cannot remove what it cannot name.
        struct Remove
        {
            QByteArray name;
            ~Remove() { ::rmdir(name.constData()); }
        } remove{rows.last()};
        ASSERT_TRUE(create_program_dir());
        ASSERT_EQ(write_path_file_lines(rows), PathFileStatus::Ok);
        qrl_test::user_settings().setValue("last_checked_version", "1.0.7");

        PreferencesDialog dialog;
        dialog.setSpinValue(7);
        dialog.setConsoleFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        QImage pages[3];
        for (int tab = 0; tab < 3; ++tab) {
            dialog.tabWidget()->setCurrentIndex(tab);
            if (tab == 1)
                dialog.pathPage()->listView()->setCurrentIndex(dialog.pathPage()->listView()->model()->index(1, 0));
            pages[tab] = grab_shown(&dialog);
            ASSERT_FALSE(pages[tab].isNull());
        }
        const QRgb paper = pages[0].pixel(2, 2);
        // The sample script is drawn in dark text; so are the path rows.
        EXPECT_GT(dark_pixels(pages[0], area_of(dialog.displayPage()->fontSampleTextEdit()->viewport(), &dialog), paper),
                  100);
        QListView *list = dialog.pathPage()->listView();
        EXPECT_GT(marked_pixels(pages[1], area_of(list->viewport(), &dialog).intersected(
                                              QRect(area_of(list->viewport(), &dialog).topLeft(),
                                                    QSize(list->viewport()->width(), list->sizeHintForRow(0) * 3))),
                                QColor(Qt::white).rgb()),
                  100);
        dialog.close();

        QImage sheet(pages[0].width() * 3 + 40, pages[0].height(), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (int tab = 0; tab < 3; ++tab)
            painter.drawImage(tab * (pages[0].width() + 20), 0, pages[tab]);
        painter.end();
        save(sheet, QStringLiteral(SCREENSHOT_DIR "/preferences_dialog.png"));

        AboutDialog about;
        about.setVersionText();
        const QImage shot = grab_shown(&about);
        ASSERT_FALSE(shot.isNull());
        const QRgb background = shot.pixel(1, shot.height() - 2);
        // The logo is painted in colour, the version line in dark text.
        EXPECT_GT(marked_pixels(shot, area_of(about.logoLabel(), &about), background), 200);
        EXPECT_GT(dark_pixels(shot, area_of(about.versionLabel(), &about), background), 20);
        about.close();
        save(shot, QStringLiteral(SCREENSHOT_DIR "/about_dialog.png"));
        QFile::remove(path_file_path());
    }
    stop_engine_services();
}

} // namespace
