#pragma once

#include "file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

// Saves cut off at every point: the writer's stop seam (file_writer.h: set_file_writer_stop)
// stops a save before one of its calls that change a file, or once it has written a number of
// bytes, and from there on lets it change nothing, so that the disk holds what a kill or a power
// cut there would have left. The test then looks at that.
namespace qrl_test {

// A fresh folder for a search of many saves: on the memory volume where there is one (its syncs
// cost nothing, and a search syncs thousands of times), else in the temporary folder.
inline std::unique_ptr<QTemporaryDir> folder_for_many_saves()
{
    struct statfs volume;
    constexpr long tmpfsMagic = 0x01021994;
    if (::statfs("/dev/shm", &volume) == 0 && long(volume.f_type) == tmpfsMagic && ::access("/dev/shm", W_OK | X_OK) == 0) {
        auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qrl-cuts-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    return std::make_unique<QTemporaryDir>();
}

// Every cut of one save: stopped before each of its changing calls in turn, then after every
// `byteStep`-th byte it writes, until the save runs to its end. `prepare` puts the old file back
// before each; `check` looks at what each left (the trace names the cut), and at the end of the
// save that ran through. A save that fails by itself (not stopped) fails the test.
inline void for_every_cut(qint64 byteStep, const std::function<void()> &prepare, const std::function<bool()> &save,
                          const std::function<void(bool stopped)> &check)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (qint64 at = 0;; at += pass == 0 ? 1 : byteStep) {
            SCOPED_TRACE((pass == 0 ? "stopped before changing call " : "stopped after byte ") + std::to_string(at));
            prepare();
            if (pass == 0)
                set_file_writer_stop(int(at), -1);
            else
                set_file_writer_stop(-1, at);
            const bool saved = save();
            const bool stopped = file_writer_stopped();
            set_file_writer_stop(-1, -1);
            if (!saved && !stopped) {
                ADD_FAILURE() << "the save failed by itself";
                return;
            }
            check(stopped);
            if (!stopped)
                break;
            if (at > (1 << 24)) {
                ADD_FAILURE() << "the save never ends";
                return;
            }
        }
    }
}

// The same, for a check that needs not know whether the save was cut off.
inline void for_every_cut(qint64 byteStep, const std::function<void()> &prepare, const std::function<bool()> &save,
                          const std::function<void()> &check)
{
    for_every_cut(byteStep, prepare, save, [&check](bool) { check(); });
}

// ---- The states that saves cut off leave, as the next save finds them ----------------------------

// What a folder holds beside a file: each entry with its bytes and time, and the earlier entry
// whose file it shares (a second name), so that a state that a save left can be put back as it
// was and the next save started from it.
struct BesideEntry
{
    QByteArray name;
    QByteArray bytes;
    struct timespec time;
    int sameAs = -1;
};

struct SavedState
{
    QByteArray file; // the file's bytes
    std::vector<BesideEntry> beside;
};

// The names beside `path` that are files of a save of it, by the form of their names: the whole
// copies ("<stem>.new~XXXXXX<.suffix>", and "<name>.new~XXXXXX" of earlier builds) and the hidden
// temporaries (".<name>.qrl~XXXXXX").
enum class LeftKind { None, Copy, EarlierCopy, Temporary };
inline LeftKind left_kind(const QString &path, const QString &name)
{
    const QFileInfo info(path);
    const QString base = info.fileName();
    const int dot = base.lastIndexOf('.');
    const QString stem = dot > 0 ? base.left(dot) : base;
    const QString suffix = dot > 0 ? base.mid(dot) : QString();
    const QString random = QStringLiteral("[A-Za-z0-9]{6}");
    if (QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(stem) + "\\.new~" + random
                                                                + QRegularExpression::escape(suffix)))
            .match(name)
            .hasMatch())
        return LeftKind::Copy;
    if (QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(base) + "\\.new~" + random))
            .match(name)
            .hasMatch())
        return LeftKind::EarlierCopy;
    if (QRegularExpression(QRegularExpression::anchoredPattern("\\." + QRegularExpression::escape(base) + "\\.qrl~" + random))
            .match(name)
            .hasMatch())
        return LeftKind::Temporary;
    return LeftKind::None;
}

// The file at `path` and what stands beside it, but the names in `apart` (a second name the test
// made itself).
inline SavedState capture_state(const QString &path, const QStringList &apart = {})
{
    SavedState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.file = file.readAll();
    const QString folder = QFileInfo(path).path();
    std::map<std::pair<dev_t, ino_t>, int> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (name == QFileInfo(path).fileName() || apart.contains(name))
            continue;
        const QByteArray native = QFile::encodeName(folder + '/' + name);
        struct stat info;
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        BesideEntry entry;
        entry.name = QFile::encodeName(name);
        QFile beside(folder + '/' + name);
        if (beside.open(QIODevice::ReadOnly))
            entry.bytes = beside.readAll();
        entry.time = info.st_mtim;
        const auto known = files.find({info.st_dev, info.st_ino});
        if (known != files.end())
            entry.sameAs = known->second;
        else
            files[{info.st_dev, info.st_ino}] = int(state.beside.size());
        state.beside.push_back(entry);
    }
    return state;
}

// Puts `state` back: the file written in place where it is there (it keeps its owner, rights and
// names), the entries beside it made anew with their times, and every other file beside it but
// those named in `apart` removed.
inline void restore_state(const QString &path, const SavedState &state, const QStringList &apart = {})
{
    const QString folder = QFileInfo(path).path();
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != QFileInfo(path).fileName() && !apart.contains(name))
            QFile::remove(folder + '/' + name);
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(state.file), state.file.size());
    }
    for (const BesideEntry &entry : state.beside) {
        const QByteArray name = QFile::encodeName(folder) + '/' + entry.name;
        if (entry.sameAs >= 0) {
            const QByteArray first = QFile::encodeName(folder) + '/' + state.beside[size_t(entry.sameAs)].name;
            ASSERT_EQ(::link(first.constData(), name.constData()), 0);
            continue;
        }
        QFile beside(QFile::decodeName(name));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
        ASSERT_EQ(beside.write(entry.bytes), entry.bytes.size());
    }
    for (const BesideEntry &entry : state.beside) {
        const struct timespec times[2] = {entry.time, entry.time};
        ::utimensat(AT_FDCWD, (QFile::encodeName(folder) + '/' + entry.name).constData(), times, 0);
    }
}

// A state as a class of states: which of `versions` the file holds whole (or that it begins with
// a zero byte, or is empty, or something else), and how many copies, copies of earlier builds and
// temporaries of a save, and second names among them, stand beside it. A search starts the next
// save from one state of each class.
inline std::string state_class(const QString &path, const SavedState &state, const std::vector<QByteArray> &versions)
{
    std::string file = "other";
    for (size_t i = 0; i < versions.size(); ++i) {
        if (state.file == versions[i])
            file = "version " + std::to_string(i);
    }
    if (file == "other" && state.file.isEmpty())
        file = "empty";
    else if (file == "other" && state.file.startsWith('\0'))
        file = "zero byte first";
    int counts[4] = {};
    int linked = 0;
    for (const BesideEntry &entry : state.beside) {
        ++counts[int(left_kind(path, QFile::decodeName(entry.name)))];
        linked += entry.sameAs >= 0;
    }
    return file + ", " + std::to_string(counts[int(LeftKind::Copy)]) + " copies, "
           + std::to_string(counts[int(LeftKind::EarlierCopy)]) + " earlier copies, "
           + std::to_string(counts[int(LeftKind::Temporary)]) + " temporaries, " + std::to_string(linked)
           + " second names, " + std::to_string(counts[int(LeftKind::None)]) + " others";
}

// The names of a save's form beside `path` (left_kind).
inline QStringList left_beside(const QString &path)
{
    QStringList left;
    for (const QString &name : QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (left_kind(path, name) != LeftKind::None)
            left << name;
    }
    return left;
}

} // namespace qrl_test
