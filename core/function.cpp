/*
 * Keeps function names and ids in step: an id is the name's position in a vector, and a hash map
 * leads back from name to id. Only function_id adds entries, to both together.
 */
#include "function.h"

#include <unordered_map>
#include <vector>

namespace {

// Constructed on first use, so registrations from other static initialisers find it ready.
struct FunctionIdMaps
{
    std::unordered_map<String, int, StringHash> functionIdTable;
    std::vector<String> functionNameMap;  // identifier -> name; identifiers have no gaps
};

FunctionIdMaps &maps()
{
    static FunctionIdMaps instance;
    return instance;
}

} // namespace

int function_id(const String &name)
{
    FunctionIdMaps &m = maps();
    auto found = m.functionIdTable.find(name);
    if (found != m.functionIdTable.end())
        return found->second;
    // The count before adding is the next id; with 65535 names stored it exceeds MAX_FUNCTION_ID
    // (65534) and the name is refused.
    const int id = int(m.functionNameMap.size());
    if (id > MAX_FUNCTION_ID)
        return NO_FUNCTION_ID;
    m.functionIdTable.emplace(name, id);
    m.functionNameMap.push_back(name);
    return id;
}

int find_function_id(const String &name)
{
    const FunctionIdMaps &m = maps();
    auto found = m.functionIdTable.find(name);
    return found == m.functionIdTable.end() ? NO_FUNCTION_ID : found->second;
}

const String &function_name(int id)
{
    static const String none;
    const FunctionIdMaps &m = maps();
    if (id < 0 || size_t(id) >= m.functionNameMap.size())
        return none;
    // This reference points into the vector, so copy the name if function_id may add another
    // meanwhile.
    return m.functionNameMap[size_t(id)];
}

int function_id_count()
{
    return int(maps().functionNameMap.size());
}
