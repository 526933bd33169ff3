#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <limits>
#include <string>
#include <vector>

namespace qrl_test {

// The scripts that the searches for an allocation failure that ends the program run, one row
// each: a file of memory_search/ (every line a command). Between them they loop, call, append,
// match, show, save and clear, and warn in a loop; the two sessions that found aborts (a heap
// capped after a loop, a deep call, a large pattern and a save; a large text, many names, save,
// clear and show at the edge of the address space) come scaled down to a hundred or two
// allocations each. After each run the session takes one more line, the last of every script,
// which must be printed. QRL_MEMORY_SEARCH_SCRIPTS names another folder of such files
// (bench/memory_faults runs the whole sessions so, bench/memory/). The sessions' rows under a
// cap rather than a refused block, larger, are in address_space/ and capped_heap/.
struct SearchScript
{
    std::string name;
    QStringList lines;
};

// The rows of `folder`, one a file.
inline std::vector<SearchScript> scripts_in(const QDir &folder)
{
    std::vector<SearchScript> scripts;
    for (const QString &name : folder.entryList({QStringLiteral("*.l")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromLatin1(line);
        scripts.push_back({name.chopped(2).toStdString(), lines});
    }
    return scripts;
}

// The rows of `folder` under memory_search/ ("" for the folder itself; the window, whose every
// command takes many more blocks, searches the few of window/).
inline std::vector<SearchScript> search_scripts(const QString &folderName = QString())
{
    const QByteArray other = qgetenv("QRL_MEMORY_SEARCH_SCRIPTS");
    return scripts_in(QDir(other.isEmpty() ? QStringLiteral(QRL_MEMORY_SEARCH_DIR "/") + folderName
                                           : QString::fromLocal8Bit(other)));
}

// Refuses none and counts the blocks of a run (refuse_allocation's n for that run).
constexpr long long countOnly = std::numeric_limits<long long>::max();

// Every how many blocks one is refused in a script whose run asks for `blocks`: every one, unless
// QRL_MEMORY_SEARCH_POINTS asks for at most that many points a script (the whole sessions of the
// bench ask for tens of thousands of blocks, some of them showing millions of numbers).
inline long long search_stride(long long blocks)
{
    const long long points = qgetenv("QRL_MEMORY_SEARCH_POINTS").toLongLong();
    return points > 0 && blocks > points ? (blocks + points - 1) / points : 1;
}

// The last line of every script, and what it prints.
inline QString last_line()
{
    return QStringLiteral("\"DONE\"");
}
inline QString last_line_output()
{
    return QStringLiteral("\n ans = \n\n  \"DONE\"\n");
}

}
