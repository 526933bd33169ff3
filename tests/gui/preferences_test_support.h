#pragma once

#include "gui_test_support.h"

#include <QDialog>
#include <QTemporaryDir>

#include <functional>

class PathPreferencesDialog;
class PreferencesDialog;
class QPushButton;

namespace qrl_test {

// The preferences and about dialogs, in the real window or on their own. A dialog that the
// window runs is shown and handed to `answer`, which drives it like a user (clicks, keys) and
// leaves it accepted or rejected; a dialog left open is rejected and counted as unexpected.
// Every test starts without a search-path file and leaves the path watcher without one.
class PreferencesTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows `dialog` offscreen and waits until it is exposed.
    static void show(QDialog *dialog);
    // A click on `button` (which must be enabled to act).
    static void click(QPushButton *button);
    // Makes `row` of the page's list the selected, current row as a mouse click does.
    static void selectRow(PathPreferencesDialog *page, int row);

    QString path(const QString &name) const { return dir.filePath(name); }
    // Makes the folder `name` (with its parents) under the test's folder; its path.
    QString makeDir(const QString &name) const;
    // Writes `text` to the search-path file.
    static void writePathFile(const QByteArray &text);
    static QByteArray pathFileText();
    static bool pathFileExists();

    QTemporaryDir dir;
    std::function<void(QDialog *)> answer;
    QStringList dialogsShown;
    QStringList unexpectedDialogs;
};

} // namespace qrl_test
