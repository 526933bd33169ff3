#include "variable_widget.h"
#include "settings_file.h"

#include "conflict_dialog.h"
#include "csv_dialog.h"
#include "engine_text.h"
#include "variable_model.h"
#include "variable_view.h"
#include "workspace_dialogs.h"

#include "text_table.h"
#include "workspace_file.h"

#include "constants.h"
#include "assertion.h"
#include "dialogs.h"
#include "memory_step.h"
#include "file_messages.h"
#include "file_reader.h"
#include "regular_file.h"
#include "vector.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QSet>
#include <QToolBar>

#include <memory>
#include <optional>

namespace {

const QString csvFilter = QStringLiteral("CSV (*.csv);;Text Files (*.txt);;All Files (*)");
const QString workspaceFilter = QStringLiteral("Workspace Files(*.qwk)");

// True for Ok; any other status of the workspace file `fileName` is shown in a box.
bool shown(WorkspaceStatus status, const QString &fileName)
{
    if (status != WorkspaceStatus::Ok)
        workspace_critical(workspace_status_message(status, fileName));
    return status == WorkspaceStatus::Ok;
}

// Runs a save or a load of the dock with the file `fileName`: one that runs out of memory part
// way (a buffer, a text, a row of the view) says so instead of ending without a word; a save
// leaves the old file as it was (the writer's temporary goes), a load the workspace.
template <typename Step>
void run_or_tell(const QString &fileName, Step &&step)
{
    if (!run_memory_step(std::forward<Step>(step)))
        workspace_critical(workspace_status_message(WorkspaceStatus::NoMemory, fileName));
}

// Reads and checks a whole workspace file, and that its new names fit `table`; a failure is
// shown and leaves the table as it is.
bool read_entries(const QString &fileName, const IndexHash<Variable> &table, WorkspaceEntries &entries)
{
    WorkspaceStatus status = read_workspace_file(fileName, entries);
    if (status == WorkspaceStatus::Ok)
        status = check_workspace_names(table, entries);
    return shown(status, fileName);
}

// The save-file dialog of the dock's two workspace saves: the "qwk" suffix is added when the
// name does not end in it, and replacing an existing file is asked. Empty when cancelled.
QString askWorkspaceFileName(const QString &caption)
{
    // The chooser does not ask about an existing file: the name may still get its suffix, and
    // the one question is asked about the file that will be written.
    QString name = dialogs().saveFileName(QApplication::activeWindow(), caption, QString(), workspaceFilter,
                                          Dialogs::OverwriteQuestion::Caller);
    if (name.isEmpty())
        return QString();
    if (QFileInfo(name).suffix() != QLatin1String("qwk"))
        name += QLatin1String(".qwk");
    const QFileInfo info(name);
    if (info.exists()
        && dialogs().information(
               QApplication::activeWindow(), applicationName,
               QCoreApplication::translate("VariableModel", "File \"%1\" already exists.\nDo you want to replace it?")
                   .arg(info.completeBaseName()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return QString();
    return name;
}

} // namespace

VariableWidget::VariableWidget(QWidget *parent)
    : QWidget(parent)
{
    _layout = new QGridLayout;
    _toolBar = new QToolBar;
    _toolBar->setIconSize(QSize(16, 16));
    const auto add = [this](const char *icon, const char *text, void (VariableWidget::*slot)()) {
        return _toolBar->addAction(QIcon(QString::fromLatin1(icon)), QString::fromLatin1(text), this, slot);
    };
    _clear = add(":/icons/clear_workspace.png", "Clear", &VariableWidget::clearSlot);
    _load = add(":/icons/open_workspace.png", "Load", &VariableWidget::loadSlot);
    _merge = add(":/icons/merge_workspace.png", "Merge", &VariableWidget::mergeSlot);
    _loadFromText = add(":/icons/load_from_csv.png", "Load from text", &VariableWidget::loadFromCSVSlot);
    _saveSelected = add(":/icons/save_workspace.png", "Save selected", &VariableWidget::saveSlot);
    _saveWorkspace = add(":/icons/save_variables.png", "Save workspace", &VariableWidget::saveAllSlot);
    _saveAsText = add(":/icons/save_as_csv.png", "Save as text", &VariableWidget::saveAsCSVSlot);
    _remove = add(":/icons/delete_variable.png", "Remove", &VariableWidget::removeSlot);
    for (QAction *action : {_saveSelected, _saveAsText, _saveWorkspace, _remove, _clear})
        action->setEnabled(false);
    _layout->setMenuBar(_toolBar);

    _view = new VariableView;
    _view->verticalHeader()->hide();
    // Rows are 18 pixels high, whatever the style's smallest section would be.
    _view->verticalHeader()->setMinimumSectionSize(18);
    _view->setShowGrid(false);
    _view->setWordWrap(false);
    // The dock may be made as small as the toolbar: a short window keeps its console rows.
    _view->setMinimumSize(1, 1);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(_view);
    setLayout(_layout);
    connect(_view, &VariableView::saveSelectedRequested, this, &VariableWidget::saveSelected);
    connect(_view, &VariableView::saveAsTextRequested, this, &VariableWidget::saveAsText);
}

VariableWidget::~VariableWidget() = default;

void VariableWidget::setModel(VariableModel *model)
{
    _model = model;
    _view->setVariableModel(model);
    connect(model, &VariableModel::headersReset, this, &VariableWidget::restoreGeometry);
    connect(model, &VariableModel::modelUpdated, this, &VariableWidget::updateActions);
    // The item model's own reset (clearing, loading) changes the row count too.
    connect(model, &QAbstractItemModel::modelReset, this, &VariableWidget::updateActions);
    connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &VariableWidget::selectionChanged);
    updateActions();
}

void VariableWidget::setReady(bool ready)
{
    _ready = ready;
    _view->setReady(ready);
    updateActions();
}

// Pages and the file browser hand files over at any time; while a run is active the engine's
// table is left alone.
bool VariableWidget::loadFromText(const QString &fileName)
{
    bool loaded = false;
    if (_ready && _model)
        run_or_tell(fileName, [&] { loaded = readText(fileName); });
    return loaded;
}

// The file is read whole before anything is asked: one too large to read (over 2 GiB, or more
// than memory holds) is said so, never taken for an empty one.
bool VariableWidget::readText(const QString &fileName)
{
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(fileName, bytes, largest_file_read, &error);
    switch (status) {
    case ReadStatus::Ok: break;
    case ReadStatus::Missing: workspace_critical(tr("File \"%1\" doesn't exists").arg(fileName)); return false;
    case ReadStatus::NotAFile:
        workspace_critical(workspace_status_message(WorkspaceStatus::NotAFile, fileName));
        return false;
    case ReadStatus::CantOpen:
    case ReadStatus::TooLarge:
    case ReadStatus::NoMemory:
    case ReadStatus::ReadError:
    case ReadStatus::Marked:
        workspace_critical(file_read_failure(status, fileName, error, largest_file_read, QString()));
        return false;
    }
    if (bytes.isEmpty()) {
        workspace_critical(tr("File is empty"));
        return false;
    }
    const DialogEntry room(CSVDialog::tr("Load from text"));
    if (!room.granted())
        return false;
    CSVDialog dialog;
    dialog.setSymbolTable(&_model->symbolTable());
    dialog.setVariableName(QFileInfo(fileName).baseName());
    run_workspace_dialog(&dialog);
    const VariableType type = dialog.variableType();
    if (type == UNDEFINED_TYPE)
        return false;
    Variable value = parse_text_table(bytes, type, nullptr);
    if (value.type() == UNDEFINED_TYPE)
        return false;
    QRL_ASSERT((value.type() == VECTOR_TYPE ? value.getVector().type() : value.type()) == type);
    _model->setVariable(engine_text(dialog.variableName()), std::move(value));
    return true;
}

bool VariableWidget::loadWorkspace(const QString &fileName)
{
    WorkspaceEntries entries;
    if (!read_entries(fileName, _model->symbolTable(), entries))
        return false;
    return shown(_model->loadEntries(entries), fileName);
}

bool VariableWidget::mergeWorkspace(const QString &fileName)
{
    WorkspaceEntries entries;
    if (!read_entries(fileName, _model->symbolTable(), entries))
        return false;
    if (entries.empty())
        return true;
    IndexHash<Variable> &table = _model->symbolTable();

    QSet<QString> incomingNames;
    for (const WorkspaceEntry &entry : entries)
        incomingNames.insert(display_text(entry.name));
    // Made at the first conflict, with room for it: a merge without conflicts needs none.
    std::optional<DialogEntry> room;
    std::unique_ptr<ConflictDialog> dialog;

    // Decided against the workspace as it was, in file order, then applied in file order: a
    // cancel at any conflict applies nothing.
    std::vector<bool> replace(entries.size(), false);
    std::vector<String> renamed;
    for (size_t i = 0; i < entries.size(); ++i) {
        WorkspaceEntry &entry = entries[i];
        const int index = table.indexOf(entry.name);
        if (index < 0)
            continue;
        const Variable &current = table.valueAt(index);
        if (!is_workspace_variable(current)) {
            replace[i] = true;
            continue;
        }
        if (same_workspace_value(current, entry.value))
            continue;
        if (!dialog) {
            room.emplace(ConflictDialog::tr("Merging conflict"));
            if (!room->granted()) {
                _model->releaseNames(renamed);
                return true;
            }
            dialog = std::make_unique<ConflictDialog>();
            dialog->setSymbolTable(&table);
            dialog->setIncomingNames(&incomingNames);
        }
        dialog->setVariableName(display_text(entry.name));
        dialog->setValues(VariableModel::formatValue(current), VariableModel::formatValue(entry.value));
        dialog->reset();
        run_workspace_dialog(dialog.get());
        switch (dialog->state()) {
        case CONFLICT_STATE_REPLACE: replace[i] = true; break;
        case CONFLICT_STATE_IGNORE: break;
        case CONFLICT_STATE_RENAME:
            replace[i] = true;
            entry.name = engine_text(dialog->newName());
            renamed.push_back(entry.name);
            break;
        default:
            _model->releaseNames(renamed);
            return true;
        }
    }
    const WorkspaceStatus status = _model->mergeEntries(entries, replace);
    if (status != WorkspaceStatus::Ok)
        _model->releaseNames(renamed);
    return shown(status, fileName);
}

void VariableWidget::updateItem(int row)
{
    _view->setRowHeight(row, 18);
    updateActions();
}

// Saving reads the engine's table as loading and removing change it: all of them only while no
// run is active. Copying takes the shown texts and stays possible.
void VariableWidget::updateActions()
{
    _load->setEnabled(_ready);
    _merge->setEnabled(_ready);
    _loadFromText->setEnabled(_ready);
    const int selected = _view->selectionModel() ? _view->selectionModel()->selectedIndexes().size() : 0;
    _remove->setEnabled(selected > 0 && _ready);
    _saveSelected->setEnabled(selected > 0 && _ready);
    _saveAsText->setEnabled(selected == 1 && _ready);
    const bool rows = _model && _model->rowCount() > 0;
    _saveWorkspace->setEnabled(rows && _ready);
    _clear->setEnabled(rows && _ready);
}

void VariableWidget::selectionChanged(const QItemSelection &, const QItemSelection &)
{
    updateActions();
}

void VariableWidget::clearSlot()
{
    if (!_ready || !_model)
        return;
    if (workspace_question(tr("Are you sure want to clear workspace?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    _model->clearVariables();
    updateActions();
}

void VariableWidget::loadSlot()
{
    if (!_ready || !_model)
        return;
    if (_model->rowCount() > 0
        && workspace_question(tr("All your current variables will be removed. Continue?"),
                              QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    const DialogEntry room(tr("Load workspace"));
    if (!room.granted())
        return;
    const QString name =
        dialogs().openFileName(QApplication::activeWindow(), tr("Load workspace"), QString(), workspaceFilter);
    bool loaded = false;
    if (!name.isEmpty())
        run_or_tell(name, [&] { loaded = loadWorkspace(name); });
    if (name.isEmpty() || loaded)
        updateActions();
}

void VariableWidget::mergeSlot()
{
    if (!_ready || !_model)
        return;
    const DialogEntry room(tr("Merge workspace"));
    if (!room.granted())
        return;
    const QString name =
        dialogs().openFileName(QApplication::activeWindow(), tr("Merge workspace"), QString(), workspaceFilter);
    if (!name.isEmpty())
        run_or_tell(name, [&] { mergeWorkspace(name); });
    updateActions();
}

void VariableWidget::loadFromCSVSlot()
{
    if (!_ready || !_model)
        return;
    const DialogEntry room(tr("Load from text"));
    if (!room.granted())
        return;
    const QString name = dialogs().openFileName(QApplication::activeWindow(), tr("Load from text"), QString(), csvFilter);
    if (!name.isEmpty())
        run_or_tell(name, [&] { readText(name); });
    updateActions();
}

void VariableWidget::saveSlot()
{
    if (!_ready || !_model)
        return;
    saveSelected(_view->selectionModel()->selectedIndexes());
    updateActions();
}

void VariableWidget::saveAllSlot()
{
    if (!_ready || !_model)
        return;
    // The save keeps the room made for its dialog (the window's reserve is taken again after it),
    // as the loads and the merge do.
    const DialogEntry room(tr("Save workspace"));
    if (!room.granted())
        return;
    const QString name = askWorkspaceFileName(tr("Save workspace"));
    if (!name.isEmpty())
        run_or_tell(name, [&] { save_workspace(name, _model->symbolTable(), nullptr); });
    updateActions();
}

void VariableWidget::saveAsCSVSlot()
{
    if (!_ready || !_model)
        return;
    const QModelIndexList selected = _view->selectionModel()->selectedIndexes();
    if (selected.size() == 1)
        saveAsText(selected.first());
    updateActions();
}

void VariableWidget::saveSelected(QModelIndexList indexes)
{
    if (indexes.isEmpty())
        return;
    const IndexHash<Variable> &table = _model->symbolTable();
    const QVector<int> ids = _model->tableIndexes(indexes);
    for (int id : ids) {
        if (!is_workspace_variable(table.valueAt(id))) {
            workspace_critical(tr("Workspace doesn't contains variable \"%1\"").arg(display_text(table.nameAt(id))));
            return;
        }
    }
    if (ids.isEmpty())
        return;
    const DialogEntry room(tr("Save selected variables"));
    if (!room.granted())
        return;
    const QString name = askWorkspaceFileName(tr("Save selected variables"));
    if (!name.isEmpty())
        run_or_tell(name, [&] { save_variables(name, table, ids, nullptr); });
}

void VariableWidget::saveAsText(const QModelIndex &index)
{
    const Variable &value = _model->symbolTable().valueAt(_model->tableIndex(index));
    if (value.type() == UNDEFINED_TYPE
        || (value.type() == VECTOR_TYPE && value.getVector().type() == UNDEFINED_TYPE)) {
        workspace_critical(tr("Can't save empty data"));
        return;
    }
    const DialogEntry room(tr("Save variable as text"));
    if (!room.granted())
        return;
    const QString fileName =
        dialogs().saveFileName(QApplication::activeWindow(), tr("Save variable as text"), QString(), csvFilter,
                               Dialogs::OverwriteQuestion::Chooser);
    if (!fileName.isEmpty())
        run_or_tell(fileName, [&] { writeVariableAsText(fileName, value, nullptr); });
}

void VariableWidget::removeSlot()
{
    if (!_ready || !_model)
        return;
    _model->removeSelected(_view->selectionModel()->selectedIndexes());
    updateActions();
}

void VariableWidget::saveGeometry()
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue(QStringLiteral("VariableView/c0"), _view->columnWidth(0));
    settings.setValue(QStringLiteral("VariableView/c1"), _view->columnWidth(1));
}

void VariableWidget::restoreGeometry()
{
    SettingsFile settings(organizationName, applicationName);
    for (int column = 0; column < 2; ++column) {
        const QString key = QStringLiteral("VariableView/c%1").arg(column);
        if (!settings.contains(key))
            continue;
        // A value that is no width (damaged settings), or one narrower than the header lets a
        // column be dragged (0 would hide the column for good), leaves the column as it is.
        bool ok = false;
        const uint width = settings.value(key).toString().toUInt(&ok);
        if (ok && width >= uint(_view->horizontalHeader()->minimumSectionSize()) && width <= uint(QWIDGETSIZE_MAX))
            _view->setColumnWidth(column, int(width));
    }
}
