#pragma once

#include <QString>

// File names and suffixes of the system. Suffixes are kept without their dot. (The start-up
// script's name, rcExtension, is core's: constants.h.)
const QString pathFileName = QStringLiteral("path");           // search-path file in the data directory
const QString scriptSuffix = QStringLiteral("l");
const QString workspaceSuffix = QStringLiteral("qwk");
const QString workspaceFilter = QStringLiteral("Workspace Files(*.qwk)");
const QString csvFilter = QStringLiteral("CSV (*.csv);;Text Files (*.txt);;All Files (*)");

// Complete `name` in place with the workspace (script) suffix unless the last component of the
// name already ends in it exactly: "a" becomes "a.qwk", "a.txt" "a.txt.qwk", "a.QWK"
// "a.QWK.qwk", "a." "a..qwk". The name is never resolved or shortened.
void add_workspace_suffix(QString &name);
void add_script_suffix(QString &name);
