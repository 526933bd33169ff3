// The dock's workspace load and merge in the real window, under an allocator that refuses blocks
// past a budget (support/allocation_budget.h): a file whose texts do not all fit is reported in
// a box and leaves the workspace as it was.
#include "workspace_test_support.h"

#include "main_window.h"
#include "mystring.h"
#include "variable.h"
#include "workspace_file.h"
#include "support/allocation_budget.h"

using namespace qrl_test;

namespace {

class DockOutOfMemory : public WorkspaceTest
{
protected:
    void TearDown() override
    {
        set_allocation_budget(unlimitedBytes);
        WorkspaceTest::TearDown();
    }
};

TEST_F(DockOutOfMemory, LoadAndMergePastMemoryKeepTheWorkspace)
{
    // 200,000 short strings under a name that the workspace will not hold.
    run("h = dec2hex(1 : 200000);");
    const QString file = path("many.qwk");
    {
        const IndexHash<Variable> &workspace = model()->symbolTable();
        IndexHash<Variable> records;
        records.insert(String("many"), workspace.valueAt(workspace.indexOf(String("h"))));
        ASSERT_EQ(write_workspace_file(file, records, {0}), WorkspaceStatus::Ok);
    }
    run("clear");
    run("keep = 7");
    // The element block fits, the texts do not.
    const long long budget = 200000 * (long long)sizeof(String) + 1000000;
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "load");
        scripted->calls.clear();
        const QString kept = valueText("keep");
        const long before = allocation_refusals();
        set_allocation_budget(budget);
        const bool done = merge ? dock()->mergeWorkspace(file) : dock()->loadWorkspace(file);
        set_allocation_budget(unlimitedBytes);
        EXPECT_FALSE(done);
        EXPECT_GT(allocation_refusals(), before);
        EXPECT_EQ(scripted->criticalTexts(), QStringList({"Can't allocate memory"}));
        EXPECT_EQ(names(), QStringList({"keep"}));
        EXPECT_EQ(valueText("keep"), kept);
        run("keep = keep + 1");
        EXPECT_NE(valueText("keep"), kept);
    }
    scripted->calls.clear();
    EXPECT_TRUE(dock()->loadWorkspace(file));
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
    EXPECT_EQ(names(), QStringList({"many"}));
}

} // namespace
