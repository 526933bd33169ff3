#pragma once

#include "index_hash.h"
#include "variable.h"
#include "variable_type.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks for the name and the element type of a value loaded from a text (CSV) file. OK takes a
// valid identifier and asks before a workspace variable of that name would be replaced; the
// type is UNDEFINED_TYPE after Cancel, Escape or closing. The dialog never changes the table.
class CSVDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CSVDialog(QWidget *parent = nullptr);

    void reset();
    void setSymbolTable(const IndexHash<Variable> *table) { _table = table; }
    void setVariableName(const QString &name);

    VariableType variableType() const { return _type; }
    const QString &variableName() const { return _name; }

    QLineEdit *nameEdit() const { return _lineEdit; }
    QRadioButton *doubleButton() const { return _double; }
    QRadioButton *stringButton() const { return _string; }
    QPushButton *okButton() const { return _ok; }
    QPushButton *cancelButton() const { return _cancel; }

public slots:
    void onRadioButtonPressed(bool);
    void okSlot();
    void cancelSlot();
    void reject() override;

private:
    QLineEdit *_lineEdit;
    QRadioButton *_double;
    QRadioButton *_string;
    QRadioButton *_boolean;
    QPushButton *_ok;
    QPushButton *_cancel;

    const IndexHash<Variable> *_table = nullptr;
    QString _name;
    VariableType _type = DOUBLE_TYPE;
};
