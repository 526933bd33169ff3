#pragma once

#include <QLineEdit>

// The one-line editor of a folder path in the file browser's tool bar. The browser shows each
// folder it loads here (setText) and selects the text of a path it refused (selectAll); the
// user confirms a typed path with Return, Enter or Ctrl+M, which emit pathChanged with the
// whole text as typed (not trimmed) and go no further: returnPressed and editingFinished do
// not fire on them. Every other key, Escape among them, edits as in any line edit.
class FilePathEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FilePathEdit(QWidget *parent = nullptr);

signals:
    void pathChanged(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
