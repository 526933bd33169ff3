// The window once its memory has run full, on a real X server (Xvfb, the xcb platform): there a
// window's pixels are a shared mapping that the system may refuse, which no allocation budget
// of an offscreen test reaches. The program runs as a child process (full_memory_child, qrl's
// own application and window with Qt's real dialogs) that caps its own address space once it
// stands and fills it with matrices; this test reads what it did.
//
// Under AddressSanitizer the cap works as in a release build (the sanitizer's own terabytes are
// mapped before it is set, and only new mappings count): the child runs with the sanitizer's
// allocator returning null instead of ending the process, as malloc does, and without its
// quarantine of freed blocks, which would keep the room that the program gives back.
#include "screenshot_support.h"

#include "variable.h"
#include "vector.h"
#include "workspace_file.h"
#include "support/hang_guard.h"
#include "support/temp_home.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The room the child leaves itself above its size once the window stands.
constexpr int roomMegabytes = 96;

struct ChildRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    QString errors;

    // The line starting with `prefix`, without it; empty when there is none.
    QString after(const QString &prefix) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QString();
    }
};

ChildRun run_child(const QString &folder)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString());
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1allocator_may_return_null=1:quarantine_size_mb=0").arg(asan.isEmpty() ? "" : ":");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(FULL_MEMORY_CHILD), {folder, QString::number(roomMegabytes)});
    ChildRun run;
    if (!child.waitForStarted(qrl_test::hang_guard_ms) || !child.waitForFinished(qrl_test::hang_guard_ms))
        return run;
    run.exitCode = child.exitCode();
    run.exitStatus = child.exitStatus();
    run.lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}

// A whole matrix of `rows` x 1000 ones, as ones() makes it.
void expect_ones(const WorkspaceEntry &entry, unsigned rows)
{
    SCOPED_TRACE(entry.name.str());
    ASSERT_EQ(entry.value.type(), VECTOR_TYPE);
    const Vector &matrix = entry.value.getVector();
    ASSERT_EQ(matrix.type(), DOUBLE_TYPE);
    ASSERT_EQ(matrix.rowCount(), rows);
    ASSERT_EQ(matrix.columnCount(), 1000u);
    for (unsigned i = 0; i < matrix.count(); i += 4099)
        ASSERT_EQ(matrix.getDouble(i), 1.0) << i;
    EXPECT_EQ(matrix.getDouble(matrix.count() - 1), 1.0);
}

TEST(FullMemory, TheWindowSavesTheWorkspaceAndLivesOnOnceMemoryIsFull)
{
    QRL_SKIP_WITHOUT_X_DISPLAY();
    QTemporaryDir folder(QDir(qrl_test::temp_home()).filePath(QStringLiteral("full_memory_XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const ChildRun run = run_child(folder.path());
    const QString said = run.lines.join(QLatin1Char('\n'));
    SCOPED_TRACE(said.toStdString() + "\n" + run.errors.right(3000).toStdString());

    // The process lived to the end, and nothing of it failed.
    ASSERT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines.filter(QRegularExpression(QStringLiteral("^failed"))).isEmpty());
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), QStringLiteral("closed"));

    const QStringList filled = run.after(QStringLiteral("filled ")).split(QLatin1Char(' '));
    ASSERT_EQ(filled.size(), 2);
    const int large = filled[0].toInt();
    const int half = filled[1].toInt();
    ASSERT_GE(large, 1);

    // The dock's Save workspace and Ctrl+O open their file dialogs, drawn on the X server, and do
    // what was asked of them.
    EXPECT_EQ(run.after(QStringLiteral("step save workspace: ")), QStringLiteral("dialogs QFileDialog \"Save workspace\""));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("saved")));
    EXPECT_EQ(run.after(QStringLiteral("step open file: ")), QStringLiteral("dialogs QFileDialog \"Open File\""));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("opened")));
    // Every other window either opens or is refused with the console saying how to save: none
    // does nothing, none ends the program.
    for (const char *step : {"preferences", "about", "clear question", "load from text", "merge", "print",
                             "graph title", "graph font", "graph image"}) {
        SCOPED_TRACE(step);
        const QString outcome = run.after(QStringLiteral("step %1: ").arg(step));
        const bool shown = outcome != QLatin1String("dialogs ") && outcome != QLatin1String("dialogs  refused");
        EXPECT_TRUE(shown || outcome.endsWith(QLatin1String(" refused"))) << outcome.toStdString();
    }
    EXPECT_TRUE(run.lines.contains(QStringLiteral("paged")));

    // `clear` of the matrices gave their memory back to the system (all but a little of their
    // 8 MB each), and dialogs open again.
    const int freed = run.after(QStringLiteral("freed ")).toInt();
    EXPECT_GE(freed, large * 8 * 9 / 10);
    EXPECT_EQ(run.after(QStringLiteral("step save after clear: ")),
              QStringLiteral("dialogs QFileDialog \"Save workspace\""));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("saved after clear")));
    EXPECT_EQ(run.after(QStringLiteral("step print after clear: ")), QStringLiteral("dialogs QPrintDialog \"Print\""));

    // The workspace saved while memory was full is whole: it loads back, in the child and here.
    EXPECT_EQ(run.after(QStringLiteral("loaded ")),
              QStringLiteral("ans = %1.").arg(7 + 1 + (half > 0 ? 1 : 0)));
    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(QDir(folder.path()).filePath(QStringLiteral("full.qwk")), entries),
              WorkspaceStatus::Ok);
    QStringList names;
    for (const WorkspaceEntry &entry : entries)
        names.append(QString::fromLatin1(entry.name.str()));
    QStringList expected = {QStringLiteral("keep")};
    for (int n = 1; n <= large + 1; ++n)
        expected.append(QStringLiteral("g%1").arg(n));
    for (int n = 1; n <= half + 1; ++n)
        expected.append(QStringLiteral("h%1").arg(n));
    ASSERT_EQ(names, expected);
    ASSERT_EQ(entries[0].value.type(), DOUBLE_TYPE);
    EXPECT_EQ(entries[0].value.getDouble(), 7.0);
    for (int n = 1; n <= large; ++n)
        expect_ones(entries[size_t(n)], 1000);
    for (int n = 1; n <= half; ++n)
        expect_ones(entries[size_t(large + 1 + n)], 500);
}

} // namespace
