// The window with large files, offscreen, in a fresh temporary home, in wall-clock and processor
// seconds, with the longest time the window's event loop went without turning (what a person
// feels as the window frozen): an editor page of a script-like text of N MiB (lines of a given
// length) from the edit request until the window answers again, Ctrl+End (the cursor to the end
// of the text and the view with it), one typed character, twenty pages up and a jump to the
// middle (each painted) and the save; on a page of one line, End, Shift+Home and Ctrl+C of the
// whole line; the history of N MiB read alone, then the window's start with it (and with none),
// one command run in it, and the History dock's Copy all. Every message is printed, every
// question answered No.
// Usage: qrl_bench_text_pages [editor|history] [lines=BYTES...] [commands=BYTES...] [MiB...]
// (default both, lines of 40 bytes and one line of the whole size, commands of about 1 KB and of
// one character, 1 16 64 MiB; lines=0 is one line of the whole size; a history is made as large
// as it may be within the size); one line per size and kind.
#include "console.h"
#include "history.h"
#include "history_tree.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "window_bench.h"
#include "text_edit.h"

#include "dialogs.h"
#include "program_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using window_bench::open_window;
using window_bench::settle;
using window_bench::wait_until;

// Every message is printed instead of shown, every question answered No.
class QuietDialogs : public Dialogs
{
public:
    void critical(QWidget *, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return QMessageBox::No;
    }
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        return question(parent, title, text, buttons, defaultButton);
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, OverwriteQuestion) override
    {
        return {};
    }
    QString existingDirectory(QWidget *, const QString &, const QString &) override { return {}; }
    bool chooseFont(QWidget *, const QString &, QFont *) override { return false; }
    bool inputText(QWidget *, const QString &, const QString &, QString *) override { return false; }
    bool inputInteger(QWidget *, const QString &, const QString &, int *, int, int) override { return false; }
    bool choosePrinter(QWidget *, QPrinter *) override { return false; }
};

// The peak of the process's resident memory since the last call, in MB.
double peak_megabytes()
{
    double peak = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
    }
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return peak;
}

double seconds(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e9;
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// The processor time of the process so far, in seconds.
double processor_seconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + time.tv_nsec / 1e9;
}

// One step's wall-clock and processor seconds, and the longest the event loop went without
// turning meanwhile.
struct Timing
{
    double wall = -1;
    double processor = -1;
    double stall = -1;
};

// The longest time between two turns of the event loop while it stands (a timer that asks for a
// turn every millisecond), counted from its start to its end.
class StallMeter
{
public:
    StallMeter()
    {
        _clock.start();
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { turn(); });
        _timer.start();
    }
    double longest()
    {
        turn();
        return _longest / 1e9;
    }

private:
    void turn()
    {
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }
    QElapsedTimer _clock;
    QTimer _timer;
    qint64 _last = 0;
    qint64 _longest = 0;
};

template <typename Step>
Timing timed(Step step)
{
    QElapsedTimer clock;
    clock.start();
    const double before = processor_seconds();
    StallMeter stalls;
    step();
    settle();
    return {seconds(clock), processor_seconds() - before, stalls.longest()};
}

void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &up);
}

// A script-like text of `size` bytes, lines of `lineLength` bytes or so (a line of the whole size
// when 0).
QByteArray script_text(qint64 size, int lineLength)
{
    QByteArray text;
    text.reserve(int(size));
    if (lineLength == 0) {
        for (int item = 0; text.size() < size; ++item)
            text += "v" + QByteArray::number(item) + " = " + QByteArray::number(item % 997) + "; ";
    } else {
        for (int line = 0; text.size() < size; ++line) {
            QByteArray row = "value_" + QByteArray::number(line) + " = sqrt(" + QByteArray::number(line % 997) + ")";
            while (row.size() < lineLength - 8)
                row += " * 2.5";
            text += row + ";\n";
        }
    }
    text.truncate(int(size));
    return text;
}

void bench_editor(const QString &dir, qint64 size, int lineLength)
{
    const QByteArray text = script_text(size, lineLength);
    const QString path = QDir(dir).filePath(QStringLiteral("page.l"));
    write_bytes(path, text);

    MainWindow *window = open_window();
    peak_megabytes();
    bool opened = false;
    const Timing opening = timed([&] { opened = window->edit(path); });
    auto *page = MainTabWidget::textPage(window->tabs()->currentWidget());
    Timing end, typing, scrolling, saving, lineEnd, lineSelect, lineCopy;
    if (opened && page && lineLength == 0) {
        // One line: End, Shift+Home (the whole line selected) and Ctrl+C.
        lineEnd = timed([page] { press(page, Qt::Key_End); });
        lineSelect = timed([page] { press(page, Qt::Key_Home, Qt::ShiftModifier); });
        lineCopy = timed([page] { press(page, Qt::Key_C, Qt::ControlModifier); });
        press(page, Qt::Key_Home);
        settle();
    }
    if (opened && page) {
        // Ctrl+End: to the end of the text (of a line of the whole size, measured to its end).
        end = timed([page] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(page, &key);
        });
        typing = timed([page] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(page, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(page, &release);
        });
        // Scrolling: twenty pages up from the end, each painted, and a jump to the middle.
        scrolling = timed([page] {
            for (int i = 0; i < 20; ++i) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
                QApplication::sendEvent(page, &key);
                page->viewport()->repaint();
            }
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
            page->viewport()->repaint();
        });
        // Taken back, so that a file at the limit is saved at the limit.
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(page, &back);
        settle();
        saving = timed([window] { window->tabs()->saveSlot(); });
    }
    const double memory = peak_megabytes();
    std::printf("editor %6.2f MiB, lines of %s: open %5.2f s (%5.2f s cpu, stalled %5.3f s), to the end %5.2f s "
                "(%5.2f s cpu), a key %5.3f s, 21 scrolls %5.3f s, save %5.2f s (%5.2f s cpu), peak %4.0f MB%s\n",
                size / 1048576.0, lineLength ? qPrintable(QString::number(lineLength) + " bytes") : "the whole size",
                opening.wall, opening.processor, opening.stall, end.wall, end.processor, typing.wall, scrolling.wall,
                saving.wall, saving.processor, memory, opened ? "" : " (not opened)");
    if (lineLength == 0 && opened)
        std::printf("editor %6.2f MiB, one line: End %5.3f s (%5.3f s cpu, stalled %5.3f s), Shift+Home %5.3f s "
                    "(%5.3f s cpu, stalled %5.3f s), Ctrl+C %5.3f s (%5.3f s cpu, stalled %5.3f s)\n",
                    size / 1048576.0, lineEnd.wall, lineEnd.processor, lineEnd.stall, lineSelect.wall,
                    lineSelect.processor, lineSelect.stall, lineCopy.wall, lineCopy.processor, lineCopy.stall);
    std::fflush(stdout);
    window->tabs()->closeAllPages();
    delete window;
}

void bench_history(qint64 size, int commandLength)
{
    QByteArray bytes = "10;Sat Dec 12 10:00:00 2026\n";
    const QByteArray filler(commandLength, 'a');
    int commands = 0;
    // Commands of one character are the most records a size holds: the most work it can give.
    for (;;) {
        const QByteArray command = commandLength == 0
                                       ? QByteArray("11;\n0;") + char('a' + commands % 26) + "\n12;\n"
                                       : "11;\n0;x" + QByteArray::number(commands) + " = '" + filler + "'\n12;\n";
        if (bytes.size() + command.size() > size)
            break;
        bytes += command;
        ++commands;
    }
    QDir().mkpath(program_dir_path());
    // The window's start with no history, for comparison.
    QFile::remove(History::fileName());
    MainWindow *bare = nullptr;
    const Timing bareOpening = timed([&bare] { bare = open_window(); });
    delete bare;
    QFile::remove(History::fileName());
    write_bytes(History::fileName(), bytes);
    peak_megabytes();
    // The history alone, then the window that reads it again.
    int entries = 0;
    const Timing reading = timed([&entries] {
        History history;
        entries = history.entryCount();
    });
    write_bytes(History::fileName(), bytes);
    MainWindow *window = nullptr;
    const Timing opening = timed([&window] { window = open_window(); });
    // A command run from the console: it joins the history and its view.
    Console *console = window->findChild<Console *>();
    const int before = int(console->historyObject()->entryCount());
    const Timing command = timed([window, console, before] {
        console->runLines(QStringLiteral("y = 1\n"));
        wait_until([window, console, before] {
            return window->isIdle() && console->historyObject()->entryCount() > before;
        });
    });
    // The History dock's Copy all.
    const Timing copyAll = timed([window] { window->historyView()->copyAll(); });
    const double memory = peak_megabytes();
    std::printf("history %6.2f MiB of %d commands of %d bytes or so: %d entries read in %5.2f s (%5.2f s cpu), "
                "the window open in %5.2f s (%5.2f s cpu, stalled %5.3f s; with no history %5.2f s, %5.2f s cpu), "
                "a command %5.2f s (%5.2f s cpu), Copy all %5.2f s (%5.2f s cpu, stalled %5.3f s), peak %4.0f MB\n",
                bytes.size() / 1048576.0, commands, commandLength ? commandLength + 20 : 1, entries, reading.wall,
                reading.processor, opening.wall, opening.processor, opening.stall, bareOpening.wall,
                bareOpening.processor, command.wall, command.processor, copyAll.wall, copyAll.processor, copyAll.stall,
                memory);
    std::fflush(stdout);
    delete window;
    QFile::remove(History::fileName());
    QFile::remove(History::fileName() + QStringLiteral(".bad"));
}

} // namespace

int main(int argc, char **argv)
{
    window_bench::Session session(argc, argv);
    QuietDialogs quiet;
    set_dialogs(&quiet);

    bool editor = true;
    bool history = true;
    QList<double> sizes;
    QList<int> lineLengths;
    QList<int> commandLengths;
    for (int i = 1; i < argc; ++i) {
        const QByteArray word = argv[i];
        if (word.startsWith("lines="))
            lineLengths.append(word.mid(6).toInt());
        else if (word.startsWith("commands="))
            commandLengths.append(word.mid(9).toInt());
        else if (word == "editor")
            history = false;
        else if (word == "history")
            editor = false;
        else
            sizes.append(std::atof(argv[i]));
    }
    if (sizes.isEmpty())
        sizes = {1, 16, 64};
    if (lineLengths.isEmpty())
        lineLengths = {40, 0};
    if (commandLengths.isEmpty())
        commandLengths = {1000, 0};
    for (double megabytes : sizes) {
        if (editor) {
            for (int length : lineLengths)
                bench_editor(session.home(), qint64(megabytes * 1048576), length);
        }
    }
    for (double megabytes : sizes) {
        if (history) {
            for (int length : commandLengths)
                bench_history(qint64(megabytes * 1048576), length);
        }
    }
    set_dialogs(nullptr);
    return 0;
}
