#pragma once

#include "text_file.h"

#include <QTextEdit>

class QAction;

// The widget of every editor and viewer page of the tab widget: one file's text without line
// wrapping. Ctrl+P prints the page, Ctrl+Tab and Ctrl+Shift+Tab switch pages; a viewer page
// (the dynamic property "read_only" set true by the window) scrolls with g, G, h, j, k and l and
// closes with q.
class TextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget *parent = nullptr);

    QAction *printAction() const { return _printAction; }

    // How the page's file was written (line breaks, byte-order mark): its saves write the same.
    const TextFileForm &fileForm() const { return _fileForm; }
    void setFileForm(const TextFileForm &form) { _fileForm = form; }
    // The page's text as the bytes of its file: what was read comes back unchanged where it was
    // not edited.
    QByteArray fileBytes() const;
    // Whether the page's file was on disk when the page last read or wrote it (a save asks
    // before it writes a file that another program removed since).
    bool fileExisted() const { return _fileExisted; }
    void setFileExisted(bool existed) { _fileExisted = existed; }

signals:
    void switchToPreviousTab();
    void switchToNextTab();
    void closeCurrentPage();

public slots:
    // Asks for a printer and prints the page's document on it; cancelling prints nothing.
    void print();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAction *_printAction;
    TextFileForm _fileForm;
    bool _fileExisted = false;
};
