/*
 * Reads, prints and orders three-part version numbers. parse_version() runs scan_literal() and
 * scan_int() in turn over one shared position, which each moves only on success, and it fills the
 * caller's Version only after the third number, so a failed parse leaves that untouched.
 */
#include "version.h"

#include <cctype>
#include <climits>

namespace {

bool is_space(char c)
{
    // The cast is needed because isspace() is undefined for negative char values other than EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One "%d": optional white space, optional sign, at least one digit; saturates like strtol.
bool scan_int(const QByteArray &text, int *pos, int *value)
{
    int i = *pos;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    const int firstDigit = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Once v passes INT_MAX it stops growing, at 21474836479 at most, so it can't overflow;
        // further digits are still consumed, leaving the position after the whole number.
        if (v <= INT_MAX)
            v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (i == firstDigit)
        return false;
    if (negative)
        v = -v;
    *value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
    *pos = i;
    return true;
}

// Matches the literal part of a scanf pattern.
bool scan_literal(const QByteArray &text, int *pos, const char *literal)
{
    int i = *pos;
    for (const char *p = literal; *p; ++p) {
        // A blank also matches nothing at all: "Version: " accepts "Version:1.2.3".
        if (is_space(*p)) {
            while (i < text.size() && is_space(text[i]))
                ++i;
            continue;
        }
        if (i >= text.size() || text[i] != *p)
            return false;
        ++i;
    }
    *pos = i;
    return true;
}

} // namespace

bool parse_version(const QByteArray &text, const char *prefix, Version *version)
{
    int pos = 0;
    Version v;
    if (!scan_literal(text, &pos, prefix) || !scan_int(text, &pos, &v.major)
        || !scan_literal(text, &pos, ".") || !scan_int(text, &pos, &v.minor)
        || !scan_literal(text, &pos, ".") || !scan_int(text, &pos, &v.patch))
        return false;
    *version = v;
    return true;
}

QString format_version(const Version &version)
{
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

bool version_less(const Version &a, const Version &b)
{
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    return a.patch < b.patch;
}
