#pragma once

#include <QFont>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>

class MainTabWidget;
struct FileStamp;
struct TextFileForm;
class TextEdit;
class TextStore;
enum class ReadStatus;

// The editor and viewer pages of the central tab widget: opening a file on a page (or bringing
// its open page forward), offering to read a file again that changed on disk since its page read
// it, the title of a page whose text was edited, and the tables of open pages by file name,
// which forget a page however it goes.
class TextPages : public QObject
{
    Q_OBJECT

public:
    explicit TextPages(MainTabWidget *tabs, QObject *parent = nullptr);

    // Opens `fileName` on an editor page (a new unnamed page for an empty name); false when the
    // file exists but cannot be read.
    bool edit(const QString &fileName);
    // Opens `fileName` on a read-only page; a file that does not exist is reported.
    void view(const QString &fileName);
    TextEdit *editPage(const QString &fileName) const { return _editPages.value(fileName); }
    TextEdit *viewPage(const QString &fileName) const { return _viewPages.value(fileName); }
    // Asks whether to reload the current text page when its file changed since it was read.
    void checkModifiedOnDisk();
    // The font of new pages.
    void setFont(const QFont &font) { _font = font; }

    // A file is read on a thread of its own while the window goes on; a read that takes longer
    // than `milliseconds` (400 unless set) shows its progress with a Cancel button. The reading
    // thread calls `hook` after each block it read, where one is set (a test holds it there).
    static void setProgressDelay(int milliseconds);
    static void setReadHook(std::function<void(qint64 done)> hook);

signals:
    // A new page was opened and made current.
    void pageOpened(TextEdit *page);
    // The text of the current page was edited.
    void currentPageModified();
    // A file being read has come so far: `done` bytes of `total` (of every pass the read makes).
    void readProgress(qint64 done, qint64 total);

private:
    TextEdit *open(const QString &fileName, bool readOnly);
    // The text of `fileName`, its form and its stamp as it was before the read, or false after
    // telling the user that it cannot be read (nothing told when the read was cancelled).
    bool readText(const QString &fileName, TextStore *text, TextFileForm *form, FileStamp *stamp);
    // Reads `fileName` on a thread of its own, the window's events served meanwhile and the
    // progress shown once the read takes long; `cancelled` tells whether it was cancelled.
    ReadStatus readInBackground(const QString &fileName, TextStore *text, TextFileForm *form, int *error, bool *cancelled);
    // The text of `page` changed on disk since `page` read it: asks, and reloads on Yes.
    void offerReload(TextEdit *page);
    // The tab widget closed the page of `fileName`.
    void pageClosed(const QString &fileName, bool readOnly);
    // The page holds its file's text, read in `form`: it takes the file's stamp, counts as
    // unmodified, and is read-only where its text can't give the file back.
    void setFileState(TextEdit *page, const TextFileForm &form, const FileStamp &stamp, bool wasLocked);
    void setModified(TextEdit *page);
    void forget(TextEdit *page);

    MainTabWidget *_tabs;
    QFont _font;
    QHash<QString, TextEdit *> _editPages;
    QHash<QString, TextEdit *> _viewPages;
    // The pages whose reload question is open.
    QSet<TextEdit *> _asking;
    // The files being read for a page.
    QSet<QString> _reading;
};
