#include "window_host.h"

#include "console.h"
#include "graph_pages.h"
#include "history_tree.h"
#include "main_window.h"
#include "memory_step.h"
#include "text_pages.h"
#include "variable_model.h"
#include "variable_widget.h"

#include "constants.h"
#include "dialogs.h"
#include "print_target.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

WindowHost::WindowHost(MainWindow *window)
    : _window(window)
{
}

WindowHost::~WindowHost() = default;

// Every request runs as one step: one that finds memory full is dropped, and the command
// reports it when its end has been served.
template <typename Step>
void WindowHost::serve(Step &&step)
{
    if (!run_memory_step(std::forward<Step>(step)))
        _window->noteOutOfMemory();
}

void WindowHost::clearConsole()
{
    serve([this] { _window->clearConsole(); });
}

// Typed in from the event loop, not from inside the engine's call: a pasted statement of many
// lines would otherwise nest one command inside the next, a stack frame per line.
void WindowHost::feedQueuedInput() noexcept
{
    serve([this] { _window->deliverPathNotices(); });
    _window->endOfCommand();
    // Should not even the call fit, the rest of the paste is dropped as after a failed command.
    if (!run_memory_step([this] {
            QMetaObject::invokeMethod(_window->consoleWidget(), &Console::feedQueuedInput, Qt::QueuedConnection);
        }))
        serve([this] { _window->consoleWidget()->clearQueuedInput(); });
}

// The end of a command that did not run.
void WindowHost::clearQueuedInput() noexcept
{
    serve([this] { _window->consoleWidget()->clearQueuedInput(); });
    serve([this] { _window->deliverPathNotices(); });
    _window->endOfCommand();
}

bool WindowHost::quit()
{
    bool done = false;
    serve([&] { done = _window->quit(); });
    return done;
}

void WindowHost::edit(const QString &fileName)
{
    serve([&] { _window->textPages()->edit(fileName); });
}

void WindowHost::view(const QString &fileName)
{
    serve([&] { _window->textPages()->view(fileName); });
}

void WindowHost::addGraph(Graph *graph)
{
    serve([&] { _window->graphPages()->add(graph); });
}

void WindowHost::updateGraph(Graph *graph)
{
    serve([&] { _window->graphPages()->update(graph); });
}

void WindowHost::showPreferences()
{
    serve([this] { _window->showPreferences(); });
}

void WindowHost::clearHistory()
{
    serve([this] { _window->historyView()->clearAll(); });
}

void WindowHost::teeStateChanged()
{
    serve([this] { _window->updateStatusBarConsoleText(); });
}

void WindowHost::updateVariable(int index)
{
    serve([&] { _window->variableModel()->updateVariable(index); });
}

void WindowHost::removeVariable(int index)
{
    serve([&] { _window->variableModel()->removeVariable(index); });
}

void WindowHost::clearVariables()
{
    serve([this] { _window->variableModel()->clearVariables(); });
}

void WindowHost::loadWorkspace(const QString &fileName)
{
    serve([&] { _window->workspaceWidget()->loadWorkspace(fileName); });
}

void WindowHost::mergeWorkspace(const QString &fileName)
{
    serve([&] { _window->workspaceWidget()->mergeWorkspace(fileName); });
}

bool WindowHost::choosePrintPage(int *rows, int *columns)
{
    bool chosen = false;
    serve([&] { chosen = choosePage(rows, columns); });
    if (!chosen)
        _printer.reset();
    return chosen;
}

bool WindowHost::choosePage(int *rows, int *columns)
{
    const PrintEntry room;
    if (!room.granted())
        return false;
    _printer = std::make_unique<QPrinter>();
    if (!dialogs().choosePrinter(_window, _printer.get())) {
        _printer.reset();
        return false;
    }
    const QRect page = _printer->pageLayout().paintRectPixels(_printer->resolution());
    const QFontMetrics metrics(_window->consoleFont(), _printer.get());
    _pageRows = page.height() / std::max(1, metrics.lineSpacing());
    *rows = _pageRows;
    *columns = page.width() / std::max(1, metrics.averageCharWidth());
    if (*rows < 2 || *columns < 1) {
        _printer.reset();
        return false;
    }
    return true;
}

void WindowHost::printText(const QString &text)
{
    serve([&] { printPages(text); });
    _printer.reset();
}

// The pages arrive as the engine's bytes (one character a byte), which are UTF-8.
void WindowHost::printPages(const QString &text)
{
    if (!_printer)
        return;
    const QByteArray bytes = text.toLatin1();
    const QStringList lines = QString::fromUtf8(bytes.constData(), bytes.size()).split('\n');
    // A PDF file replaces the old one only when whole.
    PrintTarget target(_printer.get());
    QPagedPaintDevice *device = target.device();
    QPainter painter;
    if (device && painter.begin(device)) {
        painter.setFont(QFont(_window->consoleFont(), device));
        const QFontMetrics metrics = painter.fontMetrics();
        int row = 0;
        for (const QString &line : lines) {
            if (row == _pageRows) {
                device->newPage();
                row = 0;
            }
            painter.drawText(0, row * metrics.lineSpacing() + metrics.ascent(), line);
            ++row;
        }
        painter.end();
        target.finish();
    }
    if (!target.failure().isEmpty())
        dialogs().critical(_window, applicationName, target.failure());
    _printer.reset();
}
