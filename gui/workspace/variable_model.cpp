#include "variable_model.h"

#include "call_context.h"
#include "engine_services.h"
#include "error_codes.h"
#include "machine.h"

#include "notifier.h"

#include <QCoreApplication>

VariableModel::VariableModel(VirtualMachine *vm, QObject *parent)
    : QObject(parent), _vm(vm)
{
}

void VariableModel::updateVariable(int index)
{
    emit itemUpdated(index);
}

void VariableModel::removeVariable(int)
{
}

void VariableModel::clearVariables()
{
    clear_workspace(_vm);
}

void VariableModel::loadWorkspace(const QString &fileName)
{
    notify_critical(QCoreApplication::translate("VariableModel", "Can't load workspace \"%1\"").arg(fileName));
}

void VariableModel::mergeWorkspace(const QString &fileName)
{
    notify_critical(QCoreApplication::translate("VariableModel", "Can't merge workspace \"%1\"").arg(fileName));
}

bool VariableModel::loadFromText(const QString &)
{
    return false;
}

bool VariableModel::saveWorkspace(const QString &, CallContext *context)
{
    context->machine->setError(ERR_OPERATION_NOT_SUPPORTED);
    return false;
}

bool VariableModel::saveVariables(const QString &, const QVector<int> &, CallContext *context)
{
    context->machine->setError(ERR_OPERATION_NOT_SUPPORTED);
    return false;
}
