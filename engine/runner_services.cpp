#include "runner_services.h"

#include "virtual_machine.h"

#include "error_messages.h"
#include "script.h"
#include "variable.h"

#include <memory>

// The libraries after the engine join the runner as the build has them.
#if __has_include("install_operators.h")
#include "install_operators.h"
#define QRL_HAVE_OPERATORS 1
#endif

namespace {

std::unique_ptr<ErrorMessages> messages;

} // namespace

void start_engine_services()
{
    messages = std::make_unique<ErrorMessages>();
    errorMessages = messages.get();
#ifdef QRL_HAVE_OPERATORS
    install_operators();
#endif
}

void connect_engine_services(VirtualMachine *)
{
}

void stop_engine_services()
{
    errorMessages = nullptr;
    messages.reset();
}

void update_function_list()
{
}

void discard_graph(Graph *)
{
}

// Without a workspace model the runner empties the workspace table itself: every variable
// becomes undefined (a table keeps its names, so compiled indexes stay valid).
void clear_workspace(VirtualMachine *vm)
{
    IndexHash<Variable> &table = vm->mainScript()->symbolTable();
    for (int i = 0; i < table.size(); ++i)
        table.at(i) = Variable();
}
