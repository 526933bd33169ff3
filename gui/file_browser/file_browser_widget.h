#pragma once

#include <QString>
#include <QWidget>

// Stand-in for the content of the "File Browser" dock until the file browser lands: it keeps
// the shown folder (which the window restores and saves) and the ready state, and declares the
// requests the window connects.
class FileBrowserWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FileBrowserWidget(QWidget *parent = nullptr);

    // False when `path` is no existing folder.
    bool setCurrentPath(const QString &path);
    // The canonical path of the shown folder.
    QString currentPath() const { return _path; }
    void setReady(bool ready) { _ready = ready; }
    bool isReady() const { return _ready; }
    void saveGeometry();
    void restoreGeometry();

signals:
    void run(const QString &fileName);
    void edit(const QString &fileName);
    void view(const QString &fileName);
    void loadCSV(const QString &fileName);

private:
    QString _path;
    bool _ready = true;
};
