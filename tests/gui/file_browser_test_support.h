#pragma once

#include "gui_test_support.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class FileBrowserModel;
class FileBrowserView;
class FileBrowserWidget;

namespace qrl_test {

// A small folder tree for the file browser:
//   alpha/inner.txt, Beta/, empty/, A.txt, b.l, k.txt, .hidden, .hidden_folder/
// (folders first, then names ignoring case: alpha, Beta, empty, A.txt, b.l, k.txt).
struct BrowserFixture
{
    BrowserFixture();
    QString path(const QString &name) const;
    // The fixture's folder sits alone in a private parent: going up lists a folder that no
    // other test running at the same time changes, as the shared temporary folder would be.
    QTemporaryDir parent;
    QTemporaryDir dir{parent.path() + QStringLiteral("/browser-XXXXXX")};
};

// Runs `action`, which changes the shown folder of `model`, and waits until the model reports
// the new folder as loaded with all its entries listed.
::testing::AssertionResult shown_after(FileBrowserModel *model, const std::function<void()> &action);

// The names listed in the view's shown folder, in row order.
QStringList listed_names(const FileBrowserView *view);
// The name of the view's current item, or "" when nothing is selected.
QString current_name(const FileBrowserView *view);
// Makes the item called `name` of the shown folder the current one.
void select_name(FileBrowserView *view, const QString &name);

} // namespace qrl_test
