#pragma once

#include <QString>

// The per-user program data directory: home path + "/" + application name + "/". Built on the
// first call and cached; later calls return the same text even if the home path changes.
const QString &program_dir_path();

// True when the program data directory exists or was created (one level: the home directory
// must exist). On failure tells the user "Can't create program directory" and returns false;
// callers then give up their file operation.
bool create_program_dir();

// True when the names in the program data directory can be reached (the folder can be searched);
// false also when it is missing. A folder that can't be searched hides the start-up script, the
// search-path file and the history, whatever their own permissions.
bool program_dir_searchable();
