// Arbitrary bytes as a workspace file. The reader either refuses the file and hands out no entry,
// or reads it whole; what it read is then saved again (through the real writer and a file) and
// must read back to the same names and values, and saving that again gives the same bytes.
#include "fuzz_support.h"

#include "workspace_file.h"

#include "vector.h"

#include <QBuffer>
#include <QFile>

#include <cstring>

using qrl_fuzz::check;

namespace {

bool same_bytes(const String &a, const String &b)
{
    return a.length() == b.length() && std::memcmp(a.str(), b.str(), a.length()) == 0;
}

// Equal in type, shape and every element, doubles by their bits (a NaN is itself here).
bool identical(const Variable &a, const Variable &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case UNDEFINED_TYPE: return is_workspace_variable(a) == is_workspace_variable(b);
    case BOOLEAN_TYPE: return a.getBoolean() == b.getBoolean();
    case DOUBLE_TYPE: {
        const double x = a.getDouble(), y = b.getDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case STRING_TYPE: return same_bytes(a.getString(), b.getString());
    case VECTOR_TYPE: {
        const Vector &x = a.getVector(), &y = b.getVector();
        if (x.type() != y.type() || x.count() != y.count() || x.rowCount() != y.rowCount()
            || x.columnCount() != y.columnCount())
            return false;
        if (x.count() != x.rowCount() * x.columnCount())
            return false;
        for (unsigned i = 0; i < x.count(); ++i) {
            switch (x.type()) {
            case BOOLEAN_TYPE:
                if (x.getBoolean(i) != y.getBoolean(i))
                    return false;
                break;
            case DOUBLE_TYPE:
                if (std::memcmp(&x.doubleArray()[i], &y.doubleArray()[i], sizeof(double)) != 0)
                    return false;
                break;
            case STRING_TYPE:
                if (!same_bytes(x.getString(i), y.getString(i)))
                    return false;
                break;
            default: return false;
            }
        }
        return true;
    }
    default: return false;
    }
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "a saved file can be opened");
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = qrl_fuzz::scratch_dir() + QStringLiteral("/fuzz.qwk");

    QBuffer device;
    device.setData(reinterpret_cast<const char *>(data), int(size));
    device.open(QIODevice::ReadOnly);
    WorkspaceEntries entries;
    entries.push_back({String("stale"), Variable(1.0)});
    const WorkspaceStatus status = read_workspace(device, entries);
    if (status != WorkspaceStatus::Ok) {
        check(entries.empty(), "a refused file hands out no entries");
        check(status == WorkspaceStatus::Corrupted || status == WorkspaceStatus::NoMemory,
              "a file in memory is corrupted or too large");
        return 0;
    }
    for (const WorkspaceEntry &entry : entries) {
        check(!entry.name.isEmpty(), "every entry has a name");
        check(is_workspace_variable(entry.value), "every entry is a workspace variable");
    }

    // Into a table as a load puts them (a name met twice keeps the later value), then out again
    // record for record.
    WorkspaceEntries copies;
    for (const WorkspaceEntry &entry : entries)
        copies.push_back({entry.name, entry.value});
    IndexHash<Variable> table;
    check(prepare_workspace_load(table, copies) == WorkspaceStatus::Ok, "a file's names fit an empty table");
    insert_workspace_entries(table, copies);
    QVector<int> indexes;
    for (const WorkspaceEntry &entry : copies)
        indexes.append(entry.index);
    if (!save_variables(path, table, indexes, nullptr))
        qrl_fuzz::fail("a table read from a file can be saved");

    WorkspaceEntries again;
    check(read_workspace_file(path, again) == WorkspaceStatus::Ok, "a saved file reads back");
    check(again.size() == entries.size(), "as many records as were saved");
    for (size_t i = 0; i < again.size(); ++i) {
        const IndexHashPair<Variable> &record = table.pairAt(indexes.at(int(i)));
        check(same_bytes(again[i].name, record.name), "the names read back",
              QByteArray(again[i].name.str(), int(again[i].name.length())));
        check(identical(again[i].value, record.value), "the values read back",
              QByteArray(again[i].name.str(), int(again[i].name.length())));
    }

    // The writer's bytes are a fixed point: saving what it wrote gives the same file.
    const QByteArray first = read_all(path);
    IndexHash<Variable> second;
    check(prepare_workspace_load(second, again) == WorkspaceStatus::Ok, "the names fit again");
    insert_workspace_entries(second, again);
    QVector<int> secondIndexes;
    for (const WorkspaceEntry &entry : again)
        secondIndexes.append(entry.index);
    if (!save_variables(path, second, secondIndexes, nullptr))
        qrl_fuzz::fail("a saved table can be saved again");
    check(read_all(path) == first, "saving a saved file again gives the same bytes");
    return 0;
}
