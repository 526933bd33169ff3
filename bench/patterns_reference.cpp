// The match operator's pattern list beside Qt's QRegExp, in processor seconds (bench/patterns_rows
// and bench/patterns_reference run it in a release build, on one core):
//
//   qrl_bench_patterns rows               counted repetitions before a test that fails at almost
//                                         every position, and nestings around an ambiguous
//                                         repetition: each answer and time, ours beside QRegExp's
//   qrl_bench_patterns search SECONDS [SEED [FOLDER]]
//                                         generated expressions and subjects (pattern_reference.h)
//                                         for SECONDS: every disagreement and every test that took
//                                         the operator more than a second where QRegExp took less
//                                         than a tenth, the slowest tests, and how many of each
//                                         kind; exit status 1 when there was any of the first two.
//                                         FOLDER: each of those cases is also written there as the
//                                         fuzz target's input (for fuzz/corpus/pattern_reference/)
//   qrl_bench_patterns case PATTERN SUBJECT...
//                                         one expression on the subjects, each written as the
//                                         search prints them (<piece xN> for a piece repeated N
//                                         times): both answers, times and the operator's steps
#include "pattern_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace pattern_reference;

namespace {

double wall_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// `piece` doubled until it is at least `length` long (as a script does with s = s + s).
std::string doubled(std::string piece, size_t length)
{
    while (piece.size() < length)
        piece += piece;
    return piece;
}

// `count` nested groups "(z|" around `inner`, closed, then `after`.
std::string nested(int count, const std::string &inner, const std::string &after)
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += "(z|";
    return text + inner + std::string(size_t(count), ')') + after;
}

const char *answer(bool matches)
{
    return matches ? "true" : "false";
}

const char *answer(MatchOutcome outcome)
{
    switch (outcome) {
    case MatchOutcome::Match: return "true";
    case MatchOutcome::NoMatch: return "false";
    case MatchOutcome::TooHard: return "0x313";
    case MatchOutcome::Stopped: return "stopped";
    case MatchOutcome::NoMemory: return "no memory";
    }
    return "?";
}

int rows()
{
    struct Row
    {
        const char *name;
        std::string pattern, subject;
        // QRegExp answers by a rule of its own: the row shows the difference, it is no failure.
        bool ownRule = false;
    };
    const std::string ab = doubled("ab", 1000).substr(0, 1000);
    const Row table[] = {
        {"x{0,1000}$ on 1,024 x + q", "x{0,1000}$", doubled("x", 1024) + "q"},
        {"x{0,1000}$ on 4,096 x + q", "x{0,1000}$", doubled("x", 4096) + "q"},
        {"\\w{1,500}$ on 4,096 word + space", "\\w{1,500}$", doubled("word", 4096) + " "},
        {"x{0,300}$ on 16,384 x + q", "x{0,300}$", doubled("x", 16384) + "q"},
        {"x*$ on 4,096 x + q", "x*$", doubled("x", 4096) + "q"},
        {"x{0,100}$ on 4,096 x + q", "x{0,100}$", doubled("x", 4096) + "q"},
        {"(?:(a)|b){2,1000}$ on 1,003 a/b/q/y", "(?:(a)|b){2,1000}$", ab + "aqy"},
        {"(?:x(?=y)y){2,1000}$ on 2,002", "(?:x(?=y)y){2,1000}$", doubled("xy", 2000).substr(0, 2000) + "xq"},
        {"1,000 (z| around (a|a)*[cd] on 8,194 baba..baac", nested(1000, "(a|a)*", "[cd]"), doubled("ba", 8192) + "ac"},
        {"1,400 (z| around (a|a)*[cd] on 64 a + b", nested(1400, "(a|a)*", "[cd]"), doubled("a", 64) + "b"},
        {"1,400 (z| around (a|a)*[cd] on 16 a + b", nested(1400, "(a|a)*", "[cd]"), doubled("a", 16) + "b"},
        {"((x)\\2?){0,1000}$ on 1,024 x + q", "((x)\\2?){0,1000}$", doubled("x", 1024) + "q"},
        {"((x)\\2?){1023}$ on 1,024 x + q", "((x)\\2?){1023}$", doubled("x", 1024) + "q"},
        {"((?:ab|a)b?){1000} on 1,024 ab", "((?:ab|a)b?){1000}", doubled("ab", 1024).substr(0, 1024)},
        {"((?:ab|a)b?){1000} on 2,000 ab + a", "((?:ab|a)b?){1000}", doubled("ab", 2000).substr(0, 1998) + "ba"},
        {"(\\w\\d?){700}|q on 1,536 a1b", "(\\w\\d?){700}|q", doubled("a1b", 1536)},
        {"(\\w\\d?){700}|q on 1,398 a1 + -", "(\\w\\d?){700}|q", doubled("a1", 1398).substr(0, 1398) + "-"},
        {"(a|aa)*[cd] on 256 KiB a", "(a|aa)*[cd]", doubled("a", 256 * 1024)},
        {"(ab)^65536 + c ~ (a|b)*\\1c", "(a|b)*\\1c", doubled("ab", 131072) + "c"},
        {" (x*).(?:[xy1][a-x]*\\1*){84,}xaa on 2,049 axaq", " (x*).(?:[xy1][a-x]*\\1*){84,}xaa", " " + doubled("axaq", 2048)},
        {"the same with \\2, \\1{2} after, on 2,049 axaq", " ([xy1]{,672}(x*).)(?:[xy1][a-x]*\\2*){84,}\\2?x\\1{2}",
         " " + doubled("axaq", 2048)},
        {"(\\ba|.+\\w{0})+\\1?q$ on q + 512 characters abab..", "(\\ba|.+\\w{0})+\\1?q$", "q" + doubled("ab", 512)},
        {"(\\ba|.+\\w{0})+\\1?q$ on q + 1,024 characters abab..", "(\\ba|.+\\w{0})+\\1?q$", "q" + doubled("ab", 1024)},
        {"(\\ba|.+\\w{0})+\\1?q$ on q + 2,048 characters abab..", "(\\ba|.+\\w{0})+\\1?q$", "q" + doubled("ab", 2048)},
        {"(\\ba|.+\\w{0})+\\1?q$ on q + 4,096 characters abab..", "(\\ba|.+\\w{0})+\\1?q$", "q" + doubled("ab", 4096)},
        {"^(\\ba|.+\\w{0})+\\1?q$ on q + 4,096 characters abab..", "^(\\ba|.+\\w{0})+\\1?q$", "q" + doubled("ab", 4096)},
        {"^(\\ba|.+\\w{0})+\\1q$ on q + 2,048 characters abab.. + cq", "^(\\ba|.+\\w{0})+\\1q$",
         "q" + doubled("ab", 2048) + "cq"},
        {"^(\\ba|.+\\w{0})+\\1q$ on q + 4,096 characters abab.. + cq", "^(\\ba|.+\\w{0})+\\1q$",
         "q" + doubled("ab", 4096) + "cq"},
        // QRegExp keeps one match of the group for each place, and misses these.
        {"^(\\ba|.+\\w{0})+\\1q$ on qxyzababq (QRegExp's rule)", "^(\\ba|.+\\w{0})+\\1q$", "qxyzababq", true},
        {"^a*(a+)\\1b$ on aaab (QRegExp's rule)", "^a*(a+)\\1b$", "aaab", true},
    };
    std::printf("%-58s %7s %9s %9s %9s\n", "row", "ours", "QRegExp", "ours s", "QRegExp s");
    bool differ = false;
    for (const Row &row : table) {
        Case c;
        c.pattern = row.pattern;
        c.subjects = {row.subject};
        const Ours ours = run_ours(c, {PatternList::defaultMaxSteps});
        const Reference reference = run_reference(c, 60);
        const bool answered = reference.finished;
        std::printf("%-58s %7s %9s %9.3f %9s\n", row.name, answer(ours.outcomes[0]),
                    answered ? answer(reference.valid && reference.matches[0]) : "-", ours.seconds[0],
                    answered ? std::to_string(reference.seconds[0]).substr(0, 5).c_str() : "> 60");
        differ = differ || (!row.ownRule && !judge(c, reference, ours, true).empty());
    }
    return differ ? 1 : 0;
}

int search(double seconds, unsigned seed, const char *folder)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(2048);
    size_t cases = 0, tests = 0, wrong = 0, referenceGone = 0, tooHard = 0, ownRules = 0;
    struct Slow
    {
        double ours, reference;
        std::string what;
    };
    std::vector<Slow> slowest;
    const double start = wall_seconds();
    while (wall_seconds() - start < seconds) {
        for (uint8_t &b : bytes)
            b = uint8_t(random());
        Choices choices(bytes.data(), bytes.size());
        const Case c = generate(choices);
        const Ours ours = run_ours(c, std::vector<uint64_t>(c.subjects.size(), PatternList::defaultMaxSteps));
        const Reference reference = run_reference(c, 10);
        ++cases;
        tests += c.subjects.size();
        referenceGone += !reference.finished;
        for (size_t k = 0; k < c.subjects.size(); ++k) {
            tooHard += ours.outcomes[k] == MatchOutcome::TooHard;
            if (!reference.finished)
                continue;
            const bool expected = reference.valid && reference.matches[k];
            ownRules += ours.outcomes[k] != MatchOutcome::TooHard && (ours.outcomes[k] == MatchOutcome::Match) != expected;
            Case one;
            one.pattern = c.pattern;
            one.subjects = {c.subjects[k]};
            slowest.push_back({ours.seconds[k], reference.seconds[k], describe(one)});
        }
        std::sort(slowest.begin(), slowest.end(), [](const Slow &a, const Slow &b) { return a.ours > b.ours; });
        if (slowest.size() > 10)
            slowest.resize(10);
        const std::string verdict = judge(c, reference, ours, true);
        if (!verdict.empty()) {
            ++wrong;
            std::printf("WRONG: %s\n%s\n", verdict.c_str(), describe(c).c_str());
            if (folder) {
                const std::string path = std::string(folder) + "/seed" + std::to_string(seed) + "_" + std::to_string(cases);
                if (FILE *file = std::fopen(path.c_str(), "wb")) {
                    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
                    if (std::fclose(file) == 0 && written)
                        std::printf("(its input: %s)\n", path.c_str());
                }
            }
            std::fflush(stdout);
        }
    }
    std::printf("%zu expressions, %zu tests in %.0f s (seed %u): %zu expressions wrong; QRegExp crashed or ran "
                "past 10 s on %zu; %zu tests Value too big; %zu answers differ from QRegExp's (its own rules "
                "where they are not wrong)\n",
                cases, tests, seconds, seed, wrong, referenceGone, tooHard, ownRules);
    std::printf("slowest tests of the operator where QRegExp answered (seconds, ours and QRegExp's):\n");
    for (const Slow &s : slowest)
        std::printf("%8.3f %8.3f  %s\n", s.ours, s.reference, s.what.c_str());
    return wrong > 0 ? 1 : 0;
}

// A subject as describe() shows it: "<piece xN>" stands for the piece repeated N times.
std::string read_subject(const std::string &text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t close = text[at] == '<' ? text.find('>', at) : std::string::npos;
        const size_t times = close == std::string::npos ? std::string::npos : text.rfind(" x", close);
        if (times != std::string::npos && times > at) {
            const std::string piece = text.substr(at + 1, times - at - 1);
            for (unsigned long n = std::strtoul(text.c_str() + times + 2, nullptr, 10); n > 0; --n)
                out += piece;
            at = close + 1;
            continue;
        }
        out += text[at++];
    }
    return out;
}

int one_case(int count, char **arguments)
{
    Case c;
    c.pattern = arguments[0];
    for (int k = 1; k < count; ++k)
        c.subjects.push_back(read_subject(arguments[k]));
    const Ours ours = run_ours(c, std::vector<uint64_t>(c.subjects.size(), PatternList::defaultMaxSteps));
    const Reference reference = run_reference(c, 60);
    for (size_t k = 0; k < c.subjects.size(); ++k) {
        std::printf("subject %zu (%zu characters): ours %s in %.3f s, %llu steps; QRegExp ", k + 1,
                    c.subjects[k].size(), answer(ours.outcomes[k]), ours.seconds[k],
                    static_cast<unsigned long long>(ours.steps[k]));
        if (reference.finished)
            std::printf("%s in %.3f s\n", answer(reference.valid && reference.matches[k]), reference.seconds[k]);
        else
            std::printf("crashed or ran past 60 s\n");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "rows") == 0)
        return rows();
    if (argc >= 3 && std::strcmp(argv[1], "search") == 0)
        return search(std::atof(argv[2]), argc >= 4 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 1,
                      argc >= 5 ? argv[4] : nullptr);
    if (argc >= 4 && std::strcmp(argv[1], "case") == 0)
        return one_case(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: qrl_bench_patterns rows | search SECONDS [SEED [FOLDER]] | case PATTERN SUBJECT...\n");
    return 2;
}
