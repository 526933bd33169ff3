// The real dialogs behind platform/dialogs.h, each opened once and answered the way a user
// would, and the program's icons.
#include "gui_test_support.h"

#include "dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

using namespace qrl_test;

namespace {

// Answers the next dialog that is shown: `answer` runs on it from the event loop once it is up.
class DialogAnswer : public QObject
{
public:
    // A filter on the application object sees the events of every object in the GUI thread, so the
    // dialog need not exist yet or be known by pointer.
    explicit DialogAnswer(std::function<void(QDialog *)> answer) : _answer(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    ~DialogAnswer() override { qApp->removeEventFilter(this); }

    // Also the mark that this object has done its work: once set, later dialogs are ignored. It
    // stays empty if no dialog was shown.
    QString shownClass;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() == QEvent::Show && dialog && shownClass.isEmpty()) {
            shownClass = dialog->metaObject()->className();
            // The dialog may be deleted before the timer fires; the pointer is then null and the
            // answer is skipped.
            QPointer<QDialog> target(dialog);
            // The Show event arrives while the dialog is still being shown, before its own event
            // loop runs. A zero timer puts the answer off until that loop is turning and can be
            // ended by it. With `this` as context the call is dropped if the answer object goes
            // first.
            QTimer::singleShot(0, this, [this, target] {
                if (target)
                    _answer(target);
            });
        }
        // The base class returns false, so the event still reaches the dialog; this filter only
        // watches.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QDialog *)> _answer;
};

void accept(QDialog *dialog)
{
    dialog->accept();
}

void reject(QDialog *dialog)
{
    dialog->reject();
}

// Calls the Qt implementation directly instead of through dialogs(), so no scripted provider can
// answer in its place. SetUp makes sure an application object exists before a widget is created.
class RealDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { gui_application(); }
    QtDialogs real;
};

TEST_F(RealDialogsTest, MessageBoxes)
{
    {
        // The inner block ends the life of this answer, so its filter is gone before the next box
        // opens.
        DialogAnswer answer([](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Something failed");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        });
        real.critical(nullptr, "Quadrel", "Something failed");
        EXPECT_EQ(answer.shownClass, "QMessageBox");
    }
    DialogAnswer answer([](QDialog *dialog) {
        qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Yes)->click();
    });
    // Yes is clicked while No is the default, so the result must come from the click and not from
    // the default button.
    EXPECT_EQ(real.question(nullptr, "Quadrel", "Sure?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::Yes);

    // The previous `answer` is still installed here, but it has already served one dialog and
    // leaves this one alone.
    DialogAnswer information([](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(real.information(nullptr, "Quadrel", "Replace?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::Yes);
    EXPECT_EQ(information.shownClass, "QMessageBox");
}

TEST_F(RealDialogsTest, FileDialogs)
{
    QTemporaryDir dir;
    write_file(dir.filePath("a.l"), "x = 1\n");
    {
        DialogAnswer answer([&](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(dir.filePath("a.l"));
            // QFileDialog overrides accept() as protected. Calling through the QDialog base gets
            // past the access check, and virtual dispatch still runs the file dialog's own
            // version.
            static_cast<QDialog *>(files)->accept();
        });
        EXPECT_EQ(real.openFileName(nullptr, "Open File", dir.path(), QString()), dir.filePath("a.l"));
    }
    // The chooser's own overwrite question is on unless the caller asks it.
    for (const auto overwrite : {Dialogs::OverwriteQuestion::Chooser, Dialogs::OverwriteQuestion::Caller}) {
        bool chooserAsks = false;
        DialogAnswer answer([&](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(files, nullptr);
            // The Qt option is a negative one: when it is set the chooser does not ask, hence the
            // negation.
            chooserAsks = !files->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        });
        EXPECT_EQ(real.saveFileName(nullptr, "Save history", dir.path(), QString(), overwrite), QString());
        // Needed for the Caller round, where `chooserAsks` would be false even if no dialog had
        // opened and the lambda had never run.
        EXPECT_EQ(answer.shownClass, "QFileDialog");
        EXPECT_EQ(chooserAsks, overwrite == Dialogs::OverwriteQuestion::Chooser);
    }
    DialogAnswer answer(reject);
    EXPECT_EQ(real.existingDirectory(nullptr, "Folder", dir.path()), QString());
    EXPECT_EQ(answer.shownClass, "QFileDialog");
}

TEST_F(RealDialogsTest, FontDialog)
{
    QFont font("DejaVu Sans Mono", 11);
    {
        DialogAnswer answer(accept);
        EXPECT_TRUE(real.chooseFont(nullptr, "Font", &font));
        EXPECT_EQ(answer.shownClass, "QFontDialog");
    }
    // Accepting the untouched dialog must give back the size it was opened with. The family is not
    // compared, so a machine without that font may substitute another.
    EXPECT_EQ(font.pointSize(), 11);
    DialogAnswer answer(reject);
    EXPECT_FALSE(real.chooseFont(nullptr, "Font", &font));
}

TEST_F(RealDialogsTest, InputDialogs)
{
    {
        DialogAnswer answer([](QDialog *dialog) {
            // The input dialog does not expose its editor, so it is looked up among the children
            // by type. The text passed in is both the start value and the result: "start" becomes
            // "answer".
            dialog->findChild<QLineEdit *>()->setText("answer");
            dialog->accept();
        });
        QString text = "start";
        EXPECT_TRUE(real.inputText(nullptr, "Name", "New name:", &text));
        EXPECT_EQ(text, "answer");
        EXPECT_EQ(answer.shownClass, "QInputDialog");
    }
    DialogAnswer answer([](QDialog *dialog) {
        // A spin box clamps to its range, and Qt's default is 0 to 99. 640 survives only if the
        // range 1 to 10000 was passed on; otherwise the result would be 99.
        dialog->findChild<QSpinBox *>()->setValue(640);
        dialog->accept();
    });
    int value = 100;
    EXPECT_TRUE(real.inputInteger(nullptr, "Size", "Width:", &value, 1, 10000));
    EXPECT_EQ(value, 640);
}

TEST_F(RealDialogsTest, PrintDialog)
{
    QPrinter printer;
    DialogAnswer answer(reject);
    EXPECT_FALSE(real.choosePrinter(nullptr, &printer));
    EXPECT_EQ(answer.shownClass, "QPrintDialog");
}

// A room that grants or refuses every dialog, and notes what asked and what left.
class RecordingRoom : public DialogRoom
{
public:
    // Members are initialised in the order they are declared, so `_previous` comes last and the
    // room is installed only when its list, counter and grant are ready.
    explicit RecordingRoom(bool grant) : _grant(grant), _previous(set_dialog_room(this)) {}
    ~RecordingRoom() override { set_dialog_room(_previous); }

    bool enter(const QString &what) override
    {
        // Noted before the answer is given, so refused requests are listed too.
        entered.append(what);
        return _grant;
    }
    void leave() override { ++left; }

    QStringList entered;
    int left = 0;

private:
    bool _grant;
    DialogRoom *_previous;
};

// Every dialog asks the room before it opens: a refused one is not opened at all and answers as
// a cancelled one does (a box with its escape button); a granted one opens as before and the room
// hears when it has closed.
TEST(DialogRoomTest, ARefusedDialogIsNotOpenedAndAnswersAsCancelled)
{
    gui_application();
    struct Case
    {
        // For a message box this is its text, for file and input dialogs the caption or title, and
        // for a dialog passed to run_dialog its window title. The font case passes an empty title
        // and still expects "Select Font".
        const char *what;                      // what the room is told
        // Turning each result into text lets one table hold dialogs that return buttons, names,
        // flags and dialog codes.
        std::function<QString()> call;         // the dialog, its answer as text
        const char *refused;                   // the answer when refused
    };
    // Buttons are compared by their enum value in decimal: Cancel is 0x400000, so "4194304"; No is
    // 0x10000, so "65536"; Ok is 0x400, so "1024".
    auto button = [](QMessageBox::StandardButton b) { return QString::number(int(b)); };
    QFont font;
    QString text = QStringLiteral("start");
    int value = 5;
    QPrinter printer;
    // The lambdas hold `font`, `text`, `value` and `printer` by reference, so all cases share
    // them.
    const Case cases[] = {
        {"Can't open file", [] { dialogs().critical(nullptr, "Quadrel", "Can't open file"); return QString(); }, ""},
        {"Save changes?",
         [&] {
             return button(dialogs().question(nullptr, "Quadrel", "Save changes?",
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes));
         },
         "4194304"},
        {"Replace it?",
         [&] {
             return button(dialogs().information(nullptr, "Quadrel", "Replace it?", QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::No));
         },
         "65536"},
        {"Done", [&] { return button(dialogs().question(nullptr, "Quadrel", "Done", QMessageBox::Ok, QMessageBox::Ok)); },
         "1024"},
        {"Open File", [] { return dialogs().openFileName(nullptr, "Open File", QString(), QString()); }, ""},
        {"Save workspace",
         [] {
             return dialogs().saveFileName(nullptr, "Save workspace", QString(), QString(),
                                           Dialogs::OverwriteQuestion::Caller);
         },
         ""},
        {"Select directory", [] { return dialogs().existingDirectory(nullptr, "Select directory", QString()); }, ""},
        {"Select Font", [&] { return QString::number(dialogs().chooseFont(nullptr, QString(), &font)); }, "0"},
        {"Graph title", [&] { return QString::number(dialogs().inputText(nullptr, "Graph title", "Title:", &text)); }, "0"},
        {"Size", [&] { return QString::number(dialogs().inputInteger(nullptr, "Size", "Width:", &value, 1, 9)); }, "0"},
        {"Print", [&] { return QString::number(dialogs().choosePrinter(nullptr, &printer)); }, "0"},
        {"Preferences",
         [] {
             QDialog dialog;
             dialog.setWindowTitle("Preferences");
             return QString::number(run_dialog(&dialog));
         },
         "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because an earlier granted input dialog may have written its
        // answer here.
        text = QStringLiteral("start");
        value = 5;
        {
            ScriptedDialogs scripted;
            // Created after `scripted` and so destroyed before it; the two installations are
            // undone in reverse order.
            RecordingRoom refusing(false);
            EXPECT_EQ(c.call(), QString::fromLatin1(c.refused));
            // The provider saw no call, which shows that the room is asked before the request gets
            // that far.
            EXPECT_TRUE(scripted.calls.isEmpty());
            EXPECT_EQ(text, QStringLiteral("start"));
            EXPECT_EQ(value, 5);
            EXPECT_EQ(refusing.entered, QStringList{c.what});
            // leave() pairs only with a granted enter(), so a refusal must not count as a closed
            // dialog.
            EXPECT_EQ(refusing.left, 0);
        }
        ScriptedDialogs scripted;
        // Each case gets a fresh provider with answers for every kind of dialog, though it opens
        // just one. The result of the granted call is not compared; only the room's notes and the
        // number of calls are.
        scripted.questionAnswers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok};
        scripted.fileAnswers = {"chosen"};
        scripted.fontAnswers = {QFont("DejaVu Sans", 12)};
        scripted.textAnswers = {"typed"};
        scripted.integerAnswers = {7};
        scripted.printerAnswer = [](QPrinter *) { return true; };
        // run_dialog() takes a dialog of the program's own, which the scripted provider does not
        // handle. The runner answers for it, so nothing is really shown and the test does not
        // block.
        set_dialog_runner([](QDialog *) { return int(QDialog::Accepted); });
        RecordingRoom granting(true);
        c.call();
        // Unlike the provider and the room, the runner is not bound to a scope and has to be
        // withdrawn by hand, before the next case makes its refused call.
        set_dialog_runner(nullptr);
        EXPECT_EQ(granting.entered, QStringList{c.what});
        EXPECT_EQ(granting.left, 1);
        // "Preferences" goes to the runner, so the provider counts 0 calls for it and 1 for each
        // other case. The QString makes this a comparison of contents, not of pointers.
        EXPECT_EQ(scripted.calls.size(), QString(c.what) == "Preferences" ? 0 : 1);
    }
}

// The button a box closed without one answers with.
TEST(DialogRoomTest, EscapeButtons)
{
    const struct
    {
        // Cancel wins over No when both are there, and No over Yes. With Save and Discard, where
        // neither is present, the answer is Save, and an empty set gives NoButton.
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton escape;
    } cases[] = {
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Save | QMessageBox::Discard, QMessageBox::Save},
        {QMessageBox::NoButton, QMessageBox::NoButton},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escape_button(c.buttons), c.escape) << int(c.buttons);
}

// Every icon the sources name is in the resources and is a real picture; so is every name the
// program's menus, tool bars and docks will use.
TEST(Icons, EveryNameUsedExists)
{
    gui_application();
    QStringList names = {"add_folder", "clear_workspace", "close_tab", "copy", "cut", "delete", "delete_variable",
                         "font", "grid", "help", "load_from_csv", "logo", "merge_workspace", "new", "open",
                         "open_workspace", "paste", "printer", "run", "save", "save_as_csv", "save_variables",
                         "save_workspace", "stop", "title", "up_folder", "x_label", "y_label"};
    QStringList used;
    // Each name stands for two files: "grid" gives :/icons/grid.png and :/icons/grid_small.png.
    for (const QString &name : qAsConst(names))
        used << ":/icons/" + name + ".png" << ":/icons/" + name + "_small.png";
    QDirIterator sources(QStringLiteral(GUI_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                         QDirIterator::Subdirectories);
    // Finds only paths written out in full. A path put together at run time, as in the loop above,
    // does not match, so such names must be in the list.
    const QRegularExpression iconName(":/icons/[A-Za-z0-9_]+\\.png");
    int inSources = 0;
    while (sources.hasNext()) {
        QFile file(sources.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto matches = iconName.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            used << matches.next().captured();
            ++inSources;
        }
    }
    // Guards against a scan that finds nothing, say through a wrong directory, and would otherwise
    // pass without having checked a single source.
    EXPECT_GT(inSources, 5);
    used.removeDuplicates();
    for (const QString &name : qAsConst(used)) {
        SCOPED_TRACE(name.toStdString());
        const QImage image(name);
        ASSERT_FALSE(image.isNull());
        // The name decides the expected width: 16 pixels with the _small suffix, 32 without.
        EXPECT_EQ(image.width(), name.endsWith("_small.png") ? 16 : 32);
        // Not blank: some pixels are drawn.
        int drawn = 0;
        // Counts every pixel that is not fully transparent. More than a tenth must be drawn, in
        // integer division: a 32x32 icon needs over 102 of its 1024 pixels, a 16x16 one over 25 of
        // 256.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(drawn, image.width() * image.height() / 10);
    }
}

} // namespace
