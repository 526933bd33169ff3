#pragma once

#include <QObject>
#include <QString>
#include <QVector>

struct CallContext;
class VirtualMachine;

// Stand-in for the workspace model until the workspace browser lands: it holds the calls the
// main window makes after a run and during `save`, and answers them without a view. Clearing
// empties the workspace table; workspace files are not read or written yet (`save` records
// "Operation not supported", load and merge report that they cannot be done).
class VariableModel : public QObject
{
    Q_OBJECT

public:
    explicit VariableModel(VirtualMachine *vm, QObject *parent = nullptr);

    void updateVariable(int index);
    void removeVariable(int index);
    void clearVariables();
    void loadWorkspace(const QString &fileName);
    void mergeWorkspace(const QString &fileName);
    bool loadFromText(const QString &fileName);
    // Called on the worker thread by `save`.
    bool saveWorkspace(const QString &path, CallContext *context);
    bool saveVariables(const QString &path, const QVector<int> &ids, CallContext *context);

signals:
    void itemUpdated(int index);

private:
    VirtualMachine *_vm;
};
