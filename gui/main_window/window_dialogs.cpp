// The main window's preferences and about dialogs.
#include "main_window.h"
#include "settings_file.h"

#include "about_dialog.h"
#include "console.h"
#include "main_tab_widget.h"
#include "preferences_dialog.h"
#include "text_pages.h"

#include "constants.h"
#include "dialogs.h"
#include "output.h"
#include "virtual_machine.h"


namespace {

const QString preferencesGeometryKey = QStringLiteral("Preferences/geometry");

} // namespace

// The dialog changes the search path, the precision the worker prints with and the fonts: it
// is shown only between runs (the menu entry is disabled during a run, and the engine asks for
// it after its run has been served). While it is open no run can start, as it is modal.
void MainWindow::showPreferences()
{
    if (!_idle || _vm->isRunning())
        return;
    // Made only with room for it, as every dialog.
    const DialogEntry room(PreferencesDialog::tr("Preferences"));
    if (!room.granted())
        return;
    PreferencesDialog dialog;
    dialog.setSpinValue(consoleOutput.precision());
    dialog.setConsoleFont(console->font());
    dialog.restoreGeometry(SettingsFile(organizationName, applicationName).value(preferencesGeometryKey).toByteArray());
    if (run_dialog(&dialog) == QDialog::Accepted) {
        consoleOutput.setPrecision(unsigned(dialog.spinValue()));
        const QFont font = dialog.consoleFont();
        tabWidget->setEditorFont(font);
        console->setFont(font);
        _consoleFont = console->font();
        _textPages->setFont(_consoleFont);
        // What the rescan of the search path reported is printed now, unless a page waits in the
        // pager: then it follows the pages still queued, when the pager's keys ask for them.
        console->printBetweenCommands();
    }
    SettingsFile(organizationName, applicationName).setValue(preferencesGeometryKey, dialog.saveGeometry());
}

void MainWindow::showAbout()
{
    const DialogEntry room(AboutDialog::tr("About"));
    if (!room.granted())
        return;
    AboutDialog dialog;
    dialog.setVersionText();
    run_dialog(&dialog);
}
