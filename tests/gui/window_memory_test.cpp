// The window's memory: what `clear` frees goes back to the system, and a dialog that finds no
// room is refused with a word in the console on how to save from there. The room runs out under
// a budget of the program's own mappings (set_mapping_budget), which the large values, the
// window's reserve and its probes for room all count against: the offscreen platform needs no
// memory of the system's for a dialog's pixels (full_memory_test covers those on an X server).
#include "gui_test_support.h"

#include "console.h"
#include "main_window.h"
#include "variable_widget.h"

#include "element_blocks.h"
#include "large_blocks.h"
#include "window_room.h"
#include "virtual_machine.h"
#include "workspace_file.h"
#include "support/process_size.h"

#include <QAction>
#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdio>

using namespace qrl_test;

namespace {

const QString refusal = QStringLiteral("Not enough memory to open \"%1\": save the workspace from the console with "
                                       "save(\"file\"), or free memory with clear.");

class WindowMemory : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        openWindow();
    }
    void TearDown() override
    {
        set_mapping_budget(unlimitedMappingBytes);
        WindowTest::TearDown();
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    int count(const QString &text) const { return this->text().count(text); }

    QTemporaryDir dir;
};

// Fifteen matrices of 8 MB, then `clear`: the process is smaller by them once the command has
// ended (all but what the window took meanwhile, its console's text and the like), nothing of
// them kept, and the window's reserve for dialogs still held.
TEST_F(WindowMemory, ClearingLargeValuesLowersTheProcessSize)
{
    for (int i = 1; i <= 15; ++i)
        enter(QStringLiteral("g%1 = ones(1000, 1000);").arg(i));
    waitForIdlePrompt();
    ASSERT_TRUE(window_reserve_held());
    const long long filled = process_size();
    enter(QStringLiteral("clear"));
    waitForIdlePrompt();
    EXPECT_GE(filled - process_size(), 15LL * 1000 * 1000 * 8 * 9 / 10);
    EXPECT_EQ(kept_array_bytes(), 0u);
    EXPECT_TRUE(window_reserve_held());
}

// With the room gone (a matrix no longer fits), the dock's Save workspace still opens its dialog:
// the reserve gives the room. Should something take that room while the dialog is open, the
// reserve can't come back, and the next dialog is refused: not opened, told in the status bar at
// once and in the console, and `save` from the console writes the workspace all the same. Once
// there is room again the reserve comes back at the end of a command and dialogs open.
TEST_F(WindowMemory, ADialogWithoutRoomIsRefusedAndTheConsoleSaysHowToSave)
{
    enter(QStringLiteral("keep = 7;"));
    set_mapping_budget(0);
    enter(QStringLiteral("m = ones(1000, 1000);"));
    EXPECT_TRUE(text().contains(QStringLiteral("Not enough memory")));
    waitForIdlePrompt();

    const QString saved = path("saved.qwk");
    scripted->fileAnswers.push_back(saved);
    scripted->whileNextBoxIsOpen = [] { set_mapping_budget(0); };
    window->workspaceWidget()->saveWorkspaceAction()->trigger();
    EXPECT_EQ(scripted->calls.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_FALSE(window_reserve_held());

    const QString refused = refusal.arg(QStringLiteral("Save workspace"));
    waitForIdlePrompt();
    window->workspaceWidget()->saveWorkspaceAction()->trigger();
    EXPECT_EQ(scripted->calls.size(), 1);
    EXPECT_TRUE(scripted->unexpected.isEmpty());
    EXPECT_EQ(window->statusBar()->currentMessage(), refused);
    waitForIdlePrompt();
    EXPECT_EQ(count(refused), 1);
    EXPECT_EQ(lines().last(), console()->prompt());

    const QString console = path("console");
    enter(QStringLiteral("save(\"%1\");").arg(console));
    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(console + ".qwk", entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value.getDouble(), 7.0);

    set_mapping_budget(unlimitedMappingBytes);
    enter(QStringLiteral("keep = 8;"));
    waitForIdlePrompt();
    EXPECT_TRUE(window_reserve_held());
    scripted->fileAnswers.push_back(path("again.qwk"));
    window->workspaceWidget()->saveWorkspaceAction()->trigger();
    EXPECT_EQ(scripted->calls.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(path("again.qwk")));
    EXPECT_EQ(count(refused), 1);
}

// A dialog refused while a command runs (Ctrl+O needs no idle window) is told in the status bar
// at once, and in the console only once the run has ended: the window leaves the console's queue
// to the running command.
TEST_F(WindowMemory, ARefusalDuringARunIsPrintedAfterIt)
{
    // The reserve has gone to a dialog before, and its room since.
    set_mapping_budget(0);
    ASSERT_TRUE(make_room_for_window());
    ASSERT_FALSE(window_reserve_held());
    set_mapping_budget(0);
    type(QStringLiteral("while (1) {}"));
    ASSERT_TRUE(wait_for([this] { return window->virtualMachine()->isRunning(); }));
    const QString refused = refusal.arg(QStringLiteral("Open File"));
    window->openSlot();
    EXPECT_TRUE(scripted->calls.isEmpty());
    EXPECT_EQ(window->statusBar()->currentMessage(), refused);
    EXPECT_EQ(count(refused), 0);
    window->stopButton()->trigger();
    waitForIdlePrompt();
    EXPECT_EQ(count(refused), 1);
    EXPECT_TRUE(text().contains(QStringLiteral("Process terminated")));
}

// The window's reserve: given up when a dialog needs room that can't be had otherwise, taken
// again when there is room for it; without room even then, no dialog.
TEST(WindowReserve, MakesRoomForADialogAndComesBack)
{
    release_kept_arrays();
    struct Unbudgeted
    {
        ~Unbudgeted() { set_mapping_budget(unlimitedMappingBytes); }
    } unbudgeted;
    constexpr size_t MiB = size_t(1) << 20;
    ASSERT_TRUE(hold_window_reserve());
    ASSERT_TRUE(window_reserve_held());
    set_mapping_budget(windowRoomBytes / 2);
    EXPECT_FALSE(room_for(windowRoomBytes));
    EXPECT_TRUE(make_room_for_window());
    EXPECT_FALSE(window_reserve_held());
    // The room is there while the dialog is; more than the reserve gave is not.
    EXPECT_TRUE(room_for(windowRoomBytes));
    EXPECT_FALSE(make_room_for_window(windowReserveBytes + windowRoomBytes));
    EXPECT_TRUE(hold_window_reserve());

    // The arrays kept for reuse go back before the reserve does.
    set_mapping_budget(unlimitedMappingBytes);
    double *array = allocate_elements<double>(8 * MiB / sizeof(double));
    ASSERT_NE(array, nullptr);
    set_mapping_budget(0);
    delete[] array;
    EXPECT_GT(kept_array_bytes(), 0u);
    EXPECT_TRUE(make_room_for_window(4 * MiB));
    EXPECT_EQ(kept_array_bytes(), 0u);
    EXPECT_TRUE(window_reserve_held());

    set_mapping_budget(0);
    EXPECT_TRUE(make_room_for_window());
    EXPECT_FALSE(window_reserve_held());
    EXPECT_FALSE(make_room_for_window(windowReserveBytes + MiB));
    EXPECT_TRUE(hold_window_reserve());
    EXPECT_FALSE(make_room_for_window(windowReserveBytes + MiB));
    EXPECT_FALSE(window_reserve_held());
    set_mapping_budget(unlimitedMappingBytes);
    EXPECT_TRUE(hold_window_reserve());
}

} // namespace
