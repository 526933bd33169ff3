#pragma once

#include "file_writer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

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
                          const std::function<void()> &check)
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
            check();
            if (!stopped)
                break;
            if (at > (1 << 24)) {
                ADD_FAILURE() << "the save never ends";
                return;
            }
        }
    }
}

} // namespace qrl_test
