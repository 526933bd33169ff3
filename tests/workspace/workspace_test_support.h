#pragma once

#include "index_hash.h"
#include "mystring.h"
#include "variable.h"
#include "vector.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <initializer_list>
#include <ostream>

// Builders of values and of workspace-file bytes for the workspace tests.
namespace workspace_test {

inline Variable doubles(unsigned rows, unsigned columns, std::initializer_list<double> values)
{
    Vector v(DOUBLE_TYPE);
    for (double d : values)
        v.appendDouble(d);
    v.setSize(rows, columns);
    return Variable(std::move(v));
}

inline Variable booleans(unsigned rows, unsigned columns, std::initializer_list<bool> values)
{
    Vector v(BOOLEAN_TYPE);
    for (bool b : values)
        v.appendBoolean(b);
    v.setSize(rows, columns);
    return Variable(std::move(v));
}

inline Variable strings(unsigned rows, unsigned columns, std::initializer_list<const char *> values)
{
    Vector v(STRING_TYPE);
    for (const char *s : values)
        v.appendString(String(s));
    v.setSize(rows, columns);
    return Variable(std::move(v));
}

// An undefined value that counts as a workspace variable (as one read from a file).
inline Variable kept_undefined()
{
    Variable v;
    v.setFlag(false);
    return v;
}

// Big-endian pieces of a workspace file.
inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xff);
    return bytes;
}

inline QByteArray be64(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((bits >> (56 - 8 * i)) & 0xff);
    return bytes;
}

// A text field as the writers write it: the length with the NUL, the bytes, the NUL.
inline QByteArray text(const QByteArray &characters)
{
    return be32(quint32(characters.size() + 1)) + characters + '\0';
}

inline QByteArray byte(int value)
{
    return QByteArray(1, char(value));
}

// A whole file: header with the right size and count, then the records.
inline QByteArray file(std::initializer_list<QByteArray> records)
{
    QByteArray body;
    for (const QByteArray &record : records)
        body += record;
    return be32(0x4D564110u) + be32(quint32(12 + body.size())) + be32(quint32(records.size())) + body;
}

// Text of a value for comparisons in messages and tables: type, shape, elements; doubles by
// their bits, so that a NaN compares equal to itself.
QString describe(const Variable &value);

// Names and descriptions of every entry of a table that is a workspace variable.
QStringList describe_workspace(const IndexHash<Variable> &table);

QByteArray read_file(const QString &path);
bool write_file(const QString &path, const QByteArray &bytes);

// What console_runner printed and how it ended.
struct RunnerOutput
{
    QString out;
    QString err;
    int exitCode = -1;
};

// console_runner started in `home` (its HOME, configuration folder and working directory) with
// `arguments`, given `input` on its standard input, under a file size limit of `sizeLimit`
// bytes when not 0. It is waited for without a deadline of its own: one that hangs leaves the
// test to the test run's limit.
RunnerOutput run_console_runner(const QString &home, const QStringList &arguments, const QByteArray &input = QByteArray(),
                                qint64 sizeLimit = 0, const QString &runnerPath = CONSOLE_RUNNER);

} // namespace workspace_test

// Readable QStrings in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{";
    for (const QString &text : list)
        *out << "\n  \"" << text.toStdString() << '"';
    *out << " }";
}
