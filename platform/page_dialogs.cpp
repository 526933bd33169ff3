#include "page_dialogs.h"

#include <QVector>
#include <QWidget>

namespace {

// The guards of the dialogs open now, and the pages closed under one of them.
QVector<const PageDialogGuard *> &open_guards()
{
    static QVector<const PageDialogGuard *> guards;
    return guards;
}

QVector<QPointer<QWidget>> &closed_pages()
{
    static QVector<QPointer<QWidget>> pages;
    return pages;
}

bool on_page(const QWidget *page, const QWidget *widget)
{
    return widget && (widget == page || page->isAncestorOf(widget));
}

} // namespace

PageDialogGuard::PageDialogGuard(QWidget *widget) : _widget(widget)
{
    open_guards().append(this);
}

// The last dialog of a closed page has gone: the page follows once the event loop is back
// where the dialog was opened from, since the code that opened it (an action of the page's own
// toolbar, say) is still on its way out.
PageDialogGuard::~PageDialogGuard()
{
    open_guards().removeOne(this);
    QVector<QPointer<QWidget>> &pages = closed_pages();
    for (int i = pages.size() - 1; i >= 0; --i) {
        QWidget *page = pages.at(i);
        if (page && page_has_open_dialog(page))
            continue;
        pages.remove(i);
        if (page)
            page->deleteLater();
    }
}

bool PageDialogGuard::pageClosed() const
{
    if (!_widget)
        return true;
    for (const QPointer<QWidget> &page : closed_pages()) {
        if (page && on_page(page, _widget))
            return true;
    }
    return false;
}

bool page_has_open_dialog(QWidget *page)
{
    for (const PageDialogGuard *guard : open_guards()) {
        if (on_page(page, guard->widget()))
            return true;
    }
    return false;
}

void delete_page(QWidget *page)
{
    if (!page_has_open_dialog(page)) {
        delete page;
        return;
    }
    page->hide();
    if (!closed_pages().contains(page))
        closed_pages().append(page);
}
