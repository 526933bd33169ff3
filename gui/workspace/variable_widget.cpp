#include "variable_widget.h"

#include "variable_model.h"
#include "variable_view.h"
#include "workspace_dialogs.h"

#include "constants.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QSettings>
#include <QToolBar>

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
}

VariableWidget::~VariableWidget() = default;

void VariableWidget::setModel(VariableModel *model)
{
    _model = model;
    _view->setModel(model);
    model->setWidget(this);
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
    return _ready && _model && _model->loadFromText(fileName);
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
    if (_model->loadWorkspaceInteractive())
        updateActions();
}

void VariableWidget::mergeSlot()
{
    if (!_ready || !_model)
        return;
    _model->mergeWorkspaceInteractive();
    updateActions();
}

void VariableWidget::loadFromCSVSlot()
{
    if (!_ready || !_model)
        return;
    _model->loadFromTextInteractive();
    updateActions();
}

void VariableWidget::saveSlot()
{
    if (!_ready || !_model)
        return;
    _model->saveSelectedInteractive(_view->selectionModel()->selectedIndexes());
    updateActions();
}

void VariableWidget::saveAllSlot()
{
    if (!_ready || !_model)
        return;
    _model->saveWorkspaceInteractive();
    updateActions();
}

void VariableWidget::saveAsCSVSlot()
{
    if (!_ready || !_model)
        return;
    const QModelIndexList selected = _view->selectionModel()->selectedIndexes();
    if (selected.size() == 1)
        _model->saveVariableAsText(selected.first());
    updateActions();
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
    QSettings settings(organizationName, applicationName);
    settings.setValue(QStringLiteral("VariableView/c0"), _view->columnWidth(0));
    settings.setValue(QStringLiteral("VariableView/c1"), _view->columnWidth(1));
}

void VariableWidget::restoreGeometry()
{
    QSettings settings(organizationName, applicationName);
    for (int column = 0; column < 2; ++column) {
        const QString key = QStringLiteral("VariableView/c%1").arg(column);
        if (!settings.contains(key))
            continue;
        // A value that is no width (damaged settings) leaves the column as it is.
        bool ok = false;
        const uint width = settings.value(key).toString().toUInt(&ok);
        if (ok && width <= uint(QWIDGETSIZE_MAX))
            _view->setColumnWidth(column, int(width));
    }
}
