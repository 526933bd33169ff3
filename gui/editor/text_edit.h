#pragma once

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
};
