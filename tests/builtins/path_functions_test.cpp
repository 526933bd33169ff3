// The function-info list's ranking and warnings, and fn_list over the whole function table
// (the script cases show the search-path built-ins with small tables).
#include "path_test_session.h"

#include "builtin_test_support.h"

#include "function_info_list.h"
#include "registry.h"

#include "error_codes.h"
#include "function.h"
#include "function_map.h"
#include "script.h"
#include "variable.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using path_test::Session;
using path_test::write_path_file;
using path_test::write_script;

struct Warning
{
    int code;
    QString text;
    QString text2;
    QString fileName;
    bool operator==(const Warning &o) const
    {
        return code == o.code && text == o.text && text2 == o.text2 && fileName == o.fileName;
    }
};

std::ostream &operator<<(std::ostream &out, const Warning &w)
{
    return out << std::hex << w.code << std::dec << " " << w.text.toStdString() << " " << w.text2.toStdString()
               << " " << w.fileName.toStdString();
}

std::vector<Warning> take_warnings(FunctionInfoList &list)
{
    std::vector<Warning> warnings;
    for (const ErrorRecord &e : list.errors()) {
        EXPECT_EQ(e.line, 0);
        warnings.push_back({e.code, e.text, e.text2, e.fileName});
    }
    list.clearErrors();
    return warnings;
}

class FunctionInfoListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        start_builtins_once();
        id = function_id(String(name.toLatin1().constData()));
        ASSERT_GE(id, 0);
        builtin.ownsBody = 0;
        for (Function *user : {&nearA, &nearB, &far})
            user->ownsBody = 1;
        dirA._order = 0;
        dirB._order = 1;
    }
    // The records are the test's own: the global map must not keep them.
    void TearDown() override { globalFunctionMap.remove(id); }

    const QString name = QStringLiteral("info_list_test_name");
    int id = -1;
    Function builtin, nearA, nearB, far;
    Dir dirA, dirB;
    FunctionInfoList list;
};

// A built-in and three files in two directories: the smaller directory order wins, then the
// smaller file path; each replaced definition gives one warning, from the built-in down.
TEST_F(FunctionInfoListTest, RankingAndWarnings)
{
    list.insert(name, &builtin);
    list.insertUser(name, "/b/x.l", &dirB, &far);
    list.insertUser(name, "/a/y.l", &dirA, &nearB);
    list.insertUser(name, "/a/a.l", &dirA, &nearA);
    list.refresh();
    EXPECT_EQ(globalFunctionMap.find(id), &nearA);
    const std::vector<Warning> expected{
        {ERR_NATIVE_FUNCTION_REPLACED, name, QString(), "/b/x.l"},
        {ERR_USER_FUNCTION_REPLACED, name, "/b/x.l", "/a/y.l"},
        {ERR_USER_FUNCTION_REPLACED, name, "/a/y.l", "/a/a.l"},
    };
    EXPECT_EQ(take_warnings(list), expected);

    // The same conflict warns again at every refresh.
    list.refresh();
    EXPECT_EQ(take_warnings(list), expected);

    // A new place in the search path changes the winner; nothing is compiled for it.
    dirA._order = 2;
    list.refresh();
    EXPECT_EQ(globalFunctionMap.find(id), &far);
    EXPECT_EQ(take_warnings(list).back(), (Warning{ERR_USER_FUNCTION_REPLACED, name, "/a/a.l", "/b/x.l"}));

    // The files go: the built-in is back, without a warning.
    EXPECT_TRUE(list.removeFileEntries(name, "/a/y.l"));
    EXPECT_TRUE(list.removeFileEntries(name, "/a/a.l"));
    EXPECT_TRUE(list.removeFileEntries(name, "/b/x.l"));
    EXPECT_FALSE(list.removeFileEntries("info_list_unlisted_name", "/a/a.l"));
    list.refresh();
    EXPECT_EQ(globalFunctionMap.find(id), &builtin);
    EXPECT_TRUE(take_warnings(list).empty());
    ASSERT_EQ(list.keys(name).size(), 1u);
}

// A name defined only by a file leaves the global map when its file goes, so a call of it is
// "Function not found".
TEST_F(FunctionInfoListTest, NameWithoutDefinitionLeavesTheGlobalMap)
{
    list.insertUser(name, "/a/a.l", &dirA, &nearA);
    list.refresh();
    EXPECT_EQ(globalFunctionMap.find(id), &nearA);
    EXPECT_TRUE(take_warnings(list).empty());

    list.removeFileEntries(name, "/a/a.l");
    list.refresh();
    EXPECT_EQ(globalFunctionMap.find(id), nullptr);
    EXPECT_TRUE(list.keys(name).empty());
}

TEST(FunctionKey, OrderingAndEquality)
{
    Dir first{QString(), 0};
    Dir second{QString(), 1};
    const FunctionKey builtin{NATIVE_FUNCTION_TYPE, QString(), nullptr, nullptr};
    const FunctionKey a{USER_FUNCTION_TYPE, "/z/a.l", &first, nullptr};
    const FunctionKey b{USER_FUNCTION_TYPE, "/a/b.l", &second, nullptr};
    const FunctionKey aAgain{USER_FUNCTION_TYPE, "/z/a.l", &second, nullptr};
    EXPECT_TRUE(a < builtin);
    EXPECT_FALSE(builtin < a);
    EXPECT_TRUE(a < b); // the directory's order before the path
    EXPECT_TRUE(b < aAgain);
    EXPECT_TRUE(a == aAgain);
    EXPECT_FALSE(builtin == builtin);
    EXPECT_FALSE(a == b);
}

const Vector &matrix_of(const Session &session, const char *name)
{
    const Variable *value = session.variable(name);
    EXPECT_NE(value, nullptr);
    EXPECT_EQ(value->type(), VECTOR_TYPE);
    return value->getVector();
}

// fn_list(1) lists every built-in, aliases on rows of their own, in identifier order; one that a
// search-path function replaces is listed with the search-path functions instead.
TEST(FnList, ListsTheBuiltinsUnlessReplaced)
{
    QTemporaryDir temp;
    const QString lib = QFileInfo(temp.path()).canonicalFilePath();
    write_script(QDir(lib).filePath("cos.l"), "function cos(x, y) { return x; }\n", 60);
    write_path_file({lib});
    Session session;
    session.command("all = fn_list(); builtins = fn_list(1); found = fn_list(2);");

    const Vector &builtins = matrix_of(session, "builtins");
    ASSERT_EQ(builtins.columnCount(), 3u);
    const int cos = find_function_id(String("cos"));
    unsigned row = 0;
    for (int id = 0; id < BUILTIN_NAME_COUNT; ++id) {
        if (id == cos)
            continue;
        ASSERT_LT(row, builtins.rowCount());
        EXPECT_STREQ(builtins.getString(3 * row).str(), function_name(id).str());
        EXPECT_STREQ(builtins.getString(3 * row + 1).str(), "builtin");
        EXPECT_STREQ(builtins.getString(3 * row + 2).str(), "builtin");
        ++row;
    }
    EXPECT_EQ(row, unsigned(BUILTIN_NAME_COUNT - 1));

    const Vector &found = matrix_of(session, "found");
    ASSERT_EQ(found.rowCount(), 1u);
    EXPECT_STREQ(found.getString(0).str(), "cos");
    EXPECT_EQ(QString::fromLatin1(found.getString(1).str()), QDir(lib).filePath("cos.l"));
    EXPECT_STREQ(found.getString(2).str(), "2");

    EXPECT_EQ(matrix_of(session, "all").rowCount(), builtins.rowCount() + 1);
    write_path_file({});
}

} // namespace
