#pragma once

#include <QDialog>
#include <QFont>

class DisplayPreferencesDialog;
class PathPreferencesDialog;
class QPushButton;
class QTabWidget;
class UpdatesPreferencesDialog;

// The preferences: the "Display", "Path" and "Updates" pages on tabs. Accepting it saves the
// search path (and rescans it when the file was written) and the update settings; the caller
// reads the console font and the precision afterwards and applies them. Cancelling saves
// nothing.
//
// The window opens it only while no run is active, and no run starts while it is open (it is
// modal), so the rescan on acceptance never meets a running worker.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    void setSpinValue(int value);
    int spinValue() const;
    void setConsoleFont(const QFont &font);
    QFont consoleFont() const;

    QTabWidget *tabWidget() const { return _tabWidget; }
    DisplayPreferencesDialog *displayPage() const { return _displayPage; }
    PathPreferencesDialog *pathPage() const { return _pathPage; }
    UpdatesPreferencesDialog *updatesPage() const { return _updatesPage; }
    QPushButton *applyButton() const { return _applyButton; }
    QPushButton *cancelButton() const { return _cancelButton; }

public slots:
    void accept() override;

private:
    QTabWidget *_tabWidget = nullptr;
    QPushButton *_applyButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    DisplayPreferencesDialog *_displayPage = nullptr;
    PathPreferencesDialog *_pathPage = nullptr;
    UpdatesPreferencesDialog *_updatesPage = nullptr;
};
