#pragma once

#include "index_hash.h"
#include "variable.h"

#include <QHash>
#include <QModelIndexList>
#include <QStandardItemModel>
#include <QString>
#include <QVector>

class QStandardItem;
class VariableWidget;
class VirtualMachine;
struct CallContext;

// The workspace (the variable table of the engine's main script) as a two-column item model,
// "Name" and "Value": one row per shown variable, in the order in which the variables were first
// shown since the last reset. Rows hold only the table index of their entry (role
// `tableIndexRole`, in both cells); values are read from and written to the engine's table.
//
// Threads: everything runs on the GUI thread while no run is active, except saveWorkspace and
// saveVariables with a call context, which the `save` command calls on the worker thread during a
// run: they only read the table and touch no item. Without a context, failures are shown in
// message boxes; with one they are recorded on the context's machine.
class VariableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    static constexpr int tableIndexRole = Qt::UserRole + 1;

    explicit VariableModel(VirtualMachine *vm, QObject *parent = nullptr);
    ~VariableModel() override;

    void setWidget(VariableWidget *widget) { _widget = widget; }

    // The text a value is shown with (also in the merge conflict dialog).
    static QString formatValue(const Variable &value);

    // After a run: an entry was assigned, an entry was cleared, the workspace was cleared.
    void updateVariable(int index);
    void removeVariable(int index);
    void clearVariables();

    // The dock's operations on selected cells.
    void copyToClipboard(QModelIndexList indexes);
    void removeSelected(QModelIndexList indexes);
    void saveVariableAsText(const QModelIndex &index);

    // Workspace files. Load replaces the workspace by the file's variables; merge adds them and
    // asks about every name that the workspace holds with another value. False after a reading
    // failure (shown in a box); a merge cancelled by the user is true and changes nothing.
    bool loadWorkspace(const QString &fileName);
    bool mergeWorkspace(const QString &fileName);
    bool loadWorkspaceInteractive();
    bool mergeWorkspaceInteractive();

    // `save` on the worker thread (with its context), or the dock without one.
    bool saveWorkspace(const QString &path, CallContext *context);
    bool saveVariables(const QString &path, const QVector<int> &ids, CallContext *context);
    void saveWorkspaceInteractive();
    void saveSelectedInteractive(QModelIndexList indexes);

    // One value from a text (CSV) file under a name the user chooses; true when one was stored.
    bool loadFromText(const QString &fileName);
    bool loadFromTextInteractive();

    IndexHash<Variable> &symbolTable() const;

signals:
    void itemUpdated(int row);
    void headersChanged();
    void modelUpdated();

private:
    void setupColumns();
    // The table indexes of the rows of `indexes`, each once, in row order (indexes sorted).
    QVector<int> tableIndexes(QModelIndexList &indexes, QVector<int> *rows = nullptr) const;

    VirtualMachine *_vm;
    QHash<int, QStandardItem *> _rows;
    VariableWidget *_widget = nullptr;
};

// The save-file dialog of the dock's two workspace saves: the "qwk" suffix is added when the
// name does not end in it, and replacing an existing file is asked. Empty when cancelled.
QString askWorkspaceFileName(const QString &caption);
