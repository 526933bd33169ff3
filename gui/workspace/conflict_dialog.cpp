/*
 * Asks what to do with an incoming variable whose name the workspace already has: replace, ignore
 * or rename. The radio buttons keep the choice in `_state`, which the OK and cancel paths read or
 * overwrite before the dialog closes. A rename is accepted only after its name is checked, and it
 * writes an entry for that name into the workspace table itself. A dialog used again needs reset
 * first, since the last choice stays in `_state`.
 */
#include "conflict_dialog.h"

#include "engine_text.h"
#include "workspace_dialogs.h"
#include "workspace_file.h"

#include "assertion.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

bool workspace_name_taken(const IndexHash<Variable> &table, const QString &name)
{
    // An entry in the table is not enough: one that fails is_workspace_variable leaves the name
    // free, and okSlot then overwrites it.
    const int index = table.indexOf(engine_text(name));
    return index >= 0 && is_workspace_variable(table.valueAt(index));
}

ConflictDialog::ConflictDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConflictDialog"));
    setWindowTitle(tr("Merging conflict"));
    resize(349, 226);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    _conflictLabel = new QLabel(this);
    _conflictLabel->setObjectName(QStringLiteral("conflictLabel"));
    _valuesLabel = new QLabel(this);
    _valuesLabel->setObjectName(QStringLiteral("valuesLabel"));
    layout->addWidget(_conflictLabel);
    layout->addWidget(_valuesLabel);

    auto *group = new QGroupBox(tr("How would you like to resolve this conflict?"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(group);
    grid->setObjectName(QStringLiteral("gridLayout"));
    _replace = new QRadioButton(tr("Replace current variable with new"), group);
    _replace->setObjectName(QStringLiteral("replaceRadioButton"));
    _ignore = new QRadioButton(tr("Ignore (don't import this variable)"), group);
    _ignore->setObjectName(QStringLiteral("ignoreRadioButton"));
    _rename = new QRadioButton(tr("Rename new variable"), group);
    _rename->setObjectName(QStringLiteral("renameRadioButton"));
    _lineEdit = new QLineEdit(group);
    _lineEdit->setObjectName(QStringLiteral("lineEdit"));
    _lineEdit->setEnabled(false);
    grid->addWidget(_replace, 0, 0, 1, 2);
    grid->addWidget(_ignore, 1, 0, 1, 2);
    grid->addWidget(_rename, 2, 0);
    grid->addWidget(_lineEdit, 2, 1);
    layout->addWidget(group);

    add_ok_cancel_row(this, layout, QStringLiteral("horizontalLayout"), &_ok, &_cancel);

    for (QRadioButton *button : {_replace, _ignore, _rename})
        connect(button, &QRadioButton::toggled, this, &ConflictDialog::onRadioButtonPressed);
    connect(_ok, &QPushButton::clicked, this, &ConflictDialog::okSlot);
    connect(_cancel, &QPushButton::clicked, this, &ConflictDialog::cancelSlot);
    // Runs after the connections, so that checking the first button already reaches
    // onRadioButtonPressed.
    reset();
}

void ConflictDialog::setVariableName(const QString &name)
{
    _conflictLabel->setText(QStringLiteral("Your current workspace already contains\nvariable \"%1\".").arg(name));
}

void ConflictDialog::setValues(const QString &current, const QString &incoming)
{
    // Both values go into one arg call, so a "%2" inside the current value is not taken for a
    // place to fill.
    _valuesLabel->setText(QStringLiteral("Current value: %1\nNew value:     %2").arg(current, incoming));
}

void ConflictDialog::reset()
{
    // Set directly because setChecked signals nothing when the button is already checked, as after
    // a cancel with Replace chosen.
    _state = CONFLICT_STATE_REPLACE;
    _replace->setChecked(true);
    _replace->setFocus();
    _lineEdit->clear();
}

// A change of choice calls this twice, first for the button turned off and then for the one turned
// on, so the second call decides. Going from Rename to Ignore ends with the ignore state and the
// line edit disabled.
void ConflictDialog::onRadioButtonPressed(bool)
{
    QObject *from = sender();
    if (from == _replace)
        _state = CONFLICT_STATE_REPLACE;
    else if (from == _ignore)
        _state = CONFLICT_STATE_IGNORE;
    else if (from == _rename)
        _state = CONFLICT_STATE_RENAME;
    else
        QRL_ASSERT(!"Wrong button");
    _lineEdit->setEnabled(from == _rename);
}

void ConflictDialog::okSlot()
{
    QRL_ASSERT(_state != CONFLICT_STATE_CANCEL);
    if (_state != CONFLICT_STATE_RENAME) {
        accept();
        return;
    }
    const QString name = _lineEdit->text().trimmed();
    if (!is_variable_name(name)) {
        workspace_critical(tr("\"%1\" is not valid identificator").arg(name));
        return;
    }
    QRL_ASSERT(_table);
    // The new name must also differ from the incoming names, where a set of them is given; a
    // refusal leaves the dialog open for another name.
    if (workspace_name_taken(*_table, name) || (_incomingNames && _incomingNames->contains(name))) {
        workspace_critical(tr("Workspace already contains variable \"%1\"").arg(name));
        return;
    }
    _newName = name;
    // The name is reserved: an undefined value block whose hide flag is clear.
    const String key = engine_text(name);
    // An entry found here did not count as taken above, so it is replaced in place. The table is
    // changed before the dialog closes, so the caller finds the name in it already.
    const int index = _table->indexOf(key);
    Variable reserved;
    reserved.setFlag(false);
    if (index < 0)
        _table->insert(key, std::move(reserved));
    else
        _table->at(index) = std::move(reserved);
    accept();
}

void ConflictDialog::cancelSlot()
{
    reject();
}

void ConflictDialog::reject()
{
    // Escape and closing the window come through here as well as the Cancel button, so the state
    // is set here and not in cancelSlot.
    _state = CONFLICT_STATE_CANCEL;
    QDialog::reject();
}
