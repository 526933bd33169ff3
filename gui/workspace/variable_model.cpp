#include "variable_model.h"

#include "conflict_dialog.h"
#include "csv_dialog.h"
#include "engine_text.h"
#include "variable_widget.h"
#include "workspace_dialogs.h"

#include "engine_services.h"
#include "script.h"
#include "text_table.h"
#include "virtual_machine.h"
#include "workspace_file.h"
#include "workspace_report.h"

#include "assertion.h"
#include "constants.h"
#include "dialogs.h"
#include "vector.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

const QString csvFilter = QStringLiteral("CSV (*.csv);;Text Files (*.txt);;All Files (*)");
const QString workspaceFilter = QStringLiteral("Workspace Files(*.qwk)");

// Failures of the file readers and writers called without a context (the GUI's own calls) are
// shown in boxes; a call from another thread cannot open one and goes to the error stream.
void report_in_box(ReportKind kind, const QString &message)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        const QByteArray line = message.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    if (kind == ReportKind::Information)
        workspace_information(message);
    else
        workspace_critical(message);
}

// Reads and checks a whole workspace file, and that its new names fit `table`; a failure is
// shown and leaves the table as it is.
bool read_entries(const QString &fileName, const IndexHash<Variable> &table, WorkspaceEntries &entries)
{
    WorkspaceStatus status = read_workspace_file(fileName, entries);
    if (status == WorkspaceStatus::Ok)
        status = check_workspace_names(table, entries);
    if (status != WorkspaceStatus::Ok)
        workspace_critical(workspace_status_message(status, fileName));
    return status == WorkspaceStatus::Ok;
}

bool sort_by_row(const QModelIndex &a, const QModelIndex &b)
{
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
}

void fill_item(QStandardItem *item, const QString &text, int tableIndex)
{
    item->setText(text);
    item->setToolTip(text);
    item->setData(tableIndex, VariableModel::tableIndexRole);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

VariableModel::VariableModel(VirtualMachine *vm, QObject *parent)
    : QStandardItemModel(parent), _vm(vm)
{
    QRL_ASSERT(vm != nullptr);
    set_workspace_reporter(report_in_box);
    setupColumns();
}

VariableModel::~VariableModel()
{
    set_workspace_reporter(nullptr);
}

IndexHash<Variable> &VariableModel::symbolTable() const
{
    return _vm->mainScript()->symbolTable();
}

void VariableModel::setupColumns()
{
    setColumnCount(2);
    setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    if (_widget)
        _widget->restoreGeometry();
}

QString VariableModel::formatValue(const Variable &value)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return QStringLiteral("undefined");
    case BOOLEAN_TYPE: return value.getBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case DOUBLE_TYPE: return QString::number(value.getDouble(), 'g', 6);
    case STRING_TYPE: return QStringLiteral("\"%1\"").arg(display_text(value.getString()));
    case VECTOR_TYPE: {
        const Vector &vector = value.getVector();
        const char *kind = nullptr;
        switch (vector.type()) {
        case UNDEFINED_TYPE: return QStringLiteral("<0x0 undefined>");
        case BOOLEAN_TYPE: kind = "bool"; break;
        case DOUBLE_TYPE: kind = "double"; break;
        case STRING_TYPE: kind = "string"; break;
        default: return QStringLiteral("ERROR");
        }
        return QStringLiteral("<%1x%2 %3>").arg(vector.rowCount()).arg(vector.columnCount()).arg(QLatin1String(kind));
    }
    default: return QStringLiteral("ERROR");
    }
}

void VariableModel::updateVariable(int index)
{
    IndexHash<Variable> &table = symbolTable();
    QRL_ASSERT(table.isValidIndex(index));
    QStandardItem *nameItem = _rows.value(index);
    QStandardItem *valueItem;
    if (!nameItem) {
        nameItem = new QStandardItem;
        fill_item(nameItem, display_text(table.nameAt(index)), index);
        valueItem = new QStandardItem;
        _rows.insert(index, nameItem);
        appendRow({nameItem, valueItem});
    } else {
        valueItem = item(nameItem->row(), 1);
    }
    fill_item(valueItem, formatValue(table.valueAt(index)), index);
    emit itemUpdated(nameItem->row());
}

void VariableModel::removeVariable(int index)
{
    QStandardItem *nameItem = _rows.value(index);
    if (!nameItem)
        return;
    symbolTable().at(index) = Variable();
    _rows.remove(index);
    removeRow(nameItem->row());
    emit modelUpdated();
}

void VariableModel::clearVariables()
{
    // Records of the table are never dropped, since compiled code reaches them by index: every
    // entry becomes undefined without a value block, and so no workspace variable.
    clear_workspace(_vm);
    _rows.clear();
    clear();
    setupColumns();
}

QVector<int> VariableModel::tableIndexes(QModelIndexList &indexes, QVector<int> *rows) const
{
    std::sort(indexes.begin(), indexes.end(), sort_by_row);
    const int size = symbolTable().size();
    QVector<int> found;
    for (const QModelIndex &index : indexes) {
        const int tableIndex = index.data(tableIndexRole).toInt();
        QRL_ASSERT(tableIndex >= 0 && tableIndex < size);
        if (found.contains(tableIndex))
            continue;
        found.append(tableIndex);
        if (rows)
            rows->append(index.row());
    }
    return found;
}

void VariableModel::copyToClipboard(QModelIndexList indexes)
{
    if (indexes.isEmpty())
        return;
    std::sort(indexes.begin(), indexes.end(), sort_by_row);
    QString text;
    for (const QModelIndex &index : indexes) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += index.data(Qt::DisplayRole).toString();
    }
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void VariableModel::removeSelected(QModelIndexList indexes)
{
    if (indexes.isEmpty())
        return;
    QVector<int> rows;
    IndexHash<Variable> &table = symbolTable();
    for (int tableIndex : tableIndexes(indexes, &rows)) {
        table.at(tableIndex) = Variable();
        _rows.remove(tableIndex);
    }
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        removeRow(row);
    emit modelUpdated();
}

void VariableModel::saveVariableAsText(const QModelIndex &index)
{
    const int tableIndex = index.data(tableIndexRole).toInt();
    const IndexHash<Variable> &table = symbolTable();
    QRL_ASSERT(table.isValidIndex(tableIndex));
    const Variable &value = table.valueAt(tableIndex);
    if (value.type() == UNDEFINED_TYPE
        || (value.type() == VECTOR_TYPE && value.getVector().type() == UNDEFINED_TYPE)) {
        workspace_critical(tr("Can't save empty data"));
        return;
    }
    const QString fileName =
        dialogs().saveFileName(QApplication::activeWindow(), tr("Save variable as text"), QString(), csvFilter,
                               Dialogs::OverwriteQuestion::Chooser);
    if (!fileName.isEmpty())
        writeVariableAsText(fileName, value, nullptr);
}

// --- Workspace files -------------------------------------------------------------------------

bool VariableModel::saveWorkspace(const QString &path, CallContext *context)
{
    return save_workspace(path, symbolTable(), context);
}

bool VariableModel::saveVariables(const QString &path, const QVector<int> &ids, CallContext *context)
{
    return save_variables(path, symbolTable(), ids, context);
}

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

void VariableModel::saveWorkspaceInteractive()
{
    const QString name = askWorkspaceFileName(tr("Save workspace"));
    if (!name.isEmpty())
        saveWorkspace(name, nullptr);
}

void VariableModel::saveSelectedInteractive(QModelIndexList indexes)
{
    if (indexes.isEmpty())
        return;
    const IndexHash<Variable> &table = symbolTable();
    const QVector<int> ids = tableIndexes(indexes);
    for (int id : ids) {
        if (!is_workspace_variable(table.valueAt(id))) {
            workspace_critical(tr("Workspace doesn't contains variable \"%1\"").arg(display_text(table.nameAt(id))));
            return;
        }
    }
    if (ids.isEmpty())
        return;
    const QString name = askWorkspaceFileName(tr("Save selected variables"));
    if (!name.isEmpty())
        saveVariables(name, ids, nullptr);
}

bool VariableModel::loadWorkspace(const QString &fileName)
{
    WorkspaceEntries entries;
    if (!read_entries(fileName, symbolTable(), entries))
        return false;
    // A file without variables leaves the workspace as it is.
    if (entries.empty())
        return true;
    clearVariables();
    for (int index : insert_workspace_entries(symbolTable(), entries))
        updateVariable(index);
    return true;
}

bool VariableModel::mergeWorkspace(const QString &fileName)
{
    WorkspaceEntries entries;
    if (!read_entries(fileName, symbolTable(), entries))
        return false;
    if (entries.empty())
        return true;
    IndexHash<Variable> &table = symbolTable();

    QSet<QString> incomingNames;
    for (const WorkspaceEntry &entry : entries)
        incomingNames.insert(display_text(entry.name));
    ConflictDialog dialog;
    dialog.setSymbolTable(&table);
    dialog.setIncomingNames(&incomingNames);

    // Decided against the workspace as it was, in file order, then applied in file order: a
    // cancel at any conflict applies nothing.
    enum Resolution { Replace, Keep, Renamed };
    std::vector<Resolution> resolutions(entries.size(), Keep);
    std::vector<String> renamed;
    bool cancelled = false;
    for (size_t i = 0; i < entries.size() && !cancelled; ++i) {
        WorkspaceEntry &entry = entries[i];
        const int index = table.indexOf(entry.name);
        if (index < 0)
            continue;
        const Variable &current = table.valueAt(index);
        if (!is_workspace_variable(current)) {
            resolutions[i] = Replace;
            continue;
        }
        if (same_workspace_value(current, entry.value))
            continue;
        dialog.setVariableName(display_text(entry.name));
        dialog.setValues(formatValue(current), formatValue(entry.value));
        dialog.reset();
        run_workspace_dialog(&dialog);
        switch (dialog.state()) {
        case CONFLICT_STATE_REPLACE: resolutions[i] = Replace; break;
        case CONFLICT_STATE_IGNORE: resolutions[i] = Keep; break;
        case CONFLICT_STATE_RENAME:
            resolutions[i] = Renamed;
            entry.name = engine_text(dialog.newName());
            renamed.push_back(entry.name);
            break;
        default: cancelled = true; break;
        }
    }

    if (cancelled) {
        // The names reserved by this merge's renames are given back: undefined and hidden.
        for (const String &name : renamed) {
            Variable &reserved = table.at(table.indexOf(name));
            QRL_ASSERT(reserved.type() == UNDEFINED_TYPE);
            reserved.setFlag(true);
        }
        return true;
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        WorkspaceEntry &entry = entries[i];
        const int index = table.indexOf(entry.name);
        if (index < 0) {
            updateVariable(table.insert(entry.name, std::move(entry.value)));
        } else if (resolutions[i] != Keep) {
            table.at(index) = std::move(entry.value);
            updateVariable(index);
        }
    }
    return true;
}

bool VariableModel::loadWorkspaceInteractive()
{
    const QString name =
        dialogs().openFileName(QApplication::activeWindow(), tr("Load workspace"), QString(), workspaceFilter);
    return name.isEmpty() || loadWorkspace(name);
}

bool VariableModel::mergeWorkspaceInteractive()
{
    const QString name =
        dialogs().openFileName(QApplication::activeWindow(), tr("Merge workspace"), QString(), workspaceFilter);
    return name.isEmpty() || mergeWorkspace(name);
}

// --- Text files --------------------------------------------------------------------------------

bool VariableModel::loadFromText(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) {
        workspace_critical(tr("File \"%1\" doesn't exists").arg(fileName));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        workspace_critical(tr("Can't open file"));
        return false;
    }
    if (file.size() == 0) {
        workspace_critical(tr("File is empty"));
        return false;
    }
    IndexHash<Variable> &table = symbolTable();
    CSVDialog dialog;
    dialog.setSymbolTable(&table);
    dialog.setVariableName(QFileInfo(fileName).baseName());
    run_workspace_dialog(&dialog);
    const VariableType type = dialog.variableType();
    if (type == UNDEFINED_TYPE)
        return false;
    Variable value = parseTextTable(&file, type, nullptr);
    if (value.type() == UNDEFINED_TYPE)
        return false;
    QRL_ASSERT((value.type() == VECTOR_TYPE ? value.getVector().type() : value.type()) == type);
    updateVariable(table.insert(engine_text(dialog.variableName()), std::move(value)));
    return true;
}

bool VariableModel::loadFromTextInteractive()
{
    const QString name = dialogs().openFileName(QApplication::activeWindow(), tr("Load from text"), QString(), csvFilter);
    return !name.isEmpty() && loadFromText(name);
}
