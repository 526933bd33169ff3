#include "invoke_id_stack.h"

#include "function.h"

std::vector<int> invokeIdStack;

QString innermost_function_name()
{
    if (invokeIdStack.empty())
        return QString();
    const String &name = function_name(invokeIdStack.back());
    return QString::fromLatin1(name.str(), int(name.length()));
}
