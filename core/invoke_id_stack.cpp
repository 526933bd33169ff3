#include "invoke_id_stack.h"

#include "function.h"

#include <algorithm>

namespace {
// Room for a deep recursion's entries at the start; grown by doubling after that.
constexpr size_t initialRoom = 1024;
} // namespace

InvokeIdStack invokeIdStack;

InvokeIdStack::InvokeIdStack() : _entries(new int[initialRoom]), _room(initialRoom) {}

void InvokeIdStack::grow()
{
    const size_t room = _room * 2;
    std::unique_ptr<int[]> entries(new int[room]);
    std::copy(_entries.get(), _entries.get() + _count, entries.get());
    _entries = std::move(entries);
    _room = room;
}

QString innermost_function_name()
{
    if (invokeIdStack.empty())
        return QString();
    const String &name = function_name(invokeIdStack.back());
    return QString::fromLatin1(name.str(), int(name.length()));
}
