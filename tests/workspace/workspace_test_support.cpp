/*
 * Turns values, tables and files into text or bytes that the tests can compare, and runs the
 * console program as a child process. describe passes scalars and matrix elements through the same
 * element formatter, and describe_workspace applies it to each workspace variable of a table. The
 * helpers keep no state between calls.
 */
#include "workspace_test_support.h"

#include "workspace_file.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace workspace_test {

namespace {

// Strings are shown in hex so that NULs and other unprintable bytes stay visible. A double gets 17
// digits and its bits: 1.0 becomes 1#3ff0000000000000.
QString element_text(const Vector &v, unsigned i)
{
    switch (v.type()) {
    case BOOLEAN_TYPE: return v.getBoolean(i) ? "T" : "F";
    case DOUBLE_TYPE: {
        const double d = v.getDouble(i);
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return QString::number(d, 'g', 17) + "#" + QString::number(bits, 16);
    }
    case STRING_TYPE: return "\"" + QString::fromLatin1(QByteArray(v.getString(i).str(), int(v.getString(i).length())).toHex()) + "\"";
    default: return "?";
    }
}

} // namespace

QString describe(const Variable &value)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return value.hasBlock() ? QString("undefined(fresh=%1)").arg(value.isFresh()) : "no block";
    case BOOLEAN_TYPE: return value.getBoolean() ? "true" : "false";
    case DOUBLE_TYPE: {
        // The scalar is wrapped in a one-element vector to share element_text with the matrices.
        Vector v(DOUBLE_TYPE);
        v.appendDouble(value.getDouble());
        return "double " + element_text(v, 0);
    }
    case STRING_TYPE: {
        Vector v(STRING_TYPE);
        v.appendString(value.getString());
        return "string " + element_text(v, 0);
    }
    case VECTOR_TYPE: {
        const Vector &v = value.getVector();
        QString text = QString("matrix %1 %2x%3:").arg(v.type()).arg(v.rowCount()).arg(v.columnCount());
        for (unsigned i = 0; i < v.count(); ++i)
            text += " " + element_text(v, i);
        return text;
    }
    default: return "other";
    }
}

QStringList describe_workspace(const IndexHash<Variable> &table)
{
    QStringList lines;
    for (int i = 0; i < table.size(); ++i) {
        if (is_workspace_variable(table.valueAt(i)))
            lines << QString::fromLatin1(table.nameAt(i).str()) + " = " + describe(table.valueAt(i));
    }
    return lines;
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that can't be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

RunnerOutput run_console_runner(const QString &home, const QStringList &arguments, const QByteArray &input,
                                qint64 sizeLimit, const QString &runnerPath)
{
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    runner.setProcessEnvironment(environment);
    runner.setWorkingDirectory(home);
    // The shell counts the limit in 512-byte blocks, so 4096 becomes 8 and a remainder is dropped.
    // The path and arguments arrive as $0 and $@, which spares quoting them, and exec makes the
    // exit code the runner's own.
    if (sizeLimit > 0)
        runner.start("/bin/sh", QStringList{"-c", QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(sizeLimit / 512),
                                            runnerPath}
                                    + arguments);
    else
        runner.start(runnerPath, arguments);
    EXPECT_TRUE(runner.waitForStarted(-1));
    runner.write(input);
    // Closing the channel gives the runner the end of its input; without it, one that reads to the
    // end would wait forever.
    runner.closeWriteChannel();
    EXPECT_TRUE(runner.waitForFinished(-1));
    return {QString::fromUtf8(runner.readAllStandardOutput()), QString::fromUtf8(runner.readAllStandardError()),
            runner.exitCode()};
}

} // namespace workspace_test
