#include "main_tab_widget.h"

#include "graph_widget.h"
#include "page_tab_bar.h"
#include "text_edit.h"
#include "text_file.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "file_writer.h"
#include "page_dialogs.h"
#include "print_target.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPrinter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTextEdit>
#include <QTabBar>
#include <QToolButton>

#include <new>
#include <optional>

MainTabWidget::MainTabWidget(QWidget *parent)
    : QWidget(parent), _bar(new PageTabBar(this)), _stack(new QWidget(this)), _shelf(new QWidget(this)), _contextMenu(new QMenu(this))
{
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::TabWidget));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(_bar);
    _shelf->hide();

    _runAction = _contextMenu->addAction(QIcon(":/icons/run_small.png"), tr("Run\tF5/F9"), this,
                                         &MainTabWidget::runSlot);
    _saveAction = _contextMenu->addAction(QIcon(":/icons/save_small.png"), tr("Save\tCtrl+S"), this,
                                          &MainTabWidget::saveSlot);
    _deleteAction = _contextMenu->addAction(QIcon(":/icons/delete_small.png"), tr("Delete\tF8"), this,
                                            &MainTabWidget::removeSlot);
    _loadCSVAction = _contextMenu->addAction(tr("Load as text"), this, &MainTabWidget::loadCSVSlot);
    _closeAction = _contextMenu->addAction(tr("Close\tCtrl+W"), this, &MainTabWidget::closeSlot);
    for (QAction *action : _contextMenu->actions())
        action->setShortcut(QKeySequence());

    _closeButton = new QToolButton(this);
    _closeButton->setIcon(QIcon(":/icons/close_tab.png"));
    _closeButton->setEnabled(false);
    _closeButton->setAutoRaise(true);

    connect(_closeButton, &QToolButton::clicked, this, &MainTabWidget::closeSlot);
    connect(_bar, &PageTabBar::currentChanged, this, &MainTabWidget::onCurrentChanged);
}

int MainTabWidget::count() const
{
    return _bar->count();
}

int MainTabWidget::currentIndex() const
{
    return _bar->currentIndex();
}

QWidget *MainTabWidget::currentWidget() const
{
    return _bar->page(_bar->currentIndex());
}

QWidget *MainTabWidget::widget(int index) const
{
    return _bar->page(index);
}

int MainTabWidget::indexOf(const QWidget *page) const
{
    return _bar->indexOf(page);
}

QString MainTabWidget::tabText(int index) const
{
    return _bar->tabText(index);
}

void MainTabWidget::setTabText(int index, const QString &text)
{
    _bar->setTabText(index, text);
}

void MainTabWidget::setCurrentIndex(int index)
{
    _bar->setCurrentIndex(index);
}

void MainTabWidget::setCurrentWidget(QWidget *page)
{
    _bar->setCurrentIndex(indexOf(page));
}

// A page that comes behind the one shown stays hidden and paints nothing until it is shown.
int MainTabWidget::addTab(QWidget *page, const QString &text)
{
    const QSize hint = sizeHint();
    const QSize minimum = minimumSizeHint();
    page->setParent(_shelf);
    page->hide();
    const QPair<QSize, QSize> sizes(page->sizeHint(), page->minimumSizeHint().expandedTo(page->minimumSize()));
    _pageSizes.insert(page, sizes);
    _largestHint.add(sizes.first);
    _largestMinimum.add(sizes.second);
    const int index = _bar->addTab(page, text);
    if (page != _shownPage)
        page->setUpdatesEnabled(false);
    if (sizeHint() != hint || minimumSizeHint() != minimum)
        updateGeometry();
    return index;
}

void MainTabWidget::removeTab(int index)
{
    QWidget *page = widget(index);
    if (!page)
        return;
    const QSize hint = sizeHint();
    const QSize minimum = minimumSizeHint();
    _bar->removeTab(index);
    page->hide();
    const QPair<QSize, QSize> sizes = _pageSizes.take(page);
    _largestHint.remove(sizes.first);
    _largestMinimum.remove(sizes.second);
    if (sizeHint() != hint || minimumSizeHint() != minimum)
        updateGeometry();
}

void MainTabWidget::LargestSize::add(QSize size)
{
    ++_widths[size.width()];
    ++_heights[size.height()];
}

void MainTabWidget::LargestSize::remove(QSize size)
{
    for (auto *counts : {&_widths, &_heights}) {
        const int key = counts == &_widths ? size.width() : size.height();
        const auto found = counts->find(key);
        if (found != counts->end() && --found.value() == 0)
            counts->erase(found);
    }
}

QSize MainTabWidget::LargestSize::value() const
{
    return QSize(_widths.isEmpty() ? 0 : _widths.lastKey(), _heights.isEmpty() ? 0 : _heights.lastKey());
}

void MainTabWidget::initFrameOption(QStyleOptionTabWidgetFrame *option) const
{
    option->initFrom(this);
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int baseHeight = style()->pixelMetric(QStyle::PM_TabBarBaseHeight, nullptr, this);
    const QSize bar = _bar->isVisibleTo(this) ? _bar->sizeHint() : QSize(0, 0);
    const QSize corner = _closeButton->sizeHint();
    option->rightCornerWidgetSize = corner.boundedTo(QSize(corner.width(), bar.height() - baseHeight));
    option->shape = QTabBar::RoundedNorth;
    option->tabBarSize = bar;
    option->selectedTabRect = _bar->tabRect(_bar->currentIndex()).translated(_bar->pos());
    option->tabBarRect = _bar->geometry();
}

void MainTabWidget::setUpLayout()
{
    QStyleOptionTabWidgetFrame option;
    initFrameOption(&option);
    _bar->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this));
    _panelRect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    _stack->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this));
    _closeButton->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetRightCorner, &option, this));
    if (_shownPage)
        _shownPage->setGeometry(_stack->rect());
    update();
}

bool MainTabWidget::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        setUpLayout();
        break;
    default:
        break;
    }
    return done;
}

void MainTabWidget::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    initFrameOption(&option);
    option.rect = _panelRect;
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

// The pages' largest sizes beside the tab bar (its width hint held to 200 pixels) and the corner
// button, in the style's frame.
QSize MainTabWidget::sizeHint() const
{
    QStyleOptionTabWidgetFrame option;
    initFrameOption(&option);
    option.state = QStyle::State_None;
    const QSize corner = _closeButton->sizeHint();
    const QSize bar = _bar->sizeHint().boundedTo(QSize(200, 200));
    const QSize pages = _largestHint.value();
    const QSize size(qMax(pages.width(), bar.width() + corner.width()),
                     pages.height() + qMax(corner.height(), bar.height()));
    return style()->sizeFromContents(QStyle::CT_TabWidget, &option, size, this).expandedTo(QApplication::globalStrut());
}

QSize MainTabWidget::minimumSizeHint() const
{
    QStyleOptionTabWidgetFrame option;
    initFrameOption(&option);
    option.state = QStyle::State_None;
    const QSize corner = _closeButton->minimumSizeHint();
    const QSize bar = _bar->minimumSizeHint();
    const QSize pages = _largestMinimum.value();
    const QSize size(qMax(pages.width(), bar.width() + corner.width()),
                     pages.height() + qMax(corner.height(), bar.height()));
    return style()->sizeFromContents(QStyle::CT_TabWidget, &option, size, this).expandedTo(QApplication::globalStrut());
}

TextEdit *MainTabWidget::textPage(QWidget *page)
{
    return qobject_cast<TextEdit *>(page);
}

void MainTabWidget::setEditorFont(const QFont &font)
{
    for (int i = 1; i < count(); ++i) {
        if (TextEdit *page = textPage(widget(i)))
            page->setFont(font);
    }
}

// Removes the page at `index` with its tab; the page that is current then takes the focus. A
// page with a dialog of its own open goes once that has closed.
void MainTabWidget::discardPage(int index)
{
    QWidget *page = widget(index);
    removeTab(index);
    delete_page(page);
    if (QWidget *current = currentWidget())
        current->setFocus();
}

bool MainTabWidget::closePage(int index)
{
    if (index <= 0 || index >= count())
        return false;
    QWidget *page = widget(index);
    if (TextEdit *text = textPage(page)) {
        const QString fileName = text->property("file_name").toString();
        if (text->isModified()) {
            const QString question =
                fileName.isEmpty()
                    ? tr("The document has been modified. Do you want to save your changes?")
                    : tr("The document %1 has been modified. Do you want to save your changes?").arg(fileName);
            const PageDialogGuard open(page);
            const QMessageBox::StandardButton answer =
                dialogs().question(QApplication::activeWindow(), applicationName, question,
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
            // Closed meanwhile by a run that ended in `quit`.
            if (open.pageClosed())
                return true;
            if (answer == QMessageBox::Yes) {
                if (!savePage(indexOf(page)))
                    return false;
            } else if (answer != QMessageBox::No) {
                return false;
            }
        }
        _closingPage = page;
        if (text->property("read_only").toBool())
            emit viewTabClosed(fileName);
        else
            emit editTabClosed(fileName);
        _closingPage = nullptr;
    } else if (GraphWidget *graphPage = qobject_cast<GraphWidget *>(page)) {
        _closingPage = page;
        emit graphRemoved(graphPage->getGraph());
        _closingPage = nullptr;
    }
    // A save may have moved the tabs (a dialog's event loop); the page is found again.
    const int at = indexOf(page);
    if (at > 0)
        discardPage(at);
    return true;
}

bool MainTabWidget::saveSlot()
{
    const int index = currentIndex();
    if (GraphWidget *graphPage = qobject_cast<GraphWidget *>(currentWidget())) {
        if (index > 0)
            graphPage->saveGraph();
        return true;
    }
    return savePage(index);
}

bool MainTabWidget::savePage(int index)
{
    if (index <= 0)
        return true;
    TextEdit *page = textPage(widget(index));
    // A viewer page, or an editor page whose file's bytes its text can't give back.
    if (!page || page->property("read_only").toBool() || page->isReadOnly())
        return true;

    const bool unnamed = page->property("file_name").toString().isEmpty();
    QString path = page->property("file_name").toString();
    if (unnamed) {
        const PageDialogGuard open(page);
        path = dialogs().saveFileName(QApplication::activeWindow(), tr("Save file"), QString(), QString(),
                                         Dialogs::OverwriteQuestion::Chooser);
        if (path.isEmpty() || open.pageClosed())
            return false;
    } else if (!mayOverwrite(page, path)) {
        return false;
    }

    // The old file stays until the new text is completely written (a full disk, a size limit);
    // the page gives its text in the file's own bytes and line breaks. A link to a regular file
    // stays a link; a folder, a device or a pipe under the name is never replaced. A text larger
    // than a page opens, or whose bytes do not fit into memory, is not saved, and says why.
    const QString refusal = TextEdit::saveRefusal(path, encoded_size(page->text(), page->fileForm()));
    if (!refusal.isEmpty()) {
        dialogs().critical(QApplication::activeWindow(), applicationName, refusal);
        return false;
    }
    FileWriter file(path);
    bool written = file.open();
    try {
        written = written && write_text_file(page->text(), page->fileForm(), &file);
    } catch (const std::bad_alloc &) {
        // No room for the bytes on their way: the old file stays.
        file.discard();
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("Not enough memory to save file \"%1\".").arg(path));
        return false;
    }
    if (!written || !file.commit()) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_write_failure(file, tr("Can't open file \"%1\" to write").arg(path)));
        return false;
    }
    const int at = indexOf(page);
    if (at > 0)
        setTabText(at, path);
    page->setModified(false);
    page->setFileStamp(FileStamp::of(path));
    if (unnamed)
        page->setProperty("file_name", path);
    emit fileSaved(path);
    emit tabSaved(at);
    return true;
}

// Another program may have changed or removed the file since the page read or wrote it (the
// page keeps the file's time, size, device and inode; any of them changed is a change): the save
// asks before it overwrites that change, and says when the file is gone. False when the user
// keeps the file (or the page was closed meanwhile).
bool MainTabWidget::mayOverwrite(TextEdit *page, const QString &path)
{
    const FileStamp now = FileStamp::of(path);
    if (now == page->fileStamp())
        return true;
    QString question;
    QMessageBox::StandardButton defaultButton = QMessageBox::No;
    if (now.exists) {
        question = tr("File \"%1\" has been changed since reading. Do you want to overwrite it?");
    } else {
        question = tr("File \"%1\" has been removed since reading. Do you want to save it anyway?");
        defaultButton = QMessageBox::Yes;
    }
    const PageDialogGuard open(page);
    const QMessageBox::StandardButton answer =
        dialogs().question(QApplication::activeWindow(), applicationName, question.arg(path),
                           QMessageBox::Yes | QMessageBox::No, defaultButton);
    return answer == QMessageBox::Yes && !open.pageClosed();
}

void MainTabWidget::runSlot()
{
    if (currentIndex() <= 0 || !_runEnabled)
        return;
    TextEdit *page = textPage(currentWidget());
    if (!page || !saveSlot())
        return;
    emit run(page->property("file_name").toString());
}

void MainTabWidget::removeSlot()
{
    if (currentIndex() <= 0)
        return;
    TextEdit *page = textPage(currentWidget());
    if (!page)
        return;
    const QString path = page->property("file_name").toString();
    if (path.isEmpty())
        return;
    const PageDialogGuard open(page);
    if (dialogs().question(QApplication::activeWindow(), applicationName,
                           tr("Are you shure want to delete \"%1\"?").arg(path), QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes)
            != QMessageBox::Yes
        || open.pageClosed())
        return;
    QFile file(path);
    if (!file.exists()) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("File \"%1\" doesn't exists.").arg(path));
        return;
    }
    if (!file.remove()) {
        dialogs().critical(QApplication::activeWindow(), applicationName, tr("Can't remove \"%1\".").arg(path));
        return;
    }
    emit fileRemoved(path);
    _closingPage = page;
    if (page->property("read_only").toBool())
        emit viewTabClosed(path);
    else
        emit editTabClosed(path);
    _closingPage = nullptr;
    const int at = indexOf(page);
    if (at > 0)
        discardPage(at);
}

void MainTabWidget::loadCSVSlot()
{
    if (currentIndex() <= 0)
        return;
    if (TextEdit *page = textPage(currentWidget()))
        emit loadCSV(page->property("file_name").toString());
}

void MainTabWidget::closeSlot()
{
    if (currentIndex() > 0)
        closePage(currentIndex());
}

void MainTabWidget::print()
{
    QWidget *page = currentWidget();
    if (currentIndex() == 0) {
        auto *console = qobject_cast<QTextEdit *>(page);
        const PrintEntry room;
        if (!room.granted())
            return;
        QPrinter printer;
        if (console && dialogs().choosePrinter(nullptr, &printer)) {
            const QString failure = print_document(console->document(), &printer);
            if (!failure.isEmpty())
                dialogs().critical(QApplication::activeWindow(), applicationName, failure);
        }
    } else if (TextEdit *text = textPage(page)) {
        text->print();
    } else if (GraphWidget *graphPage = qobject_cast<GraphWidget *>(page)) {
        graphPage->printGraph();
    }
}

void MainTabWidget::switchToNextTab()
{
    if (count() > 1)
        setCurrentIndex((currentIndex() + 1) % count());
}

// Previous never shows the console: from page 1 and from the console it goes to the last page.
void MainTabWidget::switchToPreviousTab()
{
    if (count() <= 1)
        return;
    const int previous = currentIndex() - 1;
    setCurrentIndex(previous <= 0 ? count() - 1 : previous);
}

// The page now current is shown in place of the one shown before (which may have left its tab),
// taking the focus if that page had it. The page shown is the page stack's only child: the
// others wait on a hidden shelf, so that painting and laying out the stack never go through
// thousands of hidden siblings; they keep their updates off, so that nothing walks their widgets.
void MainTabWidget::onCurrentChanged(int index)
{
    _closeButton->setEnabled(index != 0);
    QWidget *shown = currentWidget();
    QWidget *before = _shownPage;
    if (shown != before) {
        _shownPage = shown;
        if (shown) {
            shown->setParent(_stack);
            shown->setUpdatesEnabled(true);
            shown->setGeometry(_stack->rect());
            shown->show();
        }
        if (before) {
            // The focus moves before the page hides, which would otherwise hand it on along the
            // window's whole focus chain.
            QWidget *focus = QApplication::focusWidget();
            if (focus && (focus == before || before->isAncestorOf(focus))) {
                if (!shown)
                    _bar->setFocus();
                else if (QWidget *inner = shown->focusWidget())
                    inner->setFocus();
                else
                    shown->setFocus();
            }
            before->hide();
            before->setParent(_shelf);
            if (indexOf(before) >= 0)
                before->setUpdatesEnabled(false);
        }
    }
    emit currentChanged(index);
}

MainTabWidget::Batch::Batch(MainTabWidget *tabs) : _tabs(tabs)
{
    if (!tabs->isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && tabs->isAncestorOf(focus))
        _focus = focus;
    _hidden = true;
    tabs->hide();
}

MainTabWidget::Batch::~Batch()
{
    if (!_hidden)
        return;
    // Showing lays the pages out, which may find memory full; a destructor lets nothing out (the
    // widget is shown with what could be had, and laid out again with the next event that asks).
    try {
        _tabs->show();
        // Hiding moved the focus out of the tab widget.
        QWidget *focus = QApplication::focusWidget();
        if (_focus && _focus->isVisible() && (!focus || !_tabs->isAncestorOf(focus)))
            _focus->setFocus();
    } catch (const std::bad_alloc &) {
    }
}

bool MainTabWidget::closeAllPages()
{
    // Only pages to close are worth a batch: the widget hidden and shown again for none (the
    // window's close with the console alone) would lay it out for nothing.
    std::optional<Batch> batch;
    if (count() > 1)
        batch.emplace(this);
    // With the console in front the pages behind it go without the current page moving, which
    // would show each next page in turn.
    if (count() > 1)
        setCurrentIndex(0);
    while (count() > 1) {
        // A modified page's question is asked over the pages, not over a window without them.
        const TextEdit *text = textPage(widget(1));
        if (text && text->isModified())
            batch.reset();
        else if (!batch)
            batch.emplace(this);
        if (!closePage(1))
            return false;
    }
    return true;
}

void MainTabWidget::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool exactlyCtrl = modifiers == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_S:
        if (exactlyCtrl) {
            saveSlot();
            return;
        }
        break;
    case Qt::Key_W:
    case Qt::Key_F4:
        if (exactlyCtrl) {
            closeSlot();
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (modifiers & Qt::ControlModifier) {
            if ((modifiers & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab)
                switchToPreviousTab();
            else
                switchToNextTab();
            return;
        }
        break;
    case Qt::Key_F5:
    case Qt::Key_F9:
        if (modifiers == Qt::NoModifier) {
            if (_runEnabled)
                runSlot();
            return;
        }
        break;
    case Qt::Key_F8:
        if (modifiers == Qt::NoModifier) {
            removeSlot();
            return;
        }
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (exactlyCtrl) {
            if (count() > 1)
                setCurrentIndex((currentIndex() + (event->key() == Qt::Key_PageUp ? count() - 1 : 1)) % count());
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MainTabWidget::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = currentIndex();
    QWidget *page = currentWidget();
    const TextEdit *text = index > 0 ? textPage(page) : nullptr;
    const bool graph = index > 0 && qobject_cast<GraphWidget *>(page);
    if (text) {
        const bool named = !text->property("file_name").toString().isEmpty();
        _runAction->setEnabled(_runEnabled);
        // Off on a viewer page, and on an editor page whose file its text cannot give back.
        _saveAction->setEnabled(!text->isReadOnly());
        _deleteAction->setEnabled(named);
        // Loading changes the workspace, which a run may be using: only between runs.
        _loadCSVAction->setEnabled(named && _runEnabled);
        _closeAction->setEnabled(true);
    } else {
        _runAction->setEnabled(false);
        _saveAction->setEnabled(graph);
        _deleteAction->setEnabled(false);
        _loadCSVAction->setEnabled(false);
        _closeAction->setEnabled(graph);
    }
    _contextMenu->popup(event->globalPos());
}
