/*
 * Puts its own runner in place of the modal loop for dialogs the window runs, so a test drives
 * each one through `answer` and the window gets the result back. SetUp and TearDown both clear the
 * search-path file, and the helpers act on widgets with real mouse events.
 */
#include "preferences_test_support.h"

#include "main_window.h"
#include "path_preferences_dialog.h"

#include "dialogs.h"
#include "program_dir.h"
#include "path_watcher.h"
#include "search_path_file.h"
#include "support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace qrl_test {

void PreferencesTest::SetUp()
{
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    QFile::remove(path_file_path());
    // QFile::remove leaves a directory alone, so a folder standing at the file's path is removed
    // here.
    QDir(path_file_path()).removeRecursively();
    set_dialog_runner([this](QDialog *dialog) {
        dialogsShown.append(dialog->objectName());
        // -1 is neither Rejected (0) nor Accepted (1), so finding it again after `answer` means
        // that nobody closed the dialog.
        dialog->setResult(-1);
        show(dialog);
        if (answer)
            answer(dialog);
        if (dialog->result() == -1) {
            unexpectedDialogs.append(dialog->objectName());
            dialog->reject();
        }
        return dialog->result();
    });
}

void PreferencesTest::TearDown()
{
    WindowTest::TearDown();
    // The runner captures `this`, so it must go before the fixture does; dialogs opened during the
    // base teardown still reach it and are counted below.
    set_dialog_runner(nullptr);
    QFile::remove(path_file_path());
    QDir(path_file_path()).removeRecursively();
    // The watcher forgets the test's folders before they go.
    if (pathWatcher)
        pathWatcher->update();
    EXPECT_TRUE(unexpectedDialogs.isEmpty()) << unexpectedDialogs.join(' ').toStdString();
}

void PreferencesTest::show(QDialog *dialog)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, qrl_test::hang_guard_ms));
}

void PreferencesTest::click(QPushButton *button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void PreferencesTest::selectRow(PathPreferencesDialog *page, int row)
{
    QListView *view = page->listView();
    // visualRect is in viewport coordinates, hence the click on the viewport; a missing row gives
    // an invalid rectangle.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid()) << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QString PreferencesTest::makeDir(const QString &name) const
{
    const QString full = path(name);
    EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
    return full;
}

void PreferencesTest::writePathFile(const QByteArray &text)
{
    ASSERT_TRUE(create_program_dir());
    write_file(path_file_path(), text);
}

QByteArray PreferencesTest::pathFileText()
{
    return read_file(path_file_path());
}

bool PreferencesTest::pathFileExists()
{
    return QFile::exists(path_file_path());
}

} // namespace qrl_test
