#include "window_host.h"

#include "console.h"
#include "graph_pages.h"
#include "history_tree.h"
#include "main_window.h"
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

void WindowHost::clearConsole()
{
    _window->clearConsole();
}

// Typed in from the event loop, not from inside the engine's call: a pasted statement of many
// lines would otherwise nest one command inside the next, a stack frame per line.
void WindowHost::feedQueuedInput()
{
    _window->deliverPathNotices();
    QMetaObject::invokeMethod(_window->consoleWidget(), &Console::feedQueuedInput, Qt::QueuedConnection);
}

// The end of a command that did not run.
void WindowHost::clearQueuedInput()
{
    _window->consoleWidget()->clearQueuedInput();
    _window->deliverPathNotices();
}

bool WindowHost::quit()
{
    return _window->quit();
}

void WindowHost::edit(const QString &fileName)
{
    _window->textPages()->edit(fileName);
}

void WindowHost::view(const QString &fileName)
{
    _window->textPages()->view(fileName);
}

void WindowHost::addGraph(Graph *graph)
{
    _window->graphPages()->add(graph);
}

void WindowHost::updateGraph(Graph *graph)
{
    _window->graphPages()->update(graph);
}

void WindowHost::showPreferences()
{
    _window->showPreferences();
}

void WindowHost::clearHistory()
{
    _window->historyView()->clearAll();
}

void WindowHost::teeStateChanged()
{
    _window->updateStatusBarConsoleText();
}

void WindowHost::updateVariable(int index)
{
    _window->variableModel()->updateVariable(index);
}

void WindowHost::removeVariable(int index)
{
    _window->variableModel()->removeVariable(index);
}

void WindowHost::clearVariables()
{
    _window->variableModel()->clearVariables();
}

void WindowHost::loadWorkspace(const QString &fileName)
{
    _window->workspaceWidget()->loadWorkspace(fileName);
}

void WindowHost::mergeWorkspace(const QString &fileName)
{
    _window->workspaceWidget()->mergeWorkspace(fileName);
}

bool WindowHost::choosePrintPage(int *rows, int *columns)
{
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

// The pages arrive as the engine's bytes (one character a byte), which are UTF-8.
void WindowHost::printText(const QString &text)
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
