// qrl on a real X server whose memory runs out, driven by full_memory_test as a child process:
// the program's own application object and main window, with the real dialogs of Qt.
//
//   full_memory_child FOLDER ROOM_MB
//
// Once the window stands (with a graph page and two small files made), the process caps its own
// address space at its size then plus ROOM_MB (RLIMIT_AS, the soft limit only) and fills it with
// matrices, as a user would, until every further matrix fails with "Not enough memory". Then it
// goes through every window the user can open, as a user would (buttons, menus, keys), each
// from the event loop: every dialog that opens is answered through its own widgets once the X
// server has shown it (a file dialog with the next name the step gives, any other dialog by
// rejecting it), and every dialog that is refused says so in the console. The Workspace dock's
// "Save workspace" writes FOLDER/full.qwk; `clear` of the matrices gives their memory back and
// the dock saves FOLDER/after_clear.qwk; with the cap lifted the workspace loads back.
//
// Each step prints a line on standard output, which the test reads:
//   capped MB / filled G H / step NAME: dialogs CLASS "TITLE", ... [refused] / size MB / ...
// and a line starting with "failed" for anything else. A crash or a hang is the test's to see.
#include "application.h"
#include "console.h"
#include "graph_pages.h"
#include "graph_widget.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"
#include "variable_widget.h"

#include "engine_services.h"
#include "file_name_codec.h"
#include "virtual_machine.h"
#include "window_room.h"
#include "support/hang_guard.h"
#include "support/process_size.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace {

using qrl_test::process_size;

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Sets the soft limit of the address space to `bytes`; the limit it replaces goes to `before`.
bool set_address_space(rlim_t bytes, rlim_t *before = nullptr)
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    if (before)
        *before = limit.rlim_cur;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs the event loop until `done` holds, waking for every event.
template <typename Condition>
void wait_until(Condition done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Answers every dialog once it has been shown on the X server (its window exposed, and so
// painted): a file dialog with the next name queued, as typed into its name field, any other
// dialog by rejecting it, as its Cancel or Escape would. Each one is noted.
class DialogAnswers : public QObject
{
public:
    DialogAnswers() { qApp->installEventFilter(this); }
    ~DialogAnswers() override { qApp->removeEventFilter(this); }

    std::deque<QString> names;
    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !window->isExposed())
            return false;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (!dialog || dialog->windowHandle() != window || _answered.contains(dialog))
                continue;
            _answered.append(dialog);
            seen.append(QStringLiteral("%1 \"%2\"").arg(dialog->metaObject()->className(), dialog->windowTitle()));
            auto *files = qobject_cast<QFileDialog *>(dialog);
            QString name;
            if (files && !names.empty()) {
                name = names.front();
                names.pop_front();
            }
            // After the expose has been painted.
            QTimer::singleShot(0, dialog, [dialog, files, name] {
                if (files && !name.isEmpty()) {
                    if (auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        edit->setText(name);
                    else
                        files->selectFile(name);
                    QMetaObject::invokeMethod(files, "accept");
                } else {
                    dialog->reject();
                }
            });
        }
        return false;
    }

private:
    QList<QPointer<QDialog>> _answered;
};

class Driver
{
public:
    explicit Driver(MainWindow *window) : _window(window) {}

    Console *console() const { return _window->consoleWidget(); }

    bool idle() const
    {
        VirtualMachine *vm = _window->virtualMachine();
        return !vm->isRunning() && !vm->finishPending() && _window->isIdle() &&
               console()->state() == Console::READY_STATE && console()->queuedInput().isEmpty() &&
               console()->document()->lastBlock().text() == console()->prompt();
    }

    // Types `command` at the prompt, presses Return and gives what the console printed for it.
    QString enter(const QString &command)
    {
        wait_until([this] { return idle(); });
        const int before = console()->toPlainText().size();
        QTest::keyClicks(console(), command);
        QTest::keyClick(console(), Qt::Key_Return);
        wait_until([this] { return idle(); });
        QString printed = console()->toPlainText().mid(before + command.size());
        printed.chop(console()->prompt().size());
        return printed.trimmed();
    }

    // Fills the memory with matrices of `rows` x 1000 named prefix1, prefix2, ... until one does
    // not fit; the number that did.
    int fill(const QString &prefix, int rows)
    {
        for (int n = 1; n <= 1000; ++n) {
            const QString printed = enter(QStringLiteral("%1%2 = ones(%3, 1000);").arg(prefix).arg(n).arg(rows));
            if (printed.contains(QLatin1String("Not enough memory"))) {
                enter(QStringLiteral("%1%2 = 0;").arg(prefix).arg(n));
                return n - 1;
            }
            if (!printed.isEmpty()) {
                say(QStringLiteral("failed: %1").arg(printed));
                return -1;
            }
        }
        say(QStringLiteral("failed: memory never ran out"));
        return -1;
    }

    // The refusals of dialogs that the console has printed.
    int refusals() const { return console()->toPlainText().count(QLatin1String("Not enough memory to open")); }

    // Runs `action` from the event loop, as a click or a key would, with `names` for the file
    // dialogs it opens; says which dialogs opened and whether one was refused.
    void step(const QString &name, std::deque<QString> names, const std::function<void()> &action)
    {
        wait_until([this] { return idle(); });
        // Without a window manager nothing gives the window the focus back after a dialog.
        _window->activateWindow();
        if (!QTest::qWaitForWindowActive(_window, qrl_test::hang_guard_ms))
            say(QStringLiteral("failed: the window is not active for %1").arg(name));
        const int before = refusals();
        DialogAnswers answers;
        answers.names = std::move(names);
        bool done = false;
        QTimer::singleShot(0, _window, [&] {
            struct Done
            {
                bool &flag;
                ~Done() { flag = true; }
            } atEnd{done};
            action();
        });
        wait_until([&] { return done; });
        wait_until([this] { return idle(); });
        const bool refused = refusals() > before;
        say(QStringLiteral("step %1: dialogs %2%3")
                .arg(name, answers.seen.join(QLatin1String(", ")), refused ? QStringLiteral(" refused") : QString()));
    }

    MainWindow *_window;
};

QAction *menu_action(MainWindow *window, const QString &menu, const QString &text)
{
    for (QAction *action : window->menu(menu)->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QAction *tool_action(QWidget *holder, const QString &text)
{
    for (QToolBar *bar : holder->findChildren<QToolBar *>()) {
        for (QAction *action : bar->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int run(int argc, char **argv)
{
    if (argc != 3) {
        say(QStringLiteral("failed: usage: full_memory_child FOLDER ROOM_MB"));
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const long long room = QByteArray(argv[2]).toLongLong() << 20;
    const QString note = folder.filePath(QStringLiteral("note.l"));
    const QString numbers = folder.filePath(QStringLiteral("numbers.csv"));
    const QString small = folder.filePath(QStringLiteral("small.qwk"));
    const QString full = folder.filePath(QStringLiteral("full.qwk"));
    const QString afterClear = folder.filePath(QStringLiteral("after_clear.qwk"));
    if (!write(note, "x = 1;\n") || !write(numbers, "1,2\n3,4\n")) {
        say(QStringLiteral("failed: no files to open"));
        return 1;
    }

    auto window = std::make_unique<MainWindow>();
    window->resize(1000, 700);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get(), qrl_test::hang_guard_ms)
        || !QTest::qWaitForWindowActive(window.get(), qrl_test::hang_guard_ms)) {
        say(QStringLiteral("failed: the window was never shown"));
        return 1;
    }
    Driver driver(window.get());
    wait_until([&] { return driver.idle(); });
    // A workspace to merge whose "keep" differs, and a graph page.
    driver.enter(QStringLiteral("keep = 8; save(\"%1\"); keep = 7;").arg(small));
    driver.enter(QStringLiteral("plot(1:5);"));
    wait_until([&] { return window->tabs()->count() == 2 && driver.idle(); });
    auto *graphPage = qobject_cast<GraphWidget *>(window->tabs()->widget(1));
    window->activateConsole();

    const long long size = process_size();
    rlim_t uncapped = RLIM_INFINITY;
    if (size < 0 || !set_address_space(rlim_t(size + room), &uncapped)) {
        say(QStringLiteral("failed: the address space could not be capped"));
        return 1;
    }
    say(QStringLiteral("capped %1").arg((size + room) >> 20));

    const int large = driver.fill(QStringLiteral("g"), 1000);
    const int half = driver.fill(QStringLiteral("h"), 500);
    if (large < 0 || half < 0)
        return 1;
    say(QStringLiteral("filled %1 %2").arg(large).arg(half));

    VariableWidget *dock = window->workspaceWidget();
    driver.step(QStringLiteral("save workspace"), {full}, [&] { dock->saveWorkspaceAction()->trigger(); });
    say(QFileInfo::exists(full) ? QStringLiteral("saved") : QStringLiteral("failed: not saved"));
    driver.step(QStringLiteral("open file"), {note},
                [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier); });
    TextEdit *page = MainTabWidget::textPage(window->tabs()->currentWidget());
    if (page && page->property("file_name").toString() == note && page->toPlainText() == QLatin1String("x = 1;\n"))
        say(QStringLiteral("opened"));
    else
        say(QStringLiteral("failed: not opened"));
    window->activateConsole();

    driver.step(QStringLiteral("preferences"), {}, [&] { window->preferencesMenuItem()->trigger(); });
    driver.step(QStringLiteral("about"), {}, [&] { menu_action(window.get(), "Help", "About")->trigger(); });
    driver.step(QStringLiteral("clear question"), {}, [&] { dock->clearAction()->trigger(); });
    driver.step(QStringLiteral("load from text"), {numbers}, [&] { dock->loadFromTextAction()->trigger(); });
    driver.step(QStringLiteral("merge"), {small}, [&] { dock->mergeAction()->trigger(); });
    driver.step(QStringLiteral("print"), {}, [&] { window->printButton()->trigger(); });
    driver.step(QStringLiteral("graph title"), {}, [&] { tool_action(graphPage, "Title")->trigger(); });
    driver.step(QStringLiteral("graph font"), {}, [&] { tool_action(graphPage, "Font")->trigger(); });
    driver.step(QStringLiteral("graph image"), {}, [&] { tool_action(graphPage, "Save")->trigger(); });
    window->activateConsole();

    // A command whose output takes more than a page waits in the pager; a key shows the next
    // page, q ends it.
    wait_until([&] { return driver.idle(); });
    QTest::keyClicks(driver.console(), QStringLiteral("(1:300)'"));
    QTest::keyClick(driver.console(), Qt::Key_Return);
    wait_until([&] { return driver.console()->state() == Console::PAGER_STATE || driver.idle(); });
    const bool paged = driver.console()->state() == Console::PAGER_STATE;
    if (paged) {
        QTest::keyClick(driver.console(), Qt::Key_Space);
        QTest::keyClick(driver.console(), Qt::Key_Q);
    }
    wait_until([&] { return driver.idle(); });
    say(paged ? QStringLiteral("paged") : QStringLiteral("failed: no pager"));

    // Clearing the matrices gives their memory back to the system, and the dock's dialog opens.
    QStringList names;
    for (int n = 1; n <= large; ++n)
        names.append(QStringLiteral("g%1").arg(n));
    // The window takes its reserve for dialogs back once there is room for it again.
    const long long filled = process_size();
    const bool reserved = window_reserve_held();
    driver.enter(QStringLiteral("clear %1").arg(names.join(QLatin1Char(' '))));
    const long long reserveTaken = window_reserve_held() && !reserved ? windowReserveBytes : 0;
    say(QStringLiteral("freed %1").arg((filled - process_size() + reserveTaken) >> 20));
    driver.step(QStringLiteral("save after clear"), {afterClear}, [&] { dock->saveWorkspaceAction()->trigger(); });
    say(QFileInfo::exists(afterClear) ? QStringLiteral("saved after clear") : QStringLiteral("failed: not saved"));
    driver.step(QStringLiteral("print after clear"), {}, [&] { window->printButton()->trigger(); });

    // The saved workspace loads back.
    set_address_space(uncapped);
    driver.enter(QStringLiteral("clear"));
    QString sum = QStringLiteral("keep + g%1[999, 999]").arg(large);
    if (half > 0)
        sum += QStringLiteral(" + h%1[499, 999]").arg(half);
    driver.enter(QStringLiteral("load(\"%1\")").arg(full));
    say(QStringLiteral("loaded %1").arg(driver.enter(sum).simplified()));

    window.reset();
    say(QStringLiteral("closed"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    keep_every_file_name();
    start_engine_services();
    const int rc = run(argc, argv);
    stop_engine_services();
    return rc;
}
