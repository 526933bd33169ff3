#pragma once

#include "preferences_page.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QItemSelection;
class QListView;
class QPushButton;
class QStandardItemModel;

// The "Path" page: the function search path, one directory a row in search order, read from
// the search-path file when the page is made and written back by save() when the list was
// changed. Rows are shown as read or chosen: nothing checks that a directory exists. A row keeps
// the entry's bytes (a folder's name need not be UTF-8) beside the text it shows, and save()
// writes those bytes: an entry that nobody changed goes back to the file exactly as it came.
class PathPreferencesDialog : public PreferencesPage
{
    Q_OBJECT

public:
    explicit PathPreferencesDialog(QWidget *parent = nullptr);
    ~PathPreferencesDialog() override;

    // Fills the list from the search-path file (called once, by the constructor).
    void load();
    // Writes the list to the search-path file when it was changed; true only when the file was
    // written (the caller then rescans the search path).
    bool save();
    // The rows as shown, first row first.
    QStringList paths() const;
    // The rows as the file holds them, first row first.
    QList<QByteArray> entries() const;
    // The row of the view's current index; -1 when there is none.
    int currentRow() const;
    // Appends `directory` and then, depth first, every subdirectory below it (hidden ones left
    // out), each parent before its children.
    void addRecursively(const QString &directory);
    bool isChanged() const { return _changed; }

    QListView *listView() const { return _listView; }
    QPushButton *button(const QString &objectName) const;

public slots:
    void updateEnabledState();
    void addPath();
    void addWithSubfolders();
    void moveUp();
    void moveToTop();
    void moveDown();
    void moveToBottom();
    void removePath();

private:
    // The directory chosen by the user; empty when cancelled.
    QString chooseDirectory();
    void appendRow(const QByteArray &entry);
    // The row that holds `entry`; -1 when none does.
    int rowOf(const QByteArray &entry) const;
    void moveCurrentRow(int target);
    void addTree(const QByteArray &directory, QList<QByteArray> &ancestors);

    QStandardItemModel *_model = nullptr;
    QListView *_listView = nullptr;
    QPushButton *_addFolderButton = nullptr;
    QPushButton *_addWithSubfoldersButton = nullptr;
    QPushButton *_moveToTopButton = nullptr;
    QPushButton *_moveUpButton = nullptr;
    QPushButton *_moveDownButton = nullptr;
    QPushButton *_moveToBottomButton = nullptr;
    QPushButton *_removeButton = nullptr;
    bool _changed = false;
};
