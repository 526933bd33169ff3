// The typist of the window's child in the exit search: the program is qrl itself (gui/main.cpp,
// under the refusing heap), and this file only adds a user who, once the window stands and is
// idle, pastes the lines of the file QRL_EXIT_SCRIPT into the console, as a paste of them would
// type them; the last of them is `quit`, which closes the window as the user's would. The heap is
// armed for the window's own handling of its close (its pages closed, the run stopped, its
// settings and geometry written), where every block counts; from where that handler returns to
// the end of the process (the window hidden and deleted, the engine's end, the services' stop,
// the application object's end) only the blocks of operator new count: Qt's widget and painting
// code there follows a null block of the C library's heap rather than check it (the process ends
// with SIGSEGV), and the engine's end and the services' stop under such blocks are
// console_runner's search. The user reads every message box (its text goes to the error stream,
// where the search finds it) and closes it, and cancels any other dialog.
#include "console.h"
#include "main_window.h"

#include "dialogs.h"
#include "virtual_machine.h"

#include "support/refused_block.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

bool pasted = false;
MainWindow *window = nullptr;

// The user's answers: a box read and closed, every chooser cancelled.
class Reader : public Dialogs
{
public:
    void critical(QWidget *, const QString &, const QString &text) override { read(text); }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        read(text);
        return QMessageBox::Cancel;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        read(text);
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : defaultButton;
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, OverwriteQuestion) override
    {
        return QString();
    }
    QString existingDirectory(QWidget *, const QString &, const QString &) override { return QString(); }
    bool chooseFont(QWidget *, const QString &, QFont *) override { return false; }
    bool inputText(QWidget *, const QString &, const QString &, QString *) override { return false; }
    bool inputInteger(QWidget *, const QString &, const QString &, int *, int, int) override { return false; }
    bool choosePrinter(QWidget *, QPrinter *) override { return false; }

private:
    static void read(const QString &text) { std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData()); }
};

// Hands the window its close event with the heap armed, and leaves only operator new's blocks
// counted once the window's handler has returned (or let a failure out, which the application
// object then meets as it would).
class CloseWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window || event->type() != QEvent::Close)
            return false;
        struct Armed
        {
            Armed() { qrl_refuse_arm(); }
            ~Armed() { qrl_refuse_new_only(); }
        } armed;
        static_cast<QObject *>(window)->event(event);
        return true;
    }
};

MainWindow *main_window()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<MainWindow *>(widget))
            return found;
    }
    return nullptr;
}

// The user's look at the window, at every tick of a timer made before anything is counted (a
// tick asks the heap for nothing): once nothing runs, nothing waits to be served and no line of
// the paste is left, the user pastes the script.
void act(QTimer *ticks)
{
    if (!window) {
        window = main_window();
        if (window)
            window->installEventFilter(new CloseWatch);
    }
    if (!window || !window->isVisible() || pasted) {
        if (pasted)
            ticks->stop();
        return;
    }
    Console *console = window->consoleWidget();
    VirtualMachine *vm = window->virtualMachine();
    const bool idle = window->isIdle() && !vm->isRunning() && !vm->finishPending();
    if (!idle || !console->queuedInput().isEmpty())
        return;
    if (console->state() != Console::READY_STATE)
        return;
    QFile script(QString::fromLocal8Bit(qgetenv("QRL_EXIT_SCRIPT")));
    if (script.open(QIODevice::ReadOnly)) {
        pasted = true;
        console->pasteText(QString::fromUtf8(script.readAll()));
    }
}

void start_typist()
{
    set_dialogs(new Reader);
    auto *ticks = new QTimer;
    QObject::connect(ticks, &QTimer::timeout, [ticks] { act(ticks); });
    ticks->start(10);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_typist)
