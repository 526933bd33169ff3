#include "file_browser_widget.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

FileBrowserWidget::FileBrowserWidget(QWidget *parent)
    : QWidget(parent), _path(QDir::current().canonicalPath())
{
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("The file browser comes here."), this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(note);
}

bool FileBrowserWidget::setCurrentPath(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    _path = info.canonicalFilePath();
    return true;
}

void FileBrowserWidget::saveGeometry()
{
}

void FileBrowserWidget::restoreGeometry()
{
}
