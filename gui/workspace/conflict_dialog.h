#pragma once

#include "index_hash.h"
#include "variable.h"

#include <QDialog>
#include <QSet>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum ConflictState {
    CONFLICT_STATE_REPLACE = 0,
    CONFLICT_STATE_IGNORE = 1,
    CONFLICT_STATE_RENAME = 2,
    CONFLICT_STATE_CANCEL = 3,
};

// Asks, during a merge, what to do with a variable of the file whose name the workspace uses for
// another value: replace the current variable, ignore the incoming one, or import it under a new
// name. A new name must be an identifier that neither the workspace nor the file uses; an
// accepted one is reserved in the workspace table at once (an undefined entry that counts as a
// workspace variable), so that a later conflict of the same merge cannot take it. One dialog
// serves a whole merge.
class ConflictDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConflictDialog(QWidget *parent = nullptr);

    void setSymbolTable(IndexHash<Variable> *table) { _table = table; }
    void setIncomingNames(const QSet<QString> *names) { _incomingNames = names; }
    void setVariableName(const QString &name);
    void setValues(const QString &current, const QString &incoming);
    void reset();

    int state() const { return _state; }
    const QString &newName() const { return _newName; }

    QRadioButton *replaceButton() const { return _replace; }
    QRadioButton *ignoreButton() const { return _ignore; }
    QRadioButton *renameButton() const { return _rename; }
    QLineEdit *nameEdit() const { return _lineEdit; }
    QPushButton *okButton() const { return _ok; }
    QPushButton *cancelButton() const { return _cancel; }
    QLabel *conflictLabel() const { return _conflictLabel; }
    QLabel *valuesLabel() const { return _valuesLabel; }

public slots:
    void onRadioButtonPressed(bool);
    void okSlot();
    void cancelSlot();
    void reject() override;

private:
    QLabel *_conflictLabel;
    QLabel *_valuesLabel;
    QRadioButton *_replace;
    QRadioButton *_ignore;
    QRadioButton *_rename;
    QLineEdit *_lineEdit;
    QPushButton *_ok;
    QPushButton *_cancel;

    IndexHash<Variable> *_table = nullptr;
    int _state = CONFLICT_STATE_REPLACE;
    QString _newName;
    const QSet<QString> *_incomingNames = nullptr;
};

// Whether the table's entry `name` is taken: a workspace variable, or a name a rename reserved.
bool workspace_name_taken(const IndexHash<Variable> &table, const QString &name);
