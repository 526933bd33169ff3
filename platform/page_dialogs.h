#pragma once

#include <QPointer>

class QWidget;

// A page of the window's tab widget opens dialogs of its own (print, save, font, questions),
// each running an event loop of its own, in which the end of a run may close every page
// (`quit`). A page is never deleted under its own open dialog: the code that opens one holds a
// PageDialogGuard while it is open, and pages go through delete_page, which only hides a page
// that still has a dialog open and deletes it once the last one has closed. After the dialog
// the page's code asks pageClosed() and, when it is, stops: the page is on its way out, and its
// graph may be gone already.
//
// GUI thread only.
class PageDialogGuard
{
public:
    // `widget`: the page, or a widget on it.
    explicit PageDialogGuard(QWidget *widget);
    ~PageDialogGuard();
    PageDialogGuard(const PageDialogGuard &) = delete;
    PageDialogGuard &operator=(const PageDialogGuard &) = delete;

    // The page was closed while the dialog was open.
    bool pageClosed() const;
    // The widget that opened the dialog; null once it is gone.
    QWidget *widget() const { return _widget; }

private:
    QPointer<QWidget> _widget;
};

// Deletes `page` at once, or hides it and deletes it once the last dialog that it or a widget
// on it opened has closed.
void delete_page(QWidget *page);
// Whether `page` or a widget on it has a dialog open.
bool page_has_open_dialog(QWidget *page);
