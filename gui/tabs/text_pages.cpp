#include "text_pages.h"

#include "main_tab_widget.h"
#include "text_edit.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "file_reader.h"
#include "text_file.h"
#include "text_store.h"
#include "page_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

int progressDelay = 400;
std::function<void(qint64)> readHook;

// The read of a file on a thread of its own, which is stopped and waited for however the wait
// ends (memory that runs out in the window's events among it).
class ReaderThread
{
public:
    explicit ReaderThread(ReadProgress &progress) : _progress(progress) {}
    ~ReaderThread()
    {
        if (_thread.joinable()) {
            _progress.cancelled = true;
            _thread.join();
        }
    }
    ReaderThread(const ReaderThread &) = delete;
    ReaderThread &operator=(const ReaderThread &) = delete;

    // Starts `read`; false when the system gives no thread.
    template <typename Read>
    bool start(Read read)
    {
        try {
            _thread = std::thread(read);
            return true;
        } catch (const std::system_error &) {
            return false;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    void join()
    {
        if (_thread.joinable())
            _thread.join();
    }

private:
    ReadProgress &_progress;
    std::thread _thread;
};

} // namespace

void TextPages::setProgressDelay(int milliseconds)
{
    progressDelay = milliseconds;
}

void TextPages::setReadHook(std::function<void(qint64)> hook)
{
    readHook = std::move(hook);
}

// The window serves its events while the file is read (only those that are no input until the
// progress is shown, whose dialog then keeps input from the window), so that it is never frozen
// by a large file; Cancel stops the read at its next block.
ReadStatus TextPages::readInBackground(const QString &fileName, TextStore *text, TextFileForm *form, int *error,
                                       bool *cancelled)
{
    ReadProgress progress;
    progress.afterBlock = readHook;
    ReadStatus status = ReadStatus::Ok;
    std::atomic<bool> finished{false};
    ReaderThread reader(progress);
    const bool started = reader.start([&] {
        try {
            status = read_text_file(fileName, text, form, TextEdit::largestFile, error, &progress);
        } catch (...) {
            status = ReadStatus::NoMemory;
        }
        finished = true;
    });
    if (!started)
        status = read_text_file(fileName, text, form, TextEdit::largestFile, error, &progress);
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.start(15);
    std::unique_ptr<QProgressDialog> dialog;
    while (started && !finished) {
        QCoreApplication::processEvents((dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                                        | QEventLoop::WaitForMoreEvents);
        if (finished)
            break;
        // How far, once the reader knows how far it goes.
        const qint64 total = progress.total;
        const qint64 done = progress.done;
        if (total <= 0)
            continue;
        if (!dialog && clock.elapsed() >= progressDelay && !progress.cancelled) {
            dialog = std::make_unique<QProgressDialog>(tr("Reading file \"%1\"...").arg(fileName), tr("Cancel"), 0,
                                                       1000, _tabs->window());
            dialog->setWindowTitle(applicationName);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            connect(dialog.get(), &QProgressDialog::canceled, this, [&progress] { progress.cancelled = true; });
            dialog->show();
        }
        if (dialog)
            dialog->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
        emit readProgress(done, total);
    }
    reader.join();
    *cancelled = progress.cancelled;
    return status;
}

// The text of `fileName`, the form of its bytes (text_file.h) and the file's stamp as it was
// before the read (so that a change made during the read is seen as a change), or false after
// telling the user that it cannot be read. Only a regular file is read (a named pipe would
// block the window for good, a device such as /dev/zero never ends); one larger than a page
// opens, or whose text does not fit into memory, is refused with its cause, never opened empty
// or in part; so is a save in place that was cut off. A read the user cancelled says nothing.
bool TextPages::readText(const QString &fileName, TextStore *text, TextFileForm *form, FileStamp *stamp)
{
    *stamp = FileStamp::of(fileName);
    int error = 0;
    bool cancelled = false;
    const ReadStatus status = readInBackground(fileName, text, form, &error, &cancelled);
    if (cancelled) {
        text->clear();
        return false;
    }
    if (status != ReadStatus::Ok) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_read_failure(status, fileName, error, TextEdit::largestFile,
                                             TextPages::tr("Can't open file \"%1\".").arg(fileName)));
        return false;
    }
    // The page's reader takes a file that begins with a zero byte, which UTF-16 in big-endian order
    // without its mark does; read as UTF-8, such a file is refused as every reader of the program
    // refuses it (a save in place that was cut off leaves one), never shown (and saved again) as
    // part new and part old.
    if (form->encoding == TextFileForm::Utf8 && !form->byteOrderMark && !text->isEmpty() && text->at(0).isNull()) {
        text->clear();
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           file_read_failure(ReadStatus::Marked, fileName, 0, TextEdit::largestFile, QString()));
        return false;
    }
    return true;
}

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
    const bool edited = page->isModified();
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
        TextStore text;
        TextFileForm form;
        FileStamp stamp;
        const QPointer<TextEdit> reading(page);
        if (!readText(fileName, &text, &form, &stamp) || !reading)
            return;
        // One step on the page's undo stack: Ctrl+Z brings back the text the page held; a page
        // that was read-only for its file's form had no edits to bring back.
        const bool wasLocked = page->isReadOnly() && !page->property("read_only").toBool();
        if (wasLocked)
            page->setFileText(text, form);
        else
            page->reloadFileText(text, form);
        setFileState(page, form, stamp, wasLocked);
    } else {
        page->setFileStamp(now);
    }
    const int index = _tabs->indexOf(page);
    if (index > 0) {
        QString title = fileName;
        if (page->isModified())
            title += QLatin1Char('*');
        _tabs->setTabText(index, title);
    }
}

// An editor page whose text can't give the file's bytes back is made read-only (and said so,
// unless it was already), so that no save changes the file's form; one that can is editable
// again.
void TextPages::setFileState(TextEdit *page, const TextFileForm &form, const FileStamp &stamp, bool wasLocked)
{
    page->setFileStamp(stamp);
    page->setModified(false);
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

    TextStore text;
    TextFileForm form;
    FileStamp stamp = FileStamp::of(fileName);
    const bool exists = stamp.exists;
    if (readOnly && !exists) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("File \"%1\" doesn't exists").arg(fileName));
        return nullptr;
    }
    if (exists) {
        // One read of a file at a time: a request for it that comes while it is read (from the
        // end of a run served meanwhile) gets no second page.
        if (_reading.contains(fileName))
            return nullptr;
        _reading.insert(fileName);
        const QPointer<TextPages> self(this);
        struct Reading
        {
            const QPointer<TextPages> &pages;
            const QString &fileName;
            ~Reading()
            {
                if (pages)
                    pages->_reading.remove(fileName);
            }
        } reading{self, fileName};
        if (!readText(fileName, &text, &form, &stamp) || !self)
            return nullptr;
        // A page of this file that a request opened meanwhile is the one.
        if (TextEdit *open = table.value(fileName)) {
            _tabs->setCurrentWidget(open);
            return open;
        }
    }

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
    page->setFileText(text, form);
    if (readOnly)
        page->setReadOnly(true);
    setFileState(page, form, stamp, false);

    if (!readOnly)
        connect(page, &TextEdit::contentsChanged, this, [this, page] { setModified(page); });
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
}

void TextPages::pageClosed(const QString &fileName, bool readOnly)
{
    QHash<QString, TextEdit *> &table = readOnly ? _viewPages : _editPages;
    TextEdit *page = table.value(fileName);
    if (!page || page != _tabs->closingPage())
        return;
    table.remove(fileName);
}

void TextPages::setModified(TextEdit *page)
{
    if (page->property("read_only").toBool())
        return;
    const int index = _tabs->indexOf(page);
    if (index < 0)
        return;
    // Edits taken back to the text read or saved leave the page unmodified again.
    const QString fileName = page->property("file_name").toString();
    const bool modified = page->isModified();
    if (fileName.isEmpty())
        _tabs->setTabText(index, modified ? tr("New file *") : QString());
    else
        _tabs->setTabText(index, modified ? fileName + QLatin1Char('*') : fileName);
    if (modified && index == _tabs->currentIndex())
        emit currentPageModified();
}
