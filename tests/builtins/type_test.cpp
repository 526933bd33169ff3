// The file tests against a folder made for each test: links, the working directory, absolute
// names and string matrices.
#include "builtin_call.h"

#include "error_codes.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>

namespace {

// Gives each test its own tree: dir with file.txt and inner, a link to the file, a link to the
// folder, and a link to nothing. The global workingDirectory points at the root of that tree while
// the test runs.
class FileTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        start_builtins_once();
        // A fatal failure in SetUp keeps the test body from running, so no test judges a
        // half-built tree.
        ASSERT_TRUE(folder.isValid());
        root = QDir(folder.path());
        ASSERT_TRUE(root.mkpath("dir/inner"));
        QFile file(root.filePath("dir/file.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("x", 1), 1);
        // Closing writes the byte out before the tests ask about the name.
        file.close();
        ASSERT_TRUE(QFile::link(root.filePath("dir/file.txt"), root.filePath("file_link")));
        ASSERT_TRUE(QFile::link(root.filePath("dir"), root.filePath("dir_link")));
        // "gone" is not created anywhere, so this link exists while its target does not.
        ASSERT_TRUE(QFile::link(root.filePath("gone"), root.filePath("dangling_link")));
        // The old value has to be kept before it is overwritten: workingDirectory is a global that
        // outlives the fixture.
        saved = workingDirectory;
        workingDirectory = root;
    }
    // Runs before the members are destroyed, so the global no longer names the temporary folder
    // when that is deleted.
    void TearDown() override { workingDirectory = saved; }

    // [is_file, is_dir, path_exists] of one name.
    std::array<bool, 3> answers(const char *name)
    {
        std::array<bool, 3> flags{};
        const char *const tests[] = {"is_file", "is_dir", "path_exists"};
        for (int i = 0; i < 3; ++i) {
            const BuiltinCall call = call_builtin(tests[i], {Variable(name)});
            // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function
            // that returns void.
            EXPECT_TRUE(call.ok) << tests[i] << " " << name;
            EXPECT_EQ(call.stackDepth, 1);
            EXPECT_EQ(call.result.type(), BOOLEAN_TYPE);
            // The type is tested first, so getBoolean is not called on another kind of value; a
            // wrong type counts as false once the line above has reported it.
            flags[i] = call.result.type() == BOOLEAN_TYPE && call.result.getBoolean();
        }
        return flags;
    }

    // Removes the folder and its contents in its destructor.
    QTemporaryDir folder;
    QDir root;
    QDir saved;
};

using Flags = std::array<bool, 3>;

TEST_F(FileTests, LinksAnswerForTheirTargets)
{
    EXPECT_EQ(answers("file_link"), (Flags{true, false, true}));
    EXPECT_EQ(answers("dir_link"), (Flags{false, true, true}));
    // A link in the middle of a path is followed as well, not just one at its end.
    EXPECT_EQ(answers("dir_link/file.txt"), (Flags{true, false, true}));
    // Even path_exists is false: the question goes to the target, not to the link itself.
    EXPECT_EQ(answers("dangling_link"), (Flags{false, false, false}));
}

TEST_F(FileTests, RelativeNamesFollowTheWorkingDirectoryAndAbsoluteNamesDoNot)
{
    // Both names exist only under dir, and the working directory is still the root.
    EXPECT_EQ(answers("file.txt"), (Flags{false, false, false}));
    EXPECT_EQ(answers("inner"), (Flags{false, false, false}));
    workingDirectory = QDir(root.filePath("dir"));
    EXPECT_EQ(answers("file.txt"), (Flags{true, false, true}));
    EXPECT_EQ(answers("inner"), (Flags{false, true, true}));
    EXPECT_EQ(answers(""), (Flags{false, true, true}));
    // The encoded name needs a variable of its own, because constData points into it. The file
    // lies in the root while the working directory is dir, so only its absolute form can find it.
    const QByteArray absolute = QFile::encodeName(root.filePath("file_link"));
    EXPECT_EQ(answers(absolute.constData()), (Flags{true, false, true}));
    // The test only reads the working directory.
    EXPECT_EQ(workingDirectory.absolutePath(), root.filePath("dir"));
}

TEST_F(FileTests, AStringMatrixGivesABooleanMatrixOfItsShape)
{
    Vector names(STRING_TYPE);
    for (const char *name : {"dir/file.txt", "dir", "", "dangling_link", "dir_link", "missing"})
        names.appendString(String(name));
    // The shape is set after the six names are in: 3 times 2 matches their number.
    names.setSize(3, 2);
    // In the order of appending. "dir_link" is false because its target is a folder. Names and
    // flags are indexed alike, so the check does not depend on how rows and columns are laid out.
    const bool expected[] = {true, false, false, false, false, false};
    const BuiltinCall call = call_builtin("is_file", {Variable(names)});
    ASSERT_TRUE(call.ok);
    ASSERT_EQ(call.result.type(), VECTOR_TYPE);
    const Vector &flags = call.result.getVector();
    ASSERT_EQ(flags.type(), BOOLEAN_TYPE);
    EXPECT_EQ(flags.rowCount(), 3u);
    EXPECT_EQ(flags.columnCount(), 2u);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(flags.getBoolean(i), expected[i]) << i;
}

TEST(ValueTests, IntegerMatrixIsNotDouble)
{
    int *elements = new int[2]{1, 2};
    // The array is passed as it is, so the length 2 must fit both its allocation and the 2 by 1
    // shape set next.
    Vector integers(INTEGER_TYPE, elements, 2);
    integers.setSize(2, 1);
    const BuiltinCall isDouble = call_builtin("is_double", {Variable(integers)});
    // Asking about integers is no error for is_double: the call succeeds and answers false,
    // whereas is_file below refuses them.
    ASSERT_TRUE(isDouble.ok);
    EXPECT_FALSE(isDouble.result.getBoolean());
    const BuiltinCall isColumn = call_builtin("is_column", {Variable(integers)});
    ASSERT_TRUE(isColumn.ok);
    EXPECT_TRUE(isColumn.result.getBoolean());
    const BuiltinCall isFile = call_builtin("is_file", {Variable(integers)});
    EXPECT_FALSE(isFile.ok);
    EXPECT_EQ(isFile.errorCode, int(ERR_BAD_ARGUMENT));
    // For this error the column field carries the element type that was refused, not a position in
    // a matrix.
    EXPECT_EQ(isFile.error.column, int(INTEGER_TYPE));
}

} // namespace
