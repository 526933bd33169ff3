#pragma once

#include <QByteArray>
#include <QString>

// A release number major.minor.patch, as the update server and "version.ini" write it.
struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool isZero() const { return major == 0 && minor == 0 && patch == 0; }
    bool operator==(const Version &o) const
    {
        return major == o.major && minor == o.minor && patch == o.patch;
    }
};

// Reads three numbers from text after the literal prefix (e.g. "Version: "), the way scanf
// reads "prefix%d.%d.%d": white space in the prefix matches any run of white space, each
// number may have leading white space and a sign, and text after the third number is ignored.
// True when all three numbers were read.
bool parse_version(const QByteArray &text, const char *prefix, Version *version);

// "%d.%d.%d".
QString format_version(const Version &version);

// Compares major, then minor, then patch.
bool version_less(const Version &a, const Version &b);
