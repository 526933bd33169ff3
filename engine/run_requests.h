#pragma once

#include "output.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Graph;

// What a run asks of the GUI. Built-ins note it on the worker thread during a run, in the
// requests of the running machine (Machine::requests, reached through the call context). After
// the run the host takes them over in one piece (Machine::takeRequests) on the GUI thread, which
// leaves the machine none for the next run, and serves them in a fixed order
// (VirtualMachine::threadFinished). No locks: the GUI thread takes them only while no run is
// active.
struct RunRequests
{
    bool quit = false;                // quit, exit
    bool clearWorkspace = false;      // clear
    bool clearHistory = false;        // clear history, clear all
    bool clearConsole = false;        // clc, cls, clear all
    bool preferences = false;         // prefs
    bool updateFunctionList = false;  // search-path commands, update_fn_list

    QString loadWorkspaceFile;        // load: workspace file to replace the workspace with
    QString mergeWorkspaceFile;       // merge: workspace file to merge into it; load wins

    QStringList editList;             // edit, vim, editrc, vimrc: files to open for editing
    QStringList viewList;             // view, viewrc: files to open read-only
    std::vector<std::unique_ptr<NamedValue>> printList;  // printer: copies of the values to print
};

// The graphs of a run stay outside the machine's requests: a page closed while a run is active
// takes its graph out of them at once, on the GUI thread under the graph lock
// (unregister_graph), where no run is at hand. The graph built-ins add to them under that lock;
// the host works them off after the run, before the other requests.
extern QList<Graph *> graphList;          // graphs made by plot, bar and pie, in creation order
extern QList<Graph *> updateGraphList;    // graphs changed by the run, in order of change
