#include "text_pages.h"

#include "main_tab_widget.h"
#include "text_edit.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "file_reader.h"
#include "page_dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The text of `fileName` and the form of its bytes (text_file.h), or false after telling the
// user that it cannot be read. Only a regular file is read (a named pipe would block the window
// for good, a device such as /dev/zero never ends), and one larger than a page can edit is
// refused with its size, never opened empty or in part.
bool read_text_file(const QString &fileName, QString *text, TextFileForm *form)
{
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(fileName, bytes, TextPages::largestFile, &error);
    if (status != ReadStatus::Ok) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_read_failure(status, fileName, error, TextPages::largestFile,
                                             TextPages::tr("Can't open file \"%1\".").arg(fileName)));
        return false;
    }
    *text = decode_text_file(bytes, form);
    return true;
}

} // namespace

TextPages::TextPages(MainTabWidget *tabs, QObject *parent)
    : QObject(parent), _tabs(tabs)
{
    connect(tabs, &MainTabWidget::editTabClosed, this, [this](const QString &fileName) { pageClosed(fileName, false); });
    connect(tabs, &MainTabWidget::viewTabClosed, this, [this](const QString &fileName) { pageClosed(fileName, true); });
}

bool TextPages::edit(const QString &fileName)
{
    return open(fileName, false) != nullptr;
}

void TextPages::view(const QString &fileName)
{
    open(fileName, true);
}

void TextPages::offerReload(TextEdit *page)
{
    const QString fileName = page->property("file_name").toString();
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    if (!info.exists() || page->property("last_modified").toDateTime() >= info.lastModified()
        || _asking.contains(page))
        return;
    // Edits not saved yet would be lost: the question says so, and No is the default then.
    const bool edited = page->document()->isModified();
    const QString question =
        edited ? tr("File \"%1\" has been changed since reading. Your unsaved changes to it will be lost. "
                    "Do you want to update it?")
               : tr("File \"%1\" has been changed since reading. Do you want to update it?");
    // The question runs an event loop of its own: the end of a run served in it comes back
    // here for the current page (it is asked once), and a run that ends in `quit` closes the page
    // (nothing more is done with it).
    _asking.insert(page);
    const PageDialogGuard open(page);
    const QMessageBox::StandardButton answer =
        dialogs().question(QApplication::activeWindow(), applicationName, question.arg(fileName),
                           QMessageBox::Yes | QMessageBox::No, edited ? QMessageBox::No : QMessageBox::Yes);
    _asking.remove(page);
    if (open.pageClosed())
        return;
    if (answer == QMessageBox::Yes) {
        QString text;
        TextFileForm form;
        if (!read_text_file(fileName, &text, &form))
            return;
        page->setFileForm(form);
        // One step on the page's undo stack: Ctrl+Z brings back the text the page held.
        QTextCursor cursor(page->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
        for (QTextBlock block = page->document()->begin(); block.isValid(); block = block.next())
            block.setUserState(-1);
        mark_line_breaks(page->document(), form);
        page->setFileExisted(true);
        page->document()->setModified(false);
    }
    page->setProperty("last_modified", QFileInfo(fileName).lastModified());
    const int index = _tabs->indexOf(page);
    if (index > 0) {
        QString title = fileName;
        if (page->document()->isModified())
            title += QLatin1Char('*');
        _tabs->setTabText(index, title);
    }
}

void TextPages::checkModifiedOnDisk()
{
    if (_tabs->currentIndex() <= 0)
        return;
    TextEdit *page = MainTabWidget::textPage(_tabs->currentWidget());
    if (!page)
        return;
    const QString fileName = page->property("file_name").toString();
    const QHash<QString, TextEdit *> &table = page->property("read_only").toBool() ? _viewPages : _editPages;
    const auto entry = table.constFind(fileName);
    if (entry != table.constEnd() && entry.value() != page)
        return;
    offerReload(page);
}

TextEdit *TextPages::open(const QString &fileName, bool readOnly)
{
    QHash<QString, TextEdit *> &table = readOnly ? _viewPages : _editPages;
    if (TextEdit *open = table.value(fileName)) {
        offerReload(open);
        _tabs->setCurrentWidget(open);
        open->setFocus();
        return open;
    }

    QString text;
    TextFileForm form;
    const bool exists = !fileName.isEmpty() && QFileInfo::exists(fileName);
    if (readOnly && !exists) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("File \"%1\" doesn't exists").arg(fileName));
        return nullptr;
    }
    if (exists && !read_text_file(fileName, &text, &form))
        return nullptr;

    auto *page = new TextEdit(_tabs);
    page->setFont(_font);
    connect(page, &TextEdit::switchToNextTab, _tabs, &MainTabWidget::switchToNextTab);
    connect(page, &TextEdit::switchToPreviousTab, _tabs, &MainTabWidget::switchToPreviousTab);
    if (readOnly)
        connect(page, &TextEdit::closeCurrentPage, _tabs, [this] {
            if (_tabs->currentIndex() > 0)
                _tabs->closePage(_tabs->currentIndex());
        });
    page->setPlainText(text);
    page->setFileForm(form);
    mark_line_breaks(page->document(), form);
    page->setFileExisted(exists);
    page->document()->setModified(false);
    // Tab stops of four characters of the window's own font.
    page->setTabStopDistance(4 * QFontMetricsF(_tabs->window()->font()).averageCharWidth());

    page->setProperty("read_only", readOnly);
    page->setProperty("file_name", fileName);
    page->setProperty("last_modified", exists ? QFileInfo(fileName).lastModified() : QDateTime::currentDateTime());
    if (readOnly) {
        page->setReadOnly(true);
    } else {
        QTextDocument *document = page->document();
        connect(document, &QTextDocument::contentsChanged, this, [this, document] { setModified(document); });
        _documents.insert(document, page);
    }
    // However a page goes, the tables forget it.
    connect(page, &QObject::destroyed, this, [this, page] { forget(page); });

    if (!fileName.isEmpty())
        table.insert(fileName, page);
    _tabs->addTab(page, fileName);
    _tabs->setCurrentWidget(page);
    page->setFocus();
    emit pageOpened(page);
    return page;
}

void TextPages::forget(TextEdit *page)
{
    for (QHash<QString, TextEdit *> *table : {&_editPages, &_viewPages}) {
        for (auto it = table->begin(); it != table->end();) {
            if (it.value() == page)
                it = table->erase(it);
            else
                ++it;
        }
    }
    for (auto it = _documents.begin(); it != _documents.end();) {
        if (it.value() == page)
            it = _documents.erase(it);
        else
            ++it;
    }
}

void TextPages::pageClosed(const QString &fileName, bool readOnly)
{
    QHash<QString, TextEdit *> &table = readOnly ? _viewPages : _editPages;
    TextEdit *page = table.value(fileName);
    if (!page || page != _tabs->closingPage())
        return;
    _documents.remove(page->document());
    table.remove(fileName);
}

void TextPages::setModified(QTextDocument *document)
{
    TextEdit *page = _documents.value(document);
    if (!page || page->property("read_only").toBool())
        return;
    const int index = _tabs->indexOf(page);
    if (index < 0)
        return;
    const QString fileName = page->property("file_name").toString();
    _tabs->setTabText(index, fileName.isEmpty() ? tr("New file *") : fileName + QLatin1Char('*'));
    if (index == _tabs->currentIndex())
        emit currentPageModified();
}
