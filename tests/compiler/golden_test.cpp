// Golden byte-code tables: each file under golden/ holds cases of one concern,
//
//   === case name [file] [words]
//   source text (console command unless "file"; "<CR>" stands for a carriage return)
//   ---
//   expected disassembly, error records, parse result and open statement
//
// "words" registers the command words for the case. QRL_UPDATE_GOLDEN=1 rewrites the expected
// parts from the compiler's output (review the diff before committing it).

#include "compile_helper.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

// Must stay outside the unnamed namespace: the test library finds it by argument-dependent lookup,
// which searches the namespace of QString. It makes parameters appear as readable text in the test
// output.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace {

struct GoldenCase {
    std::string name;
    CompileOptions options;
    std::string source;
    std::string expected;
};

// Applied to both sides of a comparison, so the blank line that separates two cases in a file does
// not count as a difference.
std::string trimTrailingNewlines(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<GoldenCase> readCases(const QString& path, std::string& preamble)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::vector<GoldenCase> cases;
    // Moves on at a header and at the first "---" after it. A header is recognised in each of the
    // three parts, so neither source nor expected text can hold a line that starts with "=== ".
    int part = 0; // 0 preamble, 1 source, 2 expected
    for (const QByteArray& raw : lines) {
        const std::string line = raw.toStdString();
        if (line.rfind("=== ", 0) == 0) {
            GoldenCase c;
            std::string header = line.substr(4);
            for (const char* flag : {" [file]", " [words]"}) {
                const size_t at = header.find(flag);
                if (at != std::string::npos) {
                    // The flag is cut out so that the name stays bare; the update mode adds it
                    // again from the options. Character 2 of the flag, after the space and the
                    // bracket, is 'f' for file and 'w' for words.
                    header.erase(at, strlen(flag));
                    if (flag[2] == 'f')
                        c.options.file = true;
                    else
                        c.options.commandWords = true;
                }
            }
            c.name = header;
            cases.push_back(c);
            part = 1;
        } else if (part == 1 && line == "---") {
            // Only the first "---" of a case divides it; a later one belongs to the expected text.
            part = 2;
        } else if (part == 1) {
            std::string text = line;
            // Searching from the start each time still ends, because the replacement contains no
            // marker.
            for (size_t at; (at = text.find("<CR>")) != std::string::npos;)
                text.replace(at, 4, "\r");
            // The newline goes between lines and not after the last: lines a and b give "a\nb".
            cases.back().source += (cases.back().source.empty() ? "" : "\n") + text;
        } else if (part == 2) {
            cases.back().expected += line + "\n";
        } else {
            preamble += line + "\n";
        }
    }
    return cases;
}

// Needs no state of its own; the parameter is the name of one golden file.
class GoldenFile : public ::testing::TestWithParam<QString> {};

TEST_P(GoldenFile, MatchesCompilerOutput)
{
    const QString path = QStringLiteral(QRL_GOLDEN_DIR "/") + GetParam();
    std::string preamble;
    std::vector<GoldenCase> cases = readCases(path, preamble);
    // A file in which no header is found fails here instead of passing with nothing compared.
    ASSERT_FALSE(cases.empty());
    const bool update = qEnvironmentVariableIsSet("QRL_UPDATE_GOLDEN");
    std::string rewritten = trimTrailingNewlines(preamble);
    for (GoldenCase& c : cases) {
        const std::string actual = compile_and_render(c.source, c.options);
        // In update mode nothing is compared: the new output takes the place of the expected text
        // and is written out below.
        if (update)
            c.expected = actual;
        else
            EXPECT_EQ(trimTrailingNewlines(c.expected), trimTrailingNewlines(actual))
                << "case: " << c.name << "\nsource:\n" << c.source;
        std::string header = "=== " + c.name + (c.options.file ? " [file]" : "") +
                             (c.options.commandWords ? " [words]" : "");
        std::string source = c.source;
        // Reverses the replacement made on reading, so a carriage return survives a rewrite as a
        // visible marker.
        for (size_t at; (at = source.find('\r')) != std::string::npos;)
            source.replace(at, 1, "<CR>");
        // One blank line separates a case from what precedes it, and the first case of a file
        // without a preamble starts at the top. The text is built in both modes but used only for
        // an update.
        rewritten += (rewritten.empty() ? "" : "\n\n") + header + "\n" + source + "\n---\n" +
                     trimTrailingNewlines(c.expected);
    }
    if (update) {
        // Opened only after all cases have been compiled, so a crash on the way leaves the old
        // file whole. Opening it truncates what was there.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((rewritten + "\n").c_str());
    }
}

QStringList goldenFiles()
{
    // The folder is listed when the tests are registered, so a new .txt file becomes a test
    // without a change to the code. Sorting by name keeps the order stable.
    return QDir(QStringLiteral(QRL_GOLDEN_DIR)).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
}

std::string fileTestName(const ::testing::TestParamInfo<QString>& info)
{
    QString name = info.param;
    // Cuts off ".txt", four characters. The test library accepts only letters, digits and
    // underscores in such names, so the files have to be named accordingly.
    name.chop(4);
    return name.toStdString();
}

} // namespace

// Makes one test of each file, named after it, so a single golden file can be run or updated by a
// test filter.
INSTANTIATE_TEST_SUITE_P(Compiler, GoldenFile, ::testing::ValuesIn(goldenFiles()), fileTestName);
