#pragma once

#include "index_hash.h"
#include "variable.h"
#include "workspace_file.h"

#include <QHash>
#include <QModelIndexList>
#include <QStandardItemModel>
#include <QString>
#include <QVector>

#include <vector>

class QStandardItem;
class VirtualMachine;

// The workspace (the variable table of the engine's main script) as a two-column item model,
// "Name" and "Value": one row per shown variable, in the order in which the variables were first
// shown since the last reset. Rows hold only the table index of their entry (role
// `tableIndexRole`, in both cells); values are read from and written to the engine's table.
// The model asks nothing: the dock (VariableWidget) asks for file names and shows the boxes.
//
// Threads: everything runs on the GUI thread while no run is active.
class VariableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    static constexpr int tableIndexRole = Qt::UserRole + 1;

    explicit VariableModel(VirtualMachine *vm, QObject *parent = nullptr);
    ~VariableModel() override;

    // The text a value is shown with (also in the merge conflict dialog). A string longer than
    // previewBytes shows its first previewBytes bytes (less the bytes of a character that would be
    // cut) followed by "...".
    static QString formatValue(const Variable &value);
    static constexpr unsigned previewBytes = 4096;

    // After a run: an entry was assigned, an entry was cleared, the workspace was cleared.
    void updateVariable(int index);
    void removeVariable(int index);
    void clearVariables();
    // Stores `value` under `name`, a new entry or a replaced one, and shows it.
    void setVariable(const String &name, Variable value);

    // The dock's operations on selected cells.
    void copyToClipboard(QModelIndexList indexes);
    void removeSelected(QModelIndexList indexes);
    // The table index that the row of `index` shows.
    int tableIndex(const QModelIndex &index) const;
    // The table indexes of the rows of `indexes`, each once, in row order (indexes sorted).
    QVector<int> tableIndexes(QModelIndexList &indexes, QVector<int> *rows = nullptr) const;

    // The variables of a workspace file. Load replaces the workspace by them (none leave it as
    // it is); merge adds the entries whose names the workspace lacks and replaces those marked
    // in `replace` (one flag per entry, in file order). releaseNames gives back names that a
    // cancelled merge had reserved for renamed entries: undefined and hidden again. NoMemory
    // when the names could not be placed: every value is as it was.
    WorkspaceStatus loadEntries(WorkspaceEntries &entries);
    WorkspaceStatus mergeEntries(WorkspaceEntries &entries, const std::vector<bool> &replace);
    void releaseNames(const std::vector<String> &names);

    IndexHash<Variable> &symbolTable() const;

signals:
    void itemUpdated(int row);
    // The columns and their header labels were set anew: the widths the dock keeps are lost.
    void headersReset();
    void modelUpdated();

private:
    void setupColumns();

    VirtualMachine *_vm;
    QHash<int, QStandardItem *> _rows;
};
