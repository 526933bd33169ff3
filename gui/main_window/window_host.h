#pragma once

#include "host_requests.h"

#include <memory>

class MainWindow;
class QPrinter;

// The window's answers to the engine's requests: every after-run request goes through here to
// the console, the docks and the window. This is where the window receives a run's result: a
// request that finds memory full is dropped and reported, never passed on to the event loop.
class WindowHost : public HostRequests
{
public:
    explicit WindowHost(MainWindow *window);
    ~WindowHost() override;

    void clearConsole() override;
    void feedQueuedInput() noexcept override;
    void clearQueuedInput() noexcept override;
    bool quit() override;
    void edit(const QString &fileName) override;
    void view(const QString &fileName) override;
    void addGraph(Graph *graph) override;
    void updateGraph(Graph *graph) override;
    void showPreferences() override;
    void clearHistory() override;
    void teeStateChanged() override;
    void updateVariable(int index) override;
    void removeVariable(int index) override;
    void clearVariables() override;
    void loadWorkspace(const QString &fileName) override;
    void mergeWorkspace(const QString &fileName) override;
    bool choosePrintPage(int *rows, int *columns) override;
    void printText(const QString &text) override;

private:
    template <typename Step>
    void serve(Step &&step);
    bool choosePage(int *rows, int *columns);
    void printPages(const QString &text);

    MainWindow *_window;
    std::unique_ptr<QPrinter> _printer;
    int _pageRows = 0;
};
