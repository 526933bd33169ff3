// The preferences dialog's frame and its "Display" and "Updates" pages, the window's use of it
// (the precision, the console and editor fonts, the geometry, the prefs command, the menu entry
// during a run), and the about box.
#include "support/user_settings.h"
#include "preferences_test_support.h"

#include "about_dialog.h"
#include "console.h"
#include "text_pages.h"
#include "display_preferences_dialog.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "path_preferences_dialog.h"
#include "preferences_dialog.h"
#include "text_edit.h"
#include "updates_preferences_dialog.h"

#include "constants.h"
#include "output.h"
#include "virtual_machine.h"

#include <QAction>
#include <QCheckBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace qrl_test;

namespace {

// Casts the dialog handed to an answer. ASSERT_ macros need a void function, so EXPECT_NE is used
// here: a dialog of another type is reported as a failure and the caller gets null.
PreferencesDialog *preferences(QDialog *dialog)
{
    auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
    EXPECT_NE(prefs, nullptr);
    return prefs;
}

// The font families of every piece of text in `edit`.
QStringList fragment_families(QTextEdit *edit)
{
    QStringList families;
    // A block is one paragraph and a fragment is a run of text in one format, so a line in mixed
    // fonts gives several entries and an empty line gives none.
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            families.append(it.fragment().charFormat().font().family());
    }
    // With repeats removed, text in one font throughout gives a list of exactly one name, which is
    // what the callers compare with.
    families.removeDuplicates();
    return families;
}

// Picks a family other than the current one in the page's font list, as a user does (the
// combo keeps the point size); the family chosen.
QString choose_other_family(DisplayPreferencesDialog *page)
{
    QFontComboBox *combo = page->fontComboBox();
    // Row 0 is taken unless it is already current, then row 1, so the index really changes and the
    // page is told of it. The list must hold at least two families.
    const int row = combo->currentIndex() == 0 ? 1 : 0;
    combo->setCurrentIndex(row);
    return combo->itemText(row);
}

using PreferencesDialogTest = PreferencesTest;

// Builds the dialog without a window. The fixed parts of the frame are checked before it is shown,
// then one key press is followed from a page's field to the dialog's result.
TEST_F(PreferencesDialogTest, FrameHoldsThreePagesAndAppliesOnReturn)
{
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    ASSERT_EQ(dialog.tabWidget()->count(), 3);
    EXPECT_EQ(dialog.tabWidget()->tabText(0), "Display");
    EXPECT_EQ(dialog.tabWidget()->tabText(1), "Path");
    EXPECT_EQ(dialog.tabWidget()->tabText(2), "Updates");
    // The order of the pages matters to other code too: the Escape test below selects the path
    // page by its index, 1.
    EXPECT_EQ(dialog.tabWidget()->widget(0), dialog.displayPage());
    EXPECT_EQ(dialog.tabWidget()->widget(1), dialog.pathPage());
    EXPECT_EQ(dialog.tabWidget()->widget(2), dialog.updatesPage());
    EXPECT_EQ(dialog.tabWidget()->currentIndex(), 0);
    EXPECT_EQ(dialog.applyButton()->text(), "&Apply");
    EXPECT_TRUE(dialog.applyButton()->isDefault());
    EXPECT_EQ(dialog.cancelButton()->text(), "&Cancel");
    EXPECT_FALSE(dialog.cancelButton()->isDefault());
    // A push button in a QDialog is auto-default unless told otherwise, and would take over as
    // default button on getting the focus. Return would then cancel instead of apply.
    EXPECT_FALSE(dialog.cancelButton()->autoDefault());
    EXPECT_EQ(dialog.displayPage()->focusPolicy(), Qt::NoFocus);

    // Return in the precision box goes on to the default button: accepted, and the update
    // setting stored although nothing was changed.
    show(&dialog);
    QSpinBox *precision = dialog.displayPage()->precSpinBox();
    precision->setFocus();
    QTest::keyClick(precision, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(qrl_test::user_settings().value("updates_enabled").toString(), "1");
    // The path page was not touched, so accepting the dialog must not create a search-path file.
    EXPECT_FALSE(pathFileExists());
}

// Leaves a pending change on two pages, an added folder and an unticked box, so that a dialog that
// saved on Escape would be noticed in the path file or in the settings.
TEST_F(PreferencesDialogTest, EscapeOnAPageRejectsTheDialogAndSavesNothing)
{
    const QString lib = makeDir("lib");
    PreferencesDialog dialog;
    show(&dialog);
    // The answer has to be queued before the click, because the button asks for a folder while the
    // click is being handled.
    scripted->fileAnswers.push_back(lib);
    dialog.tabWidget()->setCurrentIndex(1);
    click(dialog.pathPage()->button("addFolderButton"));
    dialog.updatesPage()->checkBox()->setChecked(false);
    // The key goes to the list inside the page, not to the dialog, so it has to travel up through
    // the page to reject the whole dialog.
    QTest::keyClick(dialog.pathPage()->listView(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(pathFileExists());
    EXPECT_FALSE(qrl_test::user_settings().contains("updates_enabled"));
}

// The window hands the precision and the font in and applies them after "&Apply" only;
// precision values outside 5 to 15 come back as the nearer bound.
TEST_F(PreferencesDialogTest, WindowAppliesPrecisionAndFontsOnlyWhenAccepted)
{
    openWindow();
    ASSERT_TRUE(window->edit(path("page.l")));
    // The font before any dialog. The cancelled case is compared with it and must therefore come
    // first in the table: after an accepted case the console has another font.
    const QFont before = console()->font();

    struct Case
    {
        int precision;  // the output precision before the dialog
        int shown;      // what the precision box shows
        bool accept;
        int after;      // the output precision afterwards
    };
    // Traced: 7 is shown as 7 and stays after Cancel; 3 is shown as 5 and 20 as 15, and "&Apply"
    // makes those bounds the output precision; 9 is shown as 9, changed to 12 in the box and
    // applied as 12.
    const Case cases[] = {{7, 7, false, 7}, {3, 5, true, 5}, {20, 15, true, 15}, {9, 9, true, 12}};
    for (const Case &c : cases) {
        consoleOutput.setPrecision(unsigned(c.precision));
        // Read again for each case, since an accepted case changes the console's font and the next
        // dialog must be given the new one.
        const QFont font = console()->font();
        int shown = 0;
        QFont given;
        QString family;
        // Runs while showPreferences() has its dialog open, and its last click ends that dialog.
        // What is needed later is copied into locals, to be checked after the call.
        answer = [&](QDialog *dialog) {
            PreferencesDialog *prefs = preferences(dialog);
            shown = prefs->displayPage()->precSpinBox()->value();
            given = prefs->consoleFont();
            if (c.shown == 9)
                prefs->displayPage()->precSpinBox()->setValue(12);
            prefs->displayPage()->fontSizeSpinBox()->setValue(14);
            family = choose_other_family(prefs->displayPage());
            click(c.accept ? prefs->applyButton() : prefs->cancelButton());
        };
        window->showPreferences();
        EXPECT_EQ(shown, c.shown) << c.precision;
        // QFontInfo gives the family really used, so two fonts still compare equal when one names
        // the family by an alias.
        EXPECT_EQ(QFontInfo(given).family(), QFontInfo(font).family()) << c.precision;
        EXPECT_EQ(given.pointSize(), font.pointSize()) << c.precision;
        EXPECT_EQ(consoleOutput.precision(), c.after) << c.precision;
        if (c.accept) {
            EXPECT_EQ(qrl_test::user_settings().value("prec").toInt(), c.after);
            EXPECT_EQ(console()->font().family(), family);
            EXPECT_EQ(console()->font().pointSize(), 14);
            EXPECT_EQ(window->consoleFont(), console()->font());
            const QFont page = window->textPages()->editPage(path("page.l"))->font();
            EXPECT_EQ(page.family(), family);
            EXPECT_EQ(page.pointSize(), 14);
        } else {
            EXPECT_EQ(console()->font(), before);
            EXPECT_EQ(window->consoleFont(), before);
            EXPECT_EQ(window->textPages()->editPage(path("page.l"))->font().family(), before.family());
        }
    }
    // The last case leaves 12 in consoleOutput, which this test did not create, so the 7 of the
    // first case is put back.
    consoleOutput.setPrecision(7);

    // Accepted or not, the geometry is kept and given to the next dialog.
    SettingsFile settings = qrl_test::user_settings();
    const QByteArray geometry = settings.value("Preferences/geometry").toByteArray();
    EXPECT_FALSE(geometry.isEmpty());
    QSize size;
    // The first of two dialogs is resized and then rejected; the second must open at 640 by 500.
    // The size noted here is overwritten by the second answer, so only the second dialog's size is
    // checked.
    answer = [&size](QDialog *dialog) {
        size = dialog->size();
        dialog->resize(640, 500);
        dialog->reject();
    };
    window->showPreferences();
    answer = [&size](QDialog *dialog) {
        size = dialog->size();
        dialog->reject();
    };
    window->showPreferences();
    EXPECT_EQ(size, QSize(640, 500));
}

// The rescan's messages (here a script file that does not compile) are printed as soon as the
// dialog was accepted.
TEST_F(PreferencesDialogTest, AcceptingPrintsTheRescansMessagesAtOnce)
{
    const QString lib = makeDir("broken");
    write_file(lib + "/pf_broken.l", "function pf_broken( {\n");
    openWindow();
    // Only text after this point counts, so the file name cannot be matched in anything the
    // console showed earlier.
    const int before = text().size();
    scripted->fileAnswers.push_back(lib);
    answer = [](QDialog *dialog) {
        PreferencesDialog *prefs = preferences(dialog);
        click(prefs->pathPage()->button("addFolderButton"));
        click(prefs->applyButton());
    };
    window->showPreferences();
    const QString printed = text().mid(before);
    EXPECT_TRUE(printed.contains("pf_broken.l")) << printed.toStdString();
    // Nothing waits between showPreferences() and these checks: the messages must have moved from
    // the output buffer to the console within that call, leaving the buffer empty.
    EXPECT_TRUE(consoleOutput.isEmpty());
}

// The prefs command opens the dialog once its run has been served; the menu entry cannot open
// it while a command runs.
TEST_F(PreferencesDialogTest, PrefsCommandOpensItAfterTheRunAndTheMenuWaitsForTheRunsEnd)
{
    openWindow();
    bool idleWhenShown = false;
    answer = [this, &idleWhenShown](QDialog *dialog) {
        // Sampled while the dialog is open, because by the time the prompt is back the window
        // would be idle in any case.
        idleWhenShown = window->isIdle() && !window->virtualMachine()->isRunning();
        preferences(dialog)->reject();
    };
    enter("prefs");
    waitForIdlePrompt();
    EXPECT_EQ(dialogsShown, QStringList({"PreferencesDialog"}));
    EXPECT_TRUE(idleWhenShown);

    QAction *entry = window->preferencesMenuItem();
    EXPECT_TRUE(entry->isEnabled());
    type("while (true) { }");
    // The endless loop keeps the run going until it is stopped. The wait is needed because the
    // entry may still be enabled until the machine reports that it is running.
    ASSERT_TRUE(wait_for([this] { return window->virtualMachine()->isRunning(); }));
    EXPECT_FALSE(entry->isEnabled());
    // Called directly, past the disabled menu entry, so the function itself has to refuse. The
    // count stays at the one dialog the prefs command opened.
    window->showPreferences();
    EXPECT_EQ(dialogsShown.size(), 1) << "not opened during a run";
    window->stopButton()->trigger();
    waitForIdlePrompt();
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(window->menu("File")->actions().contains(entry));
}

TEST_F(PreferencesDialogTest, DisplayPageShowsTheSampleInTheChosenFont)
{
    DisplayPreferencesDialog page;
    QTextEdit *sample = page.fontSampleTextEdit();
    EXPECT_TRUE(sample->isReadOnly());
    EXPECT_EQ(sample->focusPolicy(), Qt::NoFocus);
    const QStringList lines = sample->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "function fact(n)");
    EXPECT_EQ(lines[2], "    if(n == 1 | n == 0)");
    EXPECT_EQ(lines[8], "        return n * fact(n - 1);");
    EXPECT_EQ(lines[10], "}");
    // The font is read from the text's own character format, not from the widget, since that is
    // where the sample carries it.
    const QTextCharFormat first = sample->document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(first.font().family(), "Courier New");
    EXPECT_EQ(first.font().pointSize(), 9);
    EXPECT_EQ(page.precSpinBox()->minimum(), 5);
    EXPECT_EQ(page.precSpinBox()->maximum(), 15);
    EXPECT_EQ(page.fontSizeSpinBox()->maximum(), 99);

    // A family of the list that is no alias of another (the list holds "Serif" and the like).
    QString family;
    for (int row = page.fontComboBox()->count() - 1; row >= 0 && family.isEmpty(); --row) {
        const QString name = page.fontComboBox()->itemText(row);
        // An alias resolves to another name and fails the first comparison. The second leaves out
        // the current family, so that setConsoleFont() below has something to change.
        if (QFontInfo(QFont(name)).family() == name && name != page.fontComboBox()->currentText())
            family = name;
    }
    ASSERT_FALSE(family.isEmpty());
    QFont font(family, 13);
    page.setConsoleFont(font);
    EXPECT_EQ(page.fontComboBox()->currentText(), family);
    EXPECT_EQ(page.fontSizeSpinBox()->value(), 13);
    EXPECT_EQ(page.consoleFont().pointSize(), 13);
    EXPECT_EQ(fragment_families(sample), QStringList({family}));
    // Changing the font must restyle the sample without altering its text.
    EXPECT_EQ(sample->toPlainText().split('\n'), lines);

    // A new size reaches the font and the sample; 0 is no size, the font keeps its own.
    page.fontSizeSpinBox()->setValue(17);
    EXPECT_EQ(page.consoleFont().family(), family);
    EXPECT_EQ(page.consoleFont().pointSize(), 17);
    EXPECT_EQ(sample->document()->begin().begin().fragment().charFormat().font().pointSize(), 17);
    page.fontSizeSpinBox()->setValue(0);
    EXPECT_EQ(page.consoleFont().pointSize(), 17);

    // Another family chosen in the list keeps the size.
    const QString chosen = choose_other_family(&page);
    EXPECT_EQ(page.consoleFont().family(), chosen);
    // The size box still stands at 0 here, so the 17 comes from the font and not from the box.
    EXPECT_EQ(page.consoleFont().pointSize(), 17);
    EXPECT_EQ(fragment_families(sample), QStringList({chosen}));

    // Both calls lie outside the box's range of 5 to 15: 2 becomes 5 and 99 becomes 15.
    page.setSpinValue(2);
    EXPECT_EQ(page.spinValue(), 5);
    page.setSpinValue(99);
    EXPECT_EQ(page.spinValue(), 15);
}

// The update settings: what the box and the line show for the stored values, and what
// "&Apply" or "&Cancel" leaves behind. The launcher reads "updates_enabled" as a number.
TEST_F(PreferencesDialogTest, UpdatesPageReadsAndWritesTheLaunchersValues)
{
    struct Case
    {
        const char *what;
        QVariant enabled;    // stored before (invalid: absent)
        QVariant version;    // stored before (invalid: absent)
        bool shownChecked;
        bool untick;
        bool recheck;
        bool accept;
        uint enabledAfter;   // 2: absent
        bool versionKept;
    };
    // The two "check again" rows differ only in the closing button: both empty the line, but
    // Cancel leaves "1.0.7" stored while "&Apply" removes the key. A stored 5 or "yes please"
    // shows as ticked and is rewritten as 1.
    const Case cases[] = {
        {"nothing stored", QVariant(), QVariant(), true, false, false, true, 1, false},
        {"version kept on apply", 1u, "1.0.7", true, false, false, true, 1, true},
        {"check again cancelled", 1u, "1.0.7", true, false, true, false, 1, true},
        {"check again applied", 1u, "1.0.7", true, false, true, true, 1, false},
        {"empty version removed", 1u, "", true, false, false, true, 1, false},
        {"unticked", 1u, QVariant(), true, true, false, true, 0, false},
        {"stored zero", 0u, QVariant(), false, false, false, true, 0, false},
        {"stored 5", 5u, QVariant(), true, false, false, true, 1, false},
        {"not a number", "yes please", QVariant(), true, false, false, true, 1, false},
        {"cancel keeps a stored value", "yes please", QVariant(), true, true, false, false, 2, false},
    };
    for (const Case &c : cases) {
        {
            qrl_test::clear_user_settings();
            // The inner block ends this settings object before the dialog is built and reads the
            // stored values.
            SettingsFile settings = qrl_test::user_settings();
            // An invalid value is not written at all, so the key is truly absent and not present
            // without content.
            if (c.enabled.isValid())
                settings.setValue("updates_enabled", c.enabled);
            if (c.version.isValid())
                settings.setValue("last_checked_version", c.version);
        }
        PreferencesDialog dialog;
        show(&dialog);
        UpdatesPreferencesDialog *page = dialog.updatesPage();
        EXPECT_EQ(page->checkBox()->isChecked(), c.shownChecked) << c.what;
        // An invalid version converts to an empty string, so this covers both an absent key and a
        // stored empty one.
        EXPECT_EQ(page->lineEdit()->text(), c.version.toString()) << c.what;
        EXPECT_FALSE(page->lineEdit()->isEnabled());
        EXPECT_TRUE(page->recheckButton()->isEnabled());
        if (c.untick)
            QTest::mouseClick(page->checkBox(), Qt::LeftButton);
        if (c.recheck) {
            click(page->recheckButton());
            EXPECT_TRUE(page->lineEdit()->text().isEmpty()) << c.what;
            EXPECT_FALSE(page->recheckButton()->isEnabled()) << c.what;
        }
        click(c.accept ? dialog.applyButton() : dialog.cancelButton());

        SettingsFile settings = qrl_test::user_settings();
        const QVariant enabled = settings.value("updates_enabled");
        // With 2 the stored value must be just as it was before the dialog: after Cancel "yes
        // please" is still there. It is compared as it stands, since it has no number to convert
        // to.
        if (c.enabledAfter == 2) {
            EXPECT_EQ(enabled, c.enabled) << c.what;
        } else {
            // toUInt() also gives 0 for text that is no number, so without this flag a case
            // expecting 0 would pass on any such text.
            bool isNumber = false;
            EXPECT_EQ(enabled.toUInt(&isNumber), c.enabledAfter) << c.what;
            EXPECT_TRUE(isNumber) << c.what;
        }
        // The key survives if the case keeps it, or if one was stored and the dialog was
        // cancelled. For "empty version removed" both halves are false, so even the empty key must
        // be gone after "&Apply".
        EXPECT_EQ(settings.contains("last_checked_version"), c.versionKept || (c.version.isValid() && !c.accept))
            << c.what;
        if (c.versionKept) {
            EXPECT_EQ(settings.value("last_checked_version"), c.version) << c.what;
        }
    }

    // "Check again" on an empty line only disables itself.
    qrl_test::clear_user_settings();
    UpdatesPreferencesDialog page;
    page.setRecheckSlot();
    EXPECT_FALSE(page.recheckButton()->isEnabled());
    EXPECT_TRUE(page.checkBox()->isChecked());
    // Neither building the page nor the slot stores anything; writing is left to an accepted
    // dialog.
    EXPECT_TRUE(qrl_test::user_settings().allKeys().isEmpty());
}

// Opens the box through the Help menu's own entry, found by its text, and closes it once by its
// button and once by Escape.
TEST_F(PreferencesDialogTest, AboutShowsLogoNameAndVersionAndCloses)
{
    openWindow();
    QMenu *help = window->menu("Help");
    ASSERT_NE(help, nullptr);
    QAction *about = nullptr;
    for (QAction *action : help->actions()) {
        if (action->text() == "About")
            about = action;
    }
    ASSERT_NE(about, nullptr);
    QString version;
    bool logo = false;
    answer = [&](QDialog *dialog) {
        auto *box = qobject_cast<AboutDialog *>(dialog);
        // A failure here leaves only the lambda, not the test; version and logo then keep their
        // starting values and the checks after trigger() fail as well.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "About");
        version = box->versionLabel()->text();
        // A label without a picture returns a null pixmap, so this tells a loaded logo from a
        // missing one.
        logo = !box->logoLabel()->pixmap(Qt::ReturnByValue).isNull();
        EXPECT_EQ(box->findChild<QLabel *>("label_2")->text(), "Quadrel");
        EXPECT_TRUE(box->findChild<QLabel *>("label_2")->font().bold());
        click(box->closeButton());
    };
    about->trigger();
    EXPECT_EQ(dialogsShown, QStringList({"AboutDialog"}));
    EXPECT_EQ(version, "Version 1.0.5");
    EXPECT_TRUE(logo);

    // Escape closes it as well.
    answer = [](QDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
    about->trigger();
    // dialogsShown adds up over the whole test: one showing closed by the button and one by
    // Escape.
    EXPECT_EQ(dialogsShown.size(), 2);
}

} // namespace
