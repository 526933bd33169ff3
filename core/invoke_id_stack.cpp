#include "invoke_id_stack.h"

#include "function.h"

#include <algorithm>

namespace {
// Room for a deep recursion's entries at the start; grown by doubling after that.
constexpr size_t initialRoom = 1024;
} // namespace

InvokeIdStack invokeIdStack;

InvokeIdStack::InvokeIdStack()
    : _entries(new int[initialRoom]), _top(_entries.get()), _end(_entries.get() + initialRoom)
{
}

void InvokeIdStack::grow()
{
    const size_t count = size();
    const size_t room = size_t(_end - _entries.get()) * 2;
    std::unique_ptr<int[]> entries(new int[room]);
    std::copy(_entries.get(), _top, entries.get());
    _entries = std::move(entries);
    _top = _entries.get() + count;
    _end = _entries.get() + room;
}

QString innermost_function_name()
{
    if (invokeIdStack.empty())
        return QString();
    const String &name = function_name(invokeIdStack.back());
    return QString::fromLatin1(name.str(), int(name.length()));
}
