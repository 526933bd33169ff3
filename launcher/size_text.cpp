/*
 * Formats byte counts for display, in KB up to and including 1048576 bytes and in MB above that.
 */
#include "size_text.h"

#include <algorithm>

namespace {
constexpr qint64 mebibyte = 1048576;
}

QString format_size(qint64 bytes)
{
    if (bytes > mebibyte)
        return QString::asprintf("%.2f MB", double(bytes) / double(mebibyte));
    return QString::asprintf("%.0f KB", double(bytes) / 1024.0);
}

QString format_shortfall(qint64 bytes)
{
    if (bytes > mebibyte)
        return format_size(bytes);
    // A shortfall of 300 bytes would round to "0 KB"; the floor shows "1 KB".
    return QString::asprintf("%.0f KB", std::max(double(bytes) / 1024.0, 1.0));
}
