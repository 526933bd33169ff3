#pragma once

#include "host_requests.h"
#include "session_services.h"

#include <QStringList>

#include <new>

// A GUI side that records every request the host makes, in order, as one line each
// ("edit a.l", "updateVariable 3"). Tests read `log`, and answer quit and the print dialog
// through `quitAccepted` and `printPage`.
class RecordingHost : public HostRequests
{
public:
    QStringList log;
    bool quitAccepted = true;
    bool printPage = true;      // false: the print dialog is cancelled
    int printRows = 20;
    int printColumns = 60;
    QStringList printed;        // texts handed to printText
    int feeds = 0;
    int clears = 0;

    void clearConsole() override { log << "clearConsole"; }
    // The ends of commands never fail: an entry that finds memory full is left out of the log
    // (`feeds` and `clears` count them all).
    void feedQueuedInput() noexcept override
    {
        ++feeds;
        note("feedQueuedInput");
    }
    void clearQueuedInput() noexcept override
    {
        ++clears;
        note("clearQueuedInput");
    }
    bool quit() override
    {
        log << "quit";
        return quitAccepted;
    }
    void edit(const QString &fileName) override { log << "edit " + fileName; }
    void view(const QString &fileName) override { log << "view " + fileName; }
    void addGraph(Graph *graph) override { log << "addGraph " + graphName(graph); }
    void updateGraph(Graph *graph) override { log << "updateGraph " + graphName(graph); }
    void showPreferences() override { log << "showPreferences"; }
    void clearHistory() override { log << "clearHistory"; }
    void teeStateChanged() override { log << "teeStateChanged"; }
    void updateVariable(int index) override { log << QString("updateVariable %1").arg(index); }
    void removeVariable(int index) override { log << QString("removeVariable %1").arg(index); }
    void clearVariables() override { log << "clearVariables"; }
    void loadWorkspace(const QString &fileName) override { log << "loadWorkspace " + fileName; }
    void mergeWorkspace(const QString &fileName) override { log << "mergeWorkspace " + fileName; }
    bool choosePrintPage(int *rows, int *columns) override
    {
        log << "choosePrintPage";
        *rows = printRows;
        *columns = printColumns;
        return printPage;
    }
    void printText(const QString &text) override
    {
        log << "printText";
        printed << text;
    }
    void note(const char *entry) noexcept
    {
        try {
            log << QString::fromLatin1(entry);
        } catch (const std::bad_alloc &) {
        }
    }
    // Graphs are opaque to the host: tests hand it tagged addresses.
    static Graph *fakeGraph(int number) { return reinterpret_cast<Graph *>(static_cast<quintptr>(0x1000 + 16 * number)); }
    static QString graphName(Graph *graph)
    {
        return QString("#%1").arg((reinterpret_cast<quintptr>(graph) - 0x1000) / 16);
    }
};

// The session services of a test: the tee layout in memory, and the rescans of the search path
// recorded as "updateFunctionList" in `log` (a host's, so that they take their place among its
// requests).
class RecordingSession : public MemorySession
{
public:
    explicit RecordingSession(QStringList *log) : _log(log) {}
    void updateFunctionList() override { *_log << "updateFunctionList"; }

private:
    QStringList *_log;
};
