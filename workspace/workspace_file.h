#pragma once

#include "index_hash.h"
#include "mystring.h"
#include "variable.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

class QIODevice;
struct CallContext;
struct SaveFailure;

// Workspace files ("qwk"): a set of named values in a Qt data stream (big-endian, doubles as
// 8-byte IEEE values). Header: the magic 0x4D564110 (readers compare its upper 24 bits), the
// size of the whole file and the number of records, each an int32. A record: the name as a text
// field (uint32 length N counting a stored NUL, then N bytes), the type byte (0 undefined,
// 1 boolean, 3 double, 4 string, 5 matrix), the value, and the end marker 0xFF. A matrix value
// is its element type byte and, unless that is 0 (the empty matrix), the int32 row and column
// counts and the elements in order: one byte per boolean, 8 per double, a text field per
// string.
//
// Saves never destroy the file they replace: the new file is written beside it and takes its
// place only once every byte of it was written. Where the file has to be written in place (see
// file_writer.h), it begins with a zero byte until the save is done, which no workspace file
// begins with: the program's reader refuses such a file (Marked), never reads old and new values
// mixed. Reading checks the whole file into a separate list of entries before anything is
// applied, so a bad file changes nothing.

namespace workspace_format {
constexpr uint32_t magic = 0x4D564110u;
constexpr int headerSize = 12;
constexpr uint8_t endMarker = 0xFF;
} // namespace workspace_format

// A table entry is a workspace variable when it has a value block and is defined, or undefined
// with the `fresh` bit clear (an undefined value that came from a file or was assigned).
bool is_workspace_variable(const Variable &value);

enum class WorkspaceStatus {
    Ok,
    NothingToSave,   // no workspace variable
    CantOpenToWrite,
    CantWrite,       // a write failed or was cut short (no space, file-size limit)
    TooLarge,        // the file would be larger than its int32 size field can tell
    NoSuchFile,
    NotAFile,        // a folder, a pipe, a device: never opened, so reading never waits on it
    CantOpenToRead,
    NoMemory,        // memory to read the file or to place its names was not available
    Corrupted,
    Marked,          // it begins with a zero byte (as a save in place that was cut off leaves it): corrupted
    TooManyNames,    // the file's new names would not fit the workspace's variable table
    FileTooLarge,    // (to read) larger than any workspace file can be: never read
};

// The message for a status when no call context takes it (the GUI shows it in a box), and the
// kind of box. `fileName` fills "File \"%1\" doesn't exists"; Marked says "Workspace file
// corrupted" with why, and where the whole new contents are when a copy of them stands beside it.
QString workspace_status_message(WorkspaceStatus status, const QString &fileName);
// The error code for a save status when a built-in's context takes it.
int workspace_status_code(WorkspaceStatus status);

// Bytes of the record of `name` = `value`.
uint64_t workspace_record_size(const String &name, const Variable &value);

// Writes the records of the table entries `indexes`, in that order, to `path`. The file at
// `path` is replaced only when the whole new file was written. CantOpenToWrite and CantWrite
// leave in `failure`, when given, what the writer has to say (the code and the cause).
WorkspaceStatus write_workspace_file(const QString &path, const IndexHash<Variable> &table,
                                     const QVector<int> &indexes, SaveFailure *failure = nullptr);
// The indexes of every workspace variable of `table`, in index order.
QVector<int> workspace_variables(const IndexHash<Variable> &table);

// The two writers of the workspace model and the `save` command: every workspace variable of
// `table`, or the entries `indexes` (not checked: an absent entry is written as undefined). With
// a context a failure is recorded on its machine ("Empty workspace", "Not a file", "Can't open
// file to write", "Can't allocate space on device", "Can't write file", each with the file's
// name and the system's cause); without one it goes to the notifier, in the same words as the
// window's other saves. True when the file was written.
bool save_workspace(const QString &path, const IndexHash<Variable> &table, CallContext *context);
bool save_variables(const QString &path, const IndexHash<Variable> &table, const QVector<int> &indexes,
                    CallContext *context);

// One record read from a file.
struct WorkspaceEntry
{
    String name;
    Variable value;
    int index = -1; // the name's index in the table, once a load or a merge has placed it
};
using WorkspaceEntries = std::vector<WorkspaceEntry>;

// TooManyNames when the names of `entries` that `table` lacks (each counted once) would take it
// past the names a variable table can hold, Ok otherwise. A load or a merge checks it before
// it changes the table: names are never taken out of a table again, so a table filled to the
// limit would leave no room for any new name a later command types.
// NoMemory when the check itself could not get memory.
WorkspaceStatus check_workspace_names(const IndexHash<Variable> &table, const WorkspaceEntries &entries);



// Reads and checks a whole workspace file from an open device (its size is the file's size)
// into `entries`, which are left empty unless the status is Ok. Memory that can't be had for
// any part of it is NoMemory.
WorkspaceStatus read_workspace(QIODevice &device, WorkspaceEntries &entries);
// The same for the file `path`: NoSuchFile, NotAFile and CantOpenToRead first.
WorkspaceStatus read_workspace_file(const QString &path, WorkspaceEntries &entries);

// Whether two values are the same for a merge: both undefined; booleans, doubles (a NaN equals
// nothing) or strings (byte by byte) of one value; matrices of one element type and shape whose
// elements are pairwise the same. Anything else, integers among it, differs.
bool same_workspace_value(const Variable &a, const Variable &b);

// Loading, in two steps so that running out of memory leaves the workspace as it was. First
// `prepare_workspace_load` checks the names (check_workspace_names), gives every name that the
// table lacks an entry that holds no workspace variable (nothing shows it) and notes each
// entry's index: TooManyNames or NoMemory change no value of the table. Then the caller empties
// the table by its own means, and `insert_workspace_entries` puts every value in at its index,
// in file order (a name met twice keeps its later value), taking no memory.
WorkspaceStatus prepare_workspace_load(IndexHash<Variable> &table, WorkspaceEntries &entries);
void insert_workspace_entries(IndexHash<Variable> &table, WorkspaceEntries &entries) noexcept;

// Merging without asking anybody: a name the table does not hold is added, an entry that is no
// workspace variable takes the file's value, an equal value is left alone, and for a different
// value `conflict` is called with the entry's name and the workspace keeps its value. Every
// decision is taken against the table as it was before the merge, then applied in file order
// (a name that the file holds twice and the table does not keeps its earlier value). Every
// entry whose value went in keeps its index, the others have -1. The names are checked as for a
// load; TooManyNames or NoMemory (the memory of the decisions or of the new names) change no
// value of the table.
// `apply_workspace_merge` is the second half, for decisions taken elsewhere (the dock asks the
// user): the value of every entry for which `replace` holds goes in, and that of every entry
// whose name the table lacks (the first of a name met twice); NoMemory changes no value.
WorkspaceStatus apply_workspace_merge(IndexHash<Variable> &table, WorkspaceEntries &entries,
                                      const std::vector<bool> &replace);
using MergeConflictHandler = void (*)(const String &name, void *data);
WorkspaceStatus merge_workspace_entries(IndexHash<Variable> &table, WorkspaceEntries &entries,
                                        MergeConflictHandler conflict, void *data);
