#pragma once

#include "file_stamp.h"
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

    // The largest file an editor or viewer page opens (1 MiB), and its longest line (16384
    // characters): a text document lays out every line it shows, a long line each time it
    // changes, and beyond these the window would not answer within a second. A page never saves
    // a file that it would refuse to open again.
    static constexpr qint64 largestFile = 1024 * 1024;
    static constexpr int longestLine = 16 * 1024;
    // Why a save of `size` bytes from this page to `path` is refused (empty when it is not): the
    // file would be larger than largestFile, or a line of the page longer than longestLine.
    QString saveRefusal(const QString &path, qint64 size) const;

    // How the page's file was written (line breaks, byte-order mark): its saves write the same.
    const TextFileForm &fileForm() const { return _fileForm; }
    void setFileForm(const TextFileForm &form) { _fileForm = form; }
    // The page's text as the bytes of its file: what was read comes back unchanged where it was
    // not edited.
    QByteArray fileBytes() const;
    // The page's file as it was when the page last read or wrote it (a save asks before it
    // writes over a file that another program changed or removed since). Setting it sets the
    // page's "last_modified" too: the file's time, or the current time when there was no file.
    const FileStamp &fileStamp() const { return _fileStamp; }
    void setFileStamp(const FileStamp &stamp);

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
    FileStamp _fileStamp;
};
