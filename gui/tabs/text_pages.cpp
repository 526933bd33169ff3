#include "text_pages.h"

#include "main_tab_widget.h"
#include "text_edit.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "file_reader.h"
#include "page_dialogs.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The text of `fileName`, the form of its bytes (text_file.h) and the file's stamp as it was
// before the read (so that a change made during the read is seen as a change), or false after
// telling the user that it cannot be read. Only a regular file is read (a named pipe would
// block the window for good, a device such as /dev/zero never ends), and one larger than a page
// opens, or with a line longer than a page opens, is refused with its size, never opened empty
// or in part; so is a save in place that was cut off.
bool read_text_file(const QString &fileName, QString *text, TextFileForm *form, FileStamp *stamp)
{
    *stamp = FileStamp::of(fileName);
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(fileName, bytes, TextEdit::largestFile, &error);
    if (status != ReadStatus::Ok) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_read_failure(status, fileName, error, TextEdit::largestFile,
                                             TextPages::tr("Can't open file \"%1\".").arg(fileName)));
        return false;
    }
    *text = decode_text_file(bytes, form);
    // UTF-8 text begins with no zero byte: a save in place that was cut off does. Refused, never
    // shown (and saved again) as part new and part old. UTF-16 in big-endian order without its
    // mark begins with one: the writer never marks such contents.
    if (form->encoding == TextFileForm::Utf8 && begins_with_in_place_mark(bytes)) {
        dialogs().critical(QApplication::activeWindow(), applicationName, cut_save_failure(fileName));
        return false;
    }
    const int longest = longest_line(*text);
    if (longest > TextEdit::longestLine) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           TextPages::tr("File \"%1\" has a line of %2 characters: the longest line a page opens has "
                                         "%3.")
                               .arg(fileName)
                               .arg(longest)
                               .arg(TextEdit::longestLine));
        return false;
    }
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
    // Any change of the file's time, size or identity counts, a time that went back included
    // (an older copy put in its place).
    const FileStamp now = FileStamp::of(fileName);
    if (!now.exists || now == page->fileStamp() || _asking.contains(page))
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
        FileStamp stamp;
        if (!read_text_file(fileName, &text, &form, &stamp))
            return;
        // One step on the page's undo stack: Ctrl+Z brings back the text the page held; a page
        // that was read-only for its file's form had no edits to bring back.
        const bool wasLocked = page->isReadOnly() && !page->property("read_only").toBool();
        if (wasLocked) {
            page->setPlainText(text);
        } else {
            QTextCursor cursor(page->document());
            cursor.beginEditBlock();
            cursor.select(QTextCursor::Document);
            cursor.insertText(text);
            cursor.endEditBlock();
        }
        setFileText(page, form, stamp, wasLocked);
    } else {
        page->setFileStamp(now);
    }
    const int index = _tabs->indexOf(page);
    if (index > 0) {
        QString title = fileName;
        if (page->document()->isModified())
            title += QLatin1Char('*');
        _tabs->setTabText(index, title);
    }
}

// The page's document holds the text of its file, read in `form`: its blocks take the file's line
// breaks and the page its form and stamp. An editor page whose text can't give the file's bytes
// back is made read-only (and said so, unless it was already), so that no save changes the
// file's form; one that can is editable again.
void TextPages::setFileText(TextEdit *page, const TextFileForm &form, const FileStamp &stamp, bool wasLocked)
{
    mark_line_breaks(page->document(), form);
    page->setFileForm(form);
    page->setFileStamp(stamp);
    page->document()->setModified(false);
    if (page->property("read_only").toBool())
        return;
    const bool locked = !form.notWritable.isEmpty();
    page->setReadOnly(locked);
    if (locked && !wasLocked) {
        const QString fileName = page->property("file_name").toString();
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("File \"%1\" is %2, which a page can't write back as it is: it is opened read-only.")
                               .arg(fileName, form.notWritable));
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
    FileStamp stamp = FileStamp::of(fileName);
    const bool exists = stamp.exists;
    if (readOnly && !exists) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("File \"%1\" doesn't exists").arg(fileName));
        return nullptr;
    }
    if (exists && !read_text_file(fileName, &text, &form, &stamp))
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
    page->setProperty("read_only", readOnly);
    page->setProperty("file_name", fileName);
    // Tab stops of four characters of the window's own font, set before the text so that it is
    // laid out once.
    page->setTabStopDistance(4 * QFontMetricsF(_tabs->window()->font()).averageCharWidth());
    page->setPlainText(text);
    if (readOnly)
        page->setReadOnly(true);
    setFileText(page, form, stamp, false);

    if (!readOnly) {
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
