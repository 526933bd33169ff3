/*
 * Keeps the search path as rows of a one-column model: the constructor builds the widgets and
 * loads the file, the buttons add, move and remove rows, and save() writes the rows back. Each row
 * holds the shown text and the entry's bytes, and comparing and saving go by the bytes. Edits made
 * with the buttons set _changed, without which save() writes nothing; load() leaves it clear. The
 * moves share moveCurrentRow(), which relies on its callers to check the row.
 */
#include "path_preferences_dialog.h"

#include "constants.h"
#include "dialogs.h"
#include "engine_text.h"
#include "file_messages.h"
#include "native_path.h"
#include "search_path_file.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Where a row keeps its entry's bytes.
const int entryRole = Qt::UserRole;

} // namespace

PathPreferencesDialog::PathPreferencesDialog(QWidget *parent)
    : PreferencesPage(parent)
{
    setObjectName(QStringLiteral("PathPreferencesDialog"));
    resize(541, 374);

    auto *pageLayout = new QHBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setObjectName(QStringLiteral("verticalLayout_2"));

    // A button made with the splitter as its parent is placed in it without a further call. The
    // object name matters beyond styling: button() finds the buttons by it.
    auto makeButton = [this](QSplitter *splitter, const char *name, const QString &text,
                             void (PathPreferencesDialog::*slot)()) {
        auto *button = new QPushButton(text, splitter);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(145, 26);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };

    auto *addSplitter = new QSplitter(Qt::Vertical, this);
    addSplitter->setObjectName(QStringLiteral("splitter"));
    _addFolderButton = makeButton(addSplitter, "addFolderButton", tr("Add &Folder"), &PathPreferencesDialog::addPath);
    _addWithSubfoldersButton = makeButton(addSplitter, "addWithSubfoldersButton", tr("Add with &Subfolders"),
                                          &PathPreferencesDialog::addWithSubfolders);
    buttonColumn->addWidget(addSplitter);
    buttonColumn->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *moveSplitter = new QSplitter(Qt::Vertical, this);
    moveSplitter->setObjectName(QStringLiteral("splitter_2"));
    _moveToTopButton = makeButton(moveSplitter, "moveToTopButton", tr("Move to &Top"), &PathPreferencesDialog::moveToTop);
    _moveUpButton = makeButton(moveSplitter, "moveUpButton", tr("Move &Up"), &PathPreferencesDialog::moveUp);
    _moveDownButton = makeButton(moveSplitter, "moveDownButton", tr("Move &Down"), &PathPreferencesDialog::moveDown);
    _moveToBottomButton = makeButton(moveSplitter, "moveToBottomButton", tr("Move to &Bottom"),
                                     &PathPreferencesDialog::moveToBottom);
    buttonColumn->addWidget(moveSplitter);
    buttonColumn->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    _removeButton = new QPushButton(tr("&Remove"), this);
    _removeButton->setObjectName(QStringLiteral("removeButton"));
    _removeButton->setFixedSize(145, 26);
    connect(_removeButton, &QPushButton::clicked, this, &PathPreferencesDialog::removePath);
    buttonColumn->addWidget(_removeButton);
    buttonColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pageLayout->addLayout(buttonColumn);

    _listView = new QListView(this);
    _listView->setObjectName(QStringLiteral("listView"));
    _listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pageLayout->addWidget(_listView);

    QWidget *order[] = {_addFolderButton, _addWithSubfoldersButton, _moveToTopButton, _moveUpButton,
                        _moveDownButton, _moveToBottomButton, _removeButton, _listView};
    // setTabOrder() links one pair at a time, so the pairs have to be set from first to last to
    // form a chain.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        setTabOrder(order[i - 1], order[i]);

    // The order counts here: load() appends to the model, and the view has no selection model to
    // connect to until setModel() has been called. The final call sets the buttons for a list with
    // nothing selected.
    _model = new QStandardItemModel(0, 1, this);
    load();
    _listView->setModel(_model);
    connect(_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PathPreferencesDialog::updateEnabledState);
    updateEnabledState();
}

PathPreferencesDialog::~PathPreferencesDialog() = default;

// Searches all descendants, so it finds the buttons inside the splitters too; null when no button
// has the name.
QPushButton *PathPreferencesDialog::button(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

void PathPreferencesDialog::load()
{
    QList<QByteArray> entries;
    const PathFileStatus status = read_path_file_lines(entries);
    // These two statuses leave the list empty and tell the user. Any other status goes on without
    // a message and shows the entries that were read, duplicates included.
    if (status == PathFileStatus::CantOpen || status == PathFileStatus::NotAFile) {
        dialogs().critical(QApplication::activeWindow(), applicationName, tr("Can't open path file to read"));
        return;
    }
    for (const QByteArray &entry : qAsConst(entries))
        appendRow(entry);
}

// The new file replaces the old one only when written whole: a failure keeps the old search
// path as it was, and the user is told.
bool PathPreferencesDialog::save()
{
    // An untouched list is not written, and false also tells the caller that no rescan is needed.
    if (!_changed)
        return false;
    SaveFailure failure;
    switch (write_path_file_lines(entries(), &failure)) {
    case PathFileStatus::Ok:
        return true;
    case PathFileStatus::CantOpen:
    case PathFileStatus::WriteFailed:
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_write_failure(failure, tr("Can't open path file \"%1\" to write").arg(path_file_path())));
        return false;
    // No message is shown for these two; the caller learns just that nothing was written.
    case PathFileStatus::NoProgramDirectory:
    case PathFileStatus::NotAFile:
        break;
    }
    return false;
}

QStringList PathPreferencesDialog::paths() const
{
    QStringList list;
    list.reserve(_model->rowCount());
    for (int row = 0; row < _model->rowCount(); ++row)
        list.append(_model->item(row)->text());
    return list;
}

QList<QByteArray> PathPreferencesDialog::entries() const
{
    QList<QByteArray> list;
    list.reserve(_model->rowCount());
    // Takes the stored bytes and not the text, since the shown text need not turn back into the
    // same bytes.
    for (int row = 0; row < _model->rowCount(); ++row)
        list.append(_model->item(row)->data(entryRole).toByteArray());
    return list;
}

int PathPreferencesDialog::currentRow() const
{
    const QModelIndex index = _listView->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// The row shows the entry as UTF-8 where it is, and every other byte as the character of its
// value, as the window shows the engine's strings.
void PathPreferencesDialog::appendRow(const QByteArray &entry)
{
    auto *item = new QStandardItem(display_text(entry.constData(), entry.size()));
    item->setData(entry, entryRole);
    _model->appendRow(item);
}

// Compares byte for byte, so two spellings of one folder, such as with and without a closing
// slash, count as different entries. Of several equal rows the first is returned.
int PathPreferencesDialog::rowOf(const QByteArray &entry) const
{
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->item(row)->data(entryRole).toByteArray() == entry)
            return row;
    }
    return -1;
}

QString PathPreferencesDialog::chooseDirectory()
{
    return dialogs().existingDirectory(this, tr("Select directory"), QString());
}

void PathPreferencesDialog::addPath()
{
    const QString directory = chooseDirectory();
    if (directory.isEmpty())
        return;
    // The chosen folder's name in the file system's own encoding.
    const QByteArray entry = QFile::encodeName(directory);
    // A folder already in the list is not added twice; its row is made current instead, so that
    // the user sees where it is. The walk in addTree() makes no such check.
    const int found = rowOf(entry);
    if (found >= 0) {
        dialogs().information(QApplication::activeWindow(), applicationName, tr("Path already added"),
                              QMessageBox::Ok, QMessageBox::Ok);
        _listView->setCurrentIndex(_model->index(found, 0));
        return;
    }
    appendRow(entry);
    _changed = true;
}

void PathPreferencesDialog::addWithSubfolders()
{
    const QString directory = chooseDirectory();
    if (directory.isEmpty())
        return;
    addRecursively(directory);
    _changed = true;
}

void PathPreferencesDialog::addRecursively(const QString &directory)
{
    // Holds the canonical paths of the folders from the chosen one down to the one being walked;
    // each walk starts with none.
    QList<QByteArray> ancestors;
    addTree(QFile::encodeName(directory), ancestors);
}

// The folders are walked by the bytes of their names, so a subfolder whose name is not valid
// UTF-8 is added as the name it has. A link that leads back to a folder being walked (a loop)
// is listed but not entered again: the walk ends however the folders are linked.
void PathPreferencesDialog::addTree(const QByteArray &directory, QList<QByteArray> &ancestors)
{
    // The row is added before the loop check, so a link back is still listed. With "a/b/up"
    // linking to "a", the rows are "a", "a/b" and "a/b/up"; the last one's canonical path is that
    // of "a", already among the ancestors, and the walk turns back there.
    appendRow(directory);
    const QByteArray canonical = native_canonical_path(directory);
    if (canonical.isEmpty() || ancestors.contains(canonical))
        return;
    ancestors.append(canonical);
    const QList<QByteArray> children = native_directory_entries(directory, NativeEntry::Directory);
    for (const QByteArray &child : children) {
        // Names with a leading dot are skipped together with all below them. The chosen folder
        // itself is not tested, so a hidden one can be added by choosing it.
        if (!child.startsWith('.'))
            addTree(native_child_path(directory, child), ancestors);
    }
    // Leaves just the folders above this one for its siblings. If the path stayed, a later link to
    // this finished folder would be taken for a loop and not entered.
    ancestors.removeLast();
}

void PathPreferencesDialog::removePath()
{
    const int row = currentRow();
    if (row < 0)
        return;
    _model->removeRow(row);
    // Needed after the removal, because a selection signal sent while the row is being removed can
    // still see the old row count.
    updateEnabledState();
    _changed = true;
}

// Needs a valid current row and a target from 0 to the row count less one. The row is taken out
// before it is inserted, so the target is its final place: moving B in A, B, C, D to 3 leaves A,
// C, D and then gives A, C, D, B. Making it current again lets the user press the same button
// repeatedly.
void PathPreferencesDialog::moveCurrentRow(int target)
{
    const int row = currentRow();
    _model->insertRow(target, _model->takeRow(row));
    _listView->setCurrentIndex(_model->index(target, 0));
    updateEnabledState();
    _changed = true;
}

void PathPreferencesDialog::moveToTop()
{
    if (currentRow() >= 1)
        moveCurrentRow(0);
}

void PathPreferencesDialog::moveUp()
{
    const int row = currentRow();
    if (row >= 1)
        moveCurrentRow(row - 1);
}

void PathPreferencesDialog::moveDown()
{
    const int row = currentRow();
    if (row >= 0 && row < _model->rowCount() - 1)
        moveCurrentRow(row + 1);
}

void PathPreferencesDialog::moveToBottom()
{
    const int row = currentRow();
    const int count = _model->rowCount();
    if (row >= 0 && row < count - 1)
        moveCurrentRow(count - 1);
}

void PathPreferencesDialog::updateEnabledState()
{
    // The current index and the selection are separate things in Qt, so a current row alone does
    // not enable the buttons. With three rows, the first can only go down, the last only up and
    // the middle one both ways; a single row can only be removed.
    const bool selected = _listView->selectionModel() && _listView->selectionModel()->hasSelection();
    const int row = currentRow();
    const int count = _model->rowCount();
    _removeButton->setEnabled(selected);
    _moveToTopButton->setEnabled(selected && row >= 1);
    _moveUpButton->setEnabled(selected && row >= 1);
    _moveDownButton->setEnabled(selected && row >= 0 && row < count - 1);
    _moveToBottomButton->setEnabled(selected && row >= 0 && row < count - 1);
}
