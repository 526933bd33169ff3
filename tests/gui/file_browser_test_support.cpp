/*
 * Builds the folder tree the file browser tests share, then drives and reads the view by file name
 * instead of by index. A test changes the folder inside shown_after, which returns once the rows
 * are in. Only then do listed_names, current_name and select_name give dependable answers, since
 * all three work on the rows the model holds at that moment.
 */
#include "file_browser_test_support.h"

#include "file_browser_model.h"
#include "file_browser_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QSignalSpy>

namespace qrl_test {

BrowserFixture::BrowserFixture()
{
    const QDir root(dir.path());
    for (const char *folder : {"alpha", "Beta", "empty", ".hidden_folder"})
        root.mkdir(QLatin1String(folder));
    write_file(path("alpha/inner.txt"), "inner\n");
    write_file(path("A.txt"), "text A\n");
    write_file(path("b.l"), "\"b ran\"\n");
    write_file(path("k.txt"), "k\n");
    write_file(path(".hidden"), "hidden\n");
}

QString BrowserFixture::path(const QString &name) const
{
    return QDir(dir.path()).filePath(name);
}

::testing::AssertionResult shown_after(FileBrowserModel *model, const std::function<void()> &action)
{
    // The spy is set up before the action runs, so a load reported during the action itself is
    // counted too.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    action();
    const QString folder = model->rootPath();
    const QModelIndex root = model->index(folder);
    // Read from the disk without QDir::Hidden, so the fixture's root gives 6: .hidden and
    // .hidden_folder are not counted.
    const int expected = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    const bool done = wait_for([&] {
        bool reported = false;
        for (const QList<QVariant> &arguments : loaded)
            reported = reported || arguments.at(0).toString() == folder;
        return reported && model->rowCount(root) == expected;
    });
    // The model sorts the new rows on a zero timer after the load.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (!done)
        return ::testing::AssertionFailure() << "folder not loaded: " << folder.toStdString() << " ("
                                             << model->rowCount(root) << " of " << expected << " rows)";
    return ::testing::AssertionSuccess();
}

QStringList listed_names(const FileBrowserView *view)
{
    QStringList names;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        names.append(model->index(row, 0, view->rootIndex()).data().toString());
    return names;
}

QString current_name(const FileBrowserView *view)
{
    if (!view->selectionModel()->hasSelection() || !view->currentIndex().isValid())
        return QString();
    // The current index may lie in another column, so the name is taken from column 0 of its row.
    return view->currentIndex().sibling(view->currentIndex().row(), 0).data().toString();
}

void select_name(FileBrowserView *view, const QString &name)
{
    auto *model = static_cast<FileBrowserModel *>(view->model());
    const QModelIndex index = model->index(model->rootDirectory().absoluteFilePath(name), 0);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(index.isValid()) << name.toStdString();
    view->setCurrentIndex(index);
    ASSERT_EQ(current_name(view), name);
}

} // namespace qrl_test
