/*
 * Keeps the rows of an item model in step with the variable table of the engine's main script.
 * Setting, loading and merging change the table first and then call updateVariable, which
 * refreshes the row of a table index or appends one. _rows maps a table index to the name item of
 * its row; it holds plain pointers to items the model owns, so it must change together with the
 * rows. Removing a variable blanks its table entry and drops its row.
 */
#include "variable_model.h"

#include "engine_text.h"

#include "engine_services.h"
#include "script.h"
#include "virtual_machine.h"

#include "assertion.h"
#include "vector.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <memory>

namespace {

// Orders cells as they are read, by row and then by column: (1,0), (0,1), (0,0) becomes (0,0),
// (0,1), (1,0).
bool sort_by_row(const QModelIndex &a, const QModelIndex &b)
{
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
}

void fill_item(QStandardItem *item, const QString &text, int tableIndex)
{
    item->setText(text);
    item->setToolTip(text);
    item->setData(tableIndex, VariableModel::tableIndexRole);
    // An edit in the view would change the cell's text alone and not the engine's value.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

VariableModel::VariableModel(VirtualMachine *vm, QObject *parent)
    : QStandardItemModel(parent), _vm(vm)
{
    QRL_ASSERT(vm != nullptr);
    setupColumns();
}

VariableModel::~VariableModel() = default;

IndexHash<Variable> &VariableModel::symbolTable() const
{
    return _vm->mainScript()->symbolTable();
}

// Needed after each clear() as well as at construction, since clear() drops the columns and their
// labels along with the rows.
void VariableModel::setupColumns()
{
    setColumnCount(2);
    setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    emit headersReset();
}

QString VariableModel::formatValue(const Variable &value)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return QStringLiteral("undefined");
    case BOOLEAN_TYPE: return value.getBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    // Six significant digits are for display only: 1234567 is shown as 1.23457e+06.
    case DOUBLE_TYPE: return QString::number(value.getDouble(), 'g', 6);
    case STRING_TYPE: {
        // A long text is shown by its beginning: the cell (and its tool tip) of a string of
        // millions of bytes would take as much memory again, and more to lay it out.
        const String &text = value.getString();
        if (text.length() <= previewBytes)
            return QStringLiteral("\"%1\"").arg(display_text(text));
        // Cut before a character, not inside one.
        unsigned cut = previewBytes;
        // Bytes of the form 10xxxxxx continue a character. If a three-byte character starts at
        // offset 4095, the cut at 4096 falls on its second byte and moves back to 4095, leaving
        // the whole character out. Reading the byte at the cut is within the text, which is longer
        // than previewBytes here.
        while (cut > 0 && (static_cast<unsigned char>(text.str()[cut]) & 0xc0) == 0x80)
            --cut;
        return QStringLiteral("\"%1...\"").arg(display_text(text.str(), int(cut)));
    }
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
        // Rows come first: three rows and one column of doubles give <3x1 double>.
        return QStringLiteral("<%1x%2 %3>").arg(vector.rowCount()).arg(vector.columnCount()).arg(QLatin1String(kind));
    }
    default: return QStringLiteral("ERROR");
    }
}

// The texts and items are made before the model changes: memory that runs out on the way
// leaves the row as it was (or no row), never half of one.
void VariableModel::updateVariable(int index)
{
    IndexHash<Variable> &table = symbolTable();
    QRL_ASSERT(table.isValidIndex(index));
    const QString value = formatValue(table.valueAt(index));
    // A known index keeps its row and its name, and only the value cell is rewritten. The row
    // number is asked of the item each time because removing rows above shifts it.
    if (QStandardItem *nameItem = _rows.value(index)) {
        fill_item(item(nameItem->row(), 1), value, index);
        emit itemUpdated(nameItem->row());
        return;
    }
    auto nameItem = std::make_unique<QStandardItem>();
    fill_item(nameItem.get(), display_text(table.nameAt(index)), index);
    auto valueItem = std::make_unique<QStandardItem>();
    fill_item(valueItem.get(), value, index);
    // Entered before the row is appended: if this insertion throws, the model is untouched and the
    // unique pointers free the items.
    _rows.insert(index, nameItem.get());
    try {
        appendRow({nameItem.get(), valueItem.get()});
    } catch (const std::bad_alloc &) {
        // The model owns the items once they are in it, whatever failed after that.
        if (nameItem->model()) {
            nameItem.release();
            valueItem.release();
        } else {
            // The items never reached the model and are freed on the way out, so the map must not
            // keep a pointer to one.
            _rows.remove(index);
        }
        throw;
    }
    valueItem.release();
    QStandardItem *shown = nameItem.release();
    emit itemUpdated(shown->row());
}

void VariableModel::removeVariable(int index)
{
    QStandardItem *nameItem = _rows.value(index);
    if (!nameItem)
        return;
    symbolTable().at(index) = Variable();
    _rows.remove(index);
    // The map has let go of the item, but it lives until removeRow deletes it, so its row can
    // still be read.
    removeRow(nameItem->row());
    emit modelUpdated();
}

void VariableModel::clearVariables()
{
    // Records of the table are never dropped, since compiled code reaches them by index: every
    // entry becomes undefined without a value block, and so no workspace variable.
    clear_workspace(_vm);
    // The map is emptied first because clear() deletes the items it points to.
    _rows.clear();
    clear();
    setupColumns();
}

// Sorts the caller's list in place. Both cells of a row carry the same table index, so repeats are
// skipped, and `rows` runs parallel to the result: cells (0,0), (0,1), (2,1) with table indexes 5,
// 5, 9 give {5, 9} and rows {0, 2}.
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

// Copies the shown texts, so a long string is copied as its shortened preview. Cells are joined by
// single spaces, across rows too: x, 3 and y, true give "x 3 y true".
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

// One selected cell is enough to remove the whole variable.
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
    // Rows go from the bottom up so that the remaining numbers stay right: with rows 0 and 2,
    // removing 0 first would turn row 2 into row 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        removeRow(row);
    emit modelUpdated();
}

// Needs a valid model index: an invalid one has no data, which converts to 0 and could pass for
// the first table entry.
int VariableModel::tableIndex(const QModelIndex &index) const
{
    const int tableIndex = index.data(tableIndexRole).toInt();
    QRL_ASSERT(symbolTable().isValidIndex(tableIndex));
    return tableIndex;
}

void VariableModel::setVariable(const String &name, Variable value)
{
    updateVariable(symbolTable().insert(name, std::move(value)));
}

WorkspaceStatus VariableModel::loadEntries(WorkspaceEntries &entries)
{
    // A file without variables leaves the workspace as it is.
    if (entries.empty())
        return WorkspaceStatus::Ok;
    // The step that can refuse the entries comes before the clearing, so a refusal keeps the
    // current variables and rows.
    const WorkspaceStatus status = prepare_workspace_load(symbolTable(), entries);
    if (status != WorkspaceStatus::Ok)
        return status;
    // Clearing has to precede the insertion, as it would otherwise blank the new values too.
    clearVariables();
    insert_workspace_entries(symbolTable(), entries);
    for (const WorkspaceEntry &entry : entries)
        updateVariable(entry.index);
    return WorkspaceStatus::Ok;
}

WorkspaceStatus VariableModel::mergeEntries(WorkspaceEntries &entries, const std::vector<bool> &replace)
{
    const WorkspaceStatus status = apply_workspace_merge(symbolTable(), entries, replace);
    if (status != WorkspaceStatus::Ok)
        return status;
    // Replaced variables that already have a row keep their place, and others are appended. A
    // negative index means there is no table entry to show.
    for (const WorkspaceEntry &entry : entries)
        if (entry.index >= 0)
            updateVariable(entry.index);
    return WorkspaceStatus::Ok;
}

// Each name must already be in the table, since the result of indexOf is used unchecked. It must
// also still be undefined, which holds when a merge stops before any value is stored.
void VariableModel::releaseNames(const std::vector<String> &names)
{
    IndexHash<Variable> &table = symbolTable();
    for (const String &name : names) {
        Variable &reserved = table.at(table.indexOf(name));
        QRL_ASSERT(reserved.type() == UNDEFINED_TYPE);
        reserved.setFlag(true);
    }
}
