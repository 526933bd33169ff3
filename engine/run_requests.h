#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <list>

class Graph;
struct NamedValue;

// What a run asks of the GUI. Built-ins set these on the worker thread during a run; the host
// reads and empties them on the GUI thread after the run (VirtualMachine::threadFinished), in a
// fixed order. No locks: the GUI thread touches them only while no run is active.

extern bool quitRequested;                // quit, exit
extern bool clearWorkspaceRequested;      // clear
extern bool clearHistoryRequested;        // clear history, clear all
extern bool clearConsoleRequested;        // clc, cls, clear
extern bool preferencesRequested;         // prefs
extern bool updateFunctionListRequested;  // search-path commands, update_fn_list

extern QString loadWorkspaceFile;         // load: workspace file to replace the workspace with
extern QString mergeWorkspaceFile;        // merge: workspace file to merge into it

extern QStringList editList;              // edit, vim, editrc, vimrc: files to open for editing
extern QStringList viewList;              // view, viewrc: files to open read-only
extern std::list<NamedValue *> printList; // printer: owned copies of the values to print

extern QList<Graph *> graphList;          // graphs made by plot, bar and pie, in creation order
extern QList<Graph *> updateGraphList;    // graphs changed by the run, in order of change
