#include "engine_services.h"
#include "engine_settings.h"

#include "graph.h"
#include "machine.h"
#include "install_operators.h"
#include "path_watcher.h"
#include "virtual_machine.h"

#include "workspace_file.h"

#include "error_messages.h"
#include "notifier.h"
#include "output.h"
#include "script.h"
#include "variable.h"

#include "error_codes.h"
#include "error_record.h"
#include "memory_step.h"
#include "file_name_codec.h"
#include "program_dir.h"
#include "settings_file.h"


#include "process_end.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>

namespace {

std::unique_ptr<ErrorMessages> messages;
// Freed by stop_engine_services only: a host that never stops keeps it to the end, since
// destroying it at exit would race the function maps' own teardown.
PathWatcher *watcher = nullptr;
// The graphs handed to a host without pages.
QList<Graph *> keptGraphs;

// The session services of every host: the tee layout and the web site of the settings, the
// rescan by the path watcher.
class SettingsSession : public SessionServices
{
public:
    int teeRows() const override { return tee_rows_setting(); }
    int teeColumns() const override { return tee_columns_setting(); }
    void setTeeRows(int rows) override { save_tee_rows_setting(rows); }
    void setTeeColumns(int columns) override { save_tee_columns_setting(columns); }
    QString webAddress() const override { return web_address_setting(); }
    void updateFunctionList() override
    {
        if (pathWatcher)
            pathWatcher->update();
    }
};

SettingsSession settingsSession;
// The engine that connect_engine_services connected, until it is disconnected.
VirtualMachine *connectedVm = nullptr;

void report_start_error(int code, const QString &text)
{
    ErrorRecord record(code, 0);
    record.text = text;
    consoleOutput.addError(record);
}

// What would otherwise be passed over in silence at every start, said once among the start-up
// errors: a settings file that is no regular file (refused, see engine_settings.h). A program
// folder that can't be searched, whose start-up script, search path and history are then out of
// reach, is named by the path watcher's first rescan, which follows at once.
void report_unusable_program_files()
{
    for (const QString &path : refuse_irregular_settings_files())
        report_start_error(ERR_NOT_A_FILE, path);
}

// A settings file that can't be read is told among the start-up's lines (once per session); what
// goes wrong later, when the console may be another thread's, on the error stream.
void tell_settings_problem(const QString &text)
{
    consoleOutput.addLine(text);
}

} // namespace

void start_engine_services()
{
    // Names cross between scripts, the file system and Qt's file classes as bytes, in every host.
    keep_every_file_name();
    messages = std::make_unique<ErrorMessages>();
    errorMessages = messages.get();
    install_operators();
    keep_way_out_reserve();
    // Element blocks of up to 32 MiB come from the allocator's heaps rather than from mappings
    // of their own, and up to 64 MiB freed at the top of a heap stays with the process: a loop
    // that drops a matrix and builds one of the same size gets the freed memory back, where a
    // fresh mapping has every page faulted in and cleared by the kernel, which costs more than
    // the arithmetic of an element-wise operator (and on some virtual machines more than a
    // matrix inverse of order 500). Larger blocks are still mapped, and returned, on their own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // The path watcher registers the built-ins first of all names.
    watcher = new PathWatcher;
    pathWatcher = watcher;
    SettingsFile::setProblemHandler(tell_settings_problem);
    report_unusable_program_files();
    load_precision_setting(consoleOutput);
    SettingsFile::setProblemHandler(nullptr);
}

void connect_engine_services(VirtualMachine *vm)
{
    connectedVm = vm;
    vm->setSessionServices(&settingsSession);
    watcher->setMachine(vm->machine());
    watcher->setVirtualMachine(vm);
    watcher->update();
}

void disconnect_engine_services() noexcept
{
    qDeleteAll(keptGraphs);
    keptGraphs.clear();
    watcher->setMachine(nullptr);
    watcher->setVirtualMachine(nullptr);
    if (connectedVm)
        connectedVm->setSessionServices(nullptr);
    connectedVm = nullptr;
}

void stop_engine_services() noexcept
{
    begin_way_out();
    save_precision_setting(consoleOutput);
    // What a settings lock held by another program kept from the file, written now or never.
    SettingsFile::writeKept();
    drop_private_settings();
    pathWatcher = nullptr;
    delete watcher;
    watcher = nullptr;
    errorMessages = nullptr;
    messages.reset();
}

void keep_graph(Graph *graph)
{
    if (!keptGraphs.contains(graph))
        keptGraphs.append(graph);
}

// Without a workspace model the host empties the workspace table itself: every variable
// becomes undefined (a table keeps its names, so compiled indexes stay valid).
void clear_workspace(VirtualMachine *vm)
{
    IndexHash<Variable> &table = vm->mainScript()->symbolTable();
    for (int i = 0; i < table.size(); ++i)
        table.at(i) = Variable();
}

void HeadlessHost::addGraph(Graph *graph)
{
    if (run_memory_step([graph] { keep_graph(graph); }))
        return;
    unregister_graph(graph);
    delete graph;
    throw std::bad_alloc();
}

void HeadlessHost::typeNext() noexcept
{
    if (!run_memory_step([this] { typeNextLine(); }))
        typeNextLineNow();
}

void HeadlessHost::typeNextLineNow() noexcept
{
    _vm->machine()->releaseReserve();
    run_memory_step([this] { typeNextLine(); });
}

void HeadlessHost::loadWorkspace(const QString &fileName)
{
    IndexHash<Variable> &table = _vm->mainScript()->symbolTable();
    WorkspaceEntries entries;
    WorkspaceStatus status = read_workspace_file(fileName, entries);
    if (status == WorkspaceStatus::Ok)
        status = prepare_workspace_load(table, entries);
    if (status != WorkspaceStatus::Ok) {
        notify_critical(workspace_status_message(status, fileName));
        return;
    }
    // A file without variables leaves the workspace as it is.
    if (entries.empty())
        return;
    clearVariables();
    insert_workspace_entries(table, entries);
    for (const WorkspaceEntry &entry : entries)
        updateVariable(entry.index);
}

namespace {

void report_kept_variable(const String &name, void *)
{
    const QByteArray line = "merge: \"" + QByteArray(name.str(), int(name.length()))
                            + "\" is in the workspace already and keeps its value\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void HeadlessHost::mergeWorkspace(const QString &fileName)
{
    WorkspaceEntries entries;
    WorkspaceStatus status = read_workspace_file(fileName, entries);
    if (status == WorkspaceStatus::Ok)
        status = merge_workspace_entries(_vm->mainScript()->symbolTable(), entries,
                                         report_kept_variable, nullptr);
    if (status != WorkspaceStatus::Ok) {
        notify_critical(workspace_status_message(status, fileName));
        return;
    }
    for (const WorkspaceEntry &entry : entries)
        if (entry.index >= 0)
            updateVariable(entry.index);
}
