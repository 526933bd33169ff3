/*
 * Puts the three pages on tabs above the Apply and Cancel buttons and passes the font and
 * precision calls on to the display page. Nothing is stored while the user edits: accept() makes
 * the path and update pages save, and rejecting the dialog skips that step. The pages are made in
 * the constructor, so their load from file and settings happens before the dialog is shown.
 */
#include "preferences_dialog.h"

#include "display_preferences_dialog.h"
#include "path_preferences_dialog.h"
#include "updates_preferences_dialog.h"

#include "path_watcher.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

PreferencesDialog::PreferencesDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(tr("Preferences"));
    resize(505, 428);

    auto *dialogLayout = new QVBoxLayout(this);
    dialogLayout->setObjectName(QStringLiteral("verticalLayout"));
    _tabWidget = new QTabWidget(this);
    _tabWidget->setObjectName(QStringLiteral("tabWidget"));
    dialogLayout->addWidget(_tabWidget);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setObjectName(QStringLiteral("horizontalLayout"));
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    _applyButton = new QPushButton(tr("&Apply"), this);
    _applyButton->setObjectName(QStringLiteral("applyButton"));
    // The default button gets the Return and Enter keys that the pages leave unhandled.
    _applyButton->setDefault(true);
    _applyButton->setAutoDefault(true);
    _cancelButton = new QPushButton(tr("&Cancel"), this);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    _cancelButton->setDefault(false);
    _cancelButton->setAutoDefault(false);
    buttonRow->addWidget(_applyButton);
    buttonRow->addWidget(_cancelButton);
    dialogLayout->addLayout(buttonRow);
    setTabOrder(_tabWidget, _applyButton);
    setTabOrder(_applyButton, _cancelButton);
    connect(_applyButton, &QPushButton::clicked, this, &PreferencesDialog::accept);
    connect(_cancelButton, &QPushButton::clicked, this, &PreferencesDialog::reject);

    _displayPage = new DisplayPreferencesDialog(this);
    _pathPage = new PathPreferencesDialog(this);
    _updatesPage = new UpdatesPreferencesDialog(this);
    _tabWidget->addTab(_displayPage, tr("Display"));
    _tabWidget->addTab(_pathPage, tr("Path"));
    _tabWidget->addTab(_updatesPage, tr("Updates"));
    // Escape on a page rejects that page alone, so the signal is passed on to close the whole
    // dialog. The casts give the list one common element type.
    for (QDialog *page : {static_cast<QDialog *>(_displayPage), static_cast<QDialog *>(_pathPage),
                          static_cast<QDialog *>(_updatesPage)})
        connect(page, &QDialog::rejected, this, &PreferencesDialog::reject);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::setSpinValue(int value)
{
    _displayPage->setSpinValue(value);
}

int PreferencesDialog::spinValue() const
{
    return _displayPage->spinValue();
}

void PreferencesDialog::setConsoleFont(const QFont &font)
{
    _displayPage->setConsoleFont(font);
}

QFont PreferencesDialog::consoleFont() const
{
    return _displayPage->consoleFont();
}

void PreferencesDialog::accept()
{
    // save() must stand on the left: it has to run even when there is no watcher, and the rescan
    // follows only a written file. A false result does not keep the update settings from being
    // saved or the dialog from closing.
    if (_pathPage->save() && pathWatcher)
        pathWatcher->update();
    _updatesPage->save();
    QDialog::accept();
}
