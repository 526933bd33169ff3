// A compile heavy enough to use megabytes of the compiler's collected heap (Qt's headers, the
// standard library's containers and algorithms, optimised with debug information), which
// huge_pages_check.sh compiles with and without the huge page launcher and compares.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

int heavy_compile(const QStringList &words)
{
    std::map<QString, std::vector<int>> places;
    for (int i = 0; i < words.size(); ++i)
        places[words.at(i).toLower()].push_back(i);
    std::vector<std::pair<int, QString>> counts;
    for (const auto &place : places)
        counts.emplace_back(int(place.second.size()), place.first);
    std::sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    int numbers = 0;
    for (const auto &count : counts)
        numbers += count.second.toStdString().find_first_not_of("0123456789") == std::string::npos;
    QHash<QString, QVariant> table;
    for (const auto &count : counts)
        table.insert(count.second, QVariant::fromValue(count.first));
    return numbers + table.size();
}
