/*
 * Collects a variable name and an element type before a text file is parsed. The radio buttons set
 * the type as they toggle, OK trims and checks the name before accepting, and every way of giving
 * up passes through reject(). The caller learns the outcome from variableType() rather than from
 * the dialog's result, so a dialog shown again needs reset() first, and then setVariableName(),
 * because reset() empties the name field.
 */
#include "csv_dialog.h"

#include "conflict_dialog.h"
#include "workspace_dialogs.h"

#include "assertion.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CSVDialog::CSVDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CSVDialog"));
    setWindowTitle(tr("Load from text"));
    resize(244, 185);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));

    auto *nameRow = new QHBoxLayout;
    nameRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto *label = new QLabel(tr("Variable name"), this);
    label->setObjectName(QStringLiteral("label"));
    _lineEdit = new QLineEdit(this);
    _lineEdit->setObjectName(QStringLiteral("lineEdit"));
    nameRow->addWidget(label);
    nameRow->addWidget(_lineEdit);
    layout->addLayout(nameRow);

    auto *group = new QGroupBox(tr("Variable type"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto *types = new QVBoxLayout(group);
    types->setObjectName(QStringLiteral("verticalLayout"));
    // Radio buttons with the same parent exclude each other, so the group box as parent is what
    // keeps a single type checked.
    _double = new QRadioButton(tr("Double"), group);
    _double->setObjectName(QStringLiteral("doubleRadioButton"));
    _string = new QRadioButton(tr("String"), group);
    _string->setObjectName(QStringLiteral("stringRadioButton"));
    _boolean = new QRadioButton(tr("Boolean"), group);
    _boolean->setObjectName(QStringLiteral("booleanRadioButton"));
    types->addWidget(_double);
    types->addWidget(_string);
    types->addWidget(_boolean);
    layout->addWidget(group);

    // This call fills _ok and _cancel, so it has to come before the connections that use them.
    add_ok_cancel_row(this, layout, QStringLiteral("horizontalLayout_2"), &_ok, &_cancel);

    for (QRadioButton *button : {_double, _string, _boolean})
        connect(button, &QRadioButton::toggled, this, &CSVDialog::onRadioButtonPressed);
    connect(_ok, &QPushButton::clicked, this, &CSVDialog::okSlot);
    connect(_cancel, &QPushButton::clicked, this, &CSVDialog::cancelSlot);
    reset();
}

void CSVDialog::reset()
{
    // After a cancel Double may still be checked; setChecked then emits no signal, so the type has
    // to be set by hand as well.
    _double->setChecked(true);
    _lineEdit->clear();
    _type = DOUBLE_TYPE;
}

void CSVDialog::setVariableName(const QString &name)
{
    _lineEdit->setText(name);
}

// Each switch calls this twice, for the button going off and for the one going on. The flag is
// ignored, so the result rests on Qt reporting the newly checked button last: from Double to
// String, the type is set to DOUBLE_TYPE and then to STRING_TYPE.
void CSVDialog::onRadioButtonPressed(bool)
{
    QObject *from = sender();
    if (from == _double)
        _type = DOUBLE_TYPE;
    else if (from == _string)
        _type = STRING_TYPE;
    else if (from == _boolean)
        _type = BOOLEAN_TYPE;
    else
        QRL_ASSERT(!"Wrong button");
}

void CSVDialog::okSlot()
{
    _name = _lineEdit->text().trimmed();
    // Returning without accept() keeps the dialog open for another try, with the chosen type
    // intact.
    if (!is_variable_name(_name)) {
        workspace_critical(tr("\"%1\" is not valid identificator").arg(_name));
        return;
    }
    if (_table && workspace_name_taken(*_table, _name)
        && workspace_question(tr("Workspace already contains variable \"%1\". Replace it?").arg(_name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    accept();
}

void CSVDialog::cancelSlot()
{
    reject();
}

// QDialog sends Escape and closing here too, so this one override covers them along with the
// Cancel button.
void CSVDialog::reject()
{
    _type = UNDEFINED_TYPE;
    QDialog::reject();
}
