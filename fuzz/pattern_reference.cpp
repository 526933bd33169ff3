#include "pattern_reference.h"

#include "mystring.h"

#include <QRegExp>
#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace pattern_reference {

unsigned Choices::below(unsigned n)
{
    if (n <= 1)
        return 0;
    // Two bytes a choice where one would not reach every value.
    unsigned value = 0;
    for (unsigned room = 1; room < n; room *= 256)
        value = value * 256 + (_at < _size ? _data[_at++] : 0);
    return value % n;
}

namespace {

double processor_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Makes the expression: alternations of sequences of items, each an atom with a repetition or
// none. QRegExp makes a copy of an item for each pass a counted repetition may take (its most,
// or its least and one more when unbounded), and of everything inside for each copy of the
// item around it: the copies of each atom stay within `maxCopies` all told, which QRegExp
// reads and searches at once on subjects of the lengths made here (nested repetitions of a
// thousand copies take it minutes).
class Generator
{
public:
    Generator(Choices &choices, Case &c) : in(choices), out(c), o(c.pattern) {}

    void expression() { alternation(); }

private:
    static constexpr uint64_t maxCopies = 2048;
    static constexpr int maxDepth = 5;

    void alternation()
    {
        const unsigned alternatives = in.chance(25) ? 2 + in.below(2) : 1;
        for (unsigned k = 0; k < alternatives; ++k) {
            if (k > 0)
                o += '|';
            sequence();
        }
    }

    void sequence()
    {
        for (unsigned k = 1 + in.below(4); k > 0; --k)
            item();
    }

    enum class Kind { Char, Class, Set, Any, Group, Lookahead, Reference, Anchor };

    Kind kind()
    {
        const bool deeper = depth < maxDepth && atoms < maxCopies / 2;
        const unsigned pick = in.below(100);
        if (pick < 28)
            return Kind::Char;
        if (pick < 36)
            return Kind::Class;
        if (pick < 44)
            return Kind::Set;
        if (pick < 50)
            return Kind::Any;
        if (pick < 70 && deeper)
            return Kind::Group;
        if (pick < 78 && deeper)
            return Kind::Lookahead;
        if (pick < 92 && groups > 0)
            return Kind::Reference;
        if (pick >= 92)
            return Kind::Anchor;
        // What was picked is not to be had here: a character.
        return Kind::Char;
    }

    // A bound of a counted repetition: a few, or hundreds.
    unsigned bound() { return in.chance(50) ? in.below(5) : 50 + in.below(975); }

    // The repetition after an item, and the copies QRegExp makes of the item for it.
    std::string repetition(uint64_t &times)
    {
        times = 1;
        const unsigned pick = in.below(100);
        if (pick < 40)
            return std::string();
        if (pick < 49)
            return "*";
        if (pick < 58)
            return "+";
        if (pick < 65)
            return "?";
        // A counted one, within the copies left.
        const uint64_t room = std::max<uint64_t>(1, maxCopies / copies);
        unsigned low = bound(), high = bound();
        if (low > high)
            std::swap(low, high);
        low = unsigned(std::min<uint64_t>(low, room));
        high = unsigned(std::min<uint64_t>(std::max(high, 1u), room));
        if (low > high)
            low = high;
        switch (in.below(5)) {
        case 0: times = std::max(low, 1u); return "{" + std::to_string(low) + "}";
        case 1:
            low = unsigned(std::min<uint64_t>(low, room - 1));
            times = low + 1;
            return "{" + std::to_string(low) + ",}";
        case 2: times = high; return "{" + std::to_string(low) + "," + std::to_string(high) + "}";
        case 3: times = high; return "{," + std::to_string(high) + "}";
        default: times = high; return "{0," + std::to_string(high) + "}";
        }
    }

    void item()
    {
        const Kind k = kind();
        uint64_t times = 1;
        const std::string repeated = k == Kind::Anchor ? std::string() : repetition(times);
        const uint64_t outer = copies;
        copies *= times;
        atom(k);
        copies = outer;
        o += repeated;
    }

    void atom(Kind k)
    {
        atoms += copies;
        switch (k) {
        case Kind::Char: {
            static const char letters[] = "aabbxy1 q";
            o += letters[in.below(sizeof letters - 1)];
            return;
        }
        case Kind::Class: {
            static const char *const classes[] = {"\\w", "\\d", "\\s", "\\W"};
            o += classes[in.below(4)];
            return;
        }
        case Kind::Set: {
            static const char *const sets[] = {"[ab]", "[^a]", "[a-x]", "[xy1]", "[^ab]"};
            o += sets[in.below(5)];
            return;
        }
        case Kind::Any: o += '.'; return;
        case Kind::Anchor: {
            static const char *const anchors[] = {"$", "$", "\\b", "\\B", "^"};
            o += anchors[in.below(5)];
            return;
        }
        case Kind::Reference: {
            // QRegExp reads references up to \9.
            const int group = 1 + int(in.below(unsigned(std::min(groups, 9))));
            if (std::find(open.begin(), open.end(), group) != open.end())
                out.referenceInsideItsGroup = true;
            if (inLookahead[size_t(group - 1)])
                out.referenceIntoLookahead = true;
            o += "\\" + std::to_string(group);
            return;
        }
        case Kind::Group: {
            ++depth;
            if (in.chance(60)) {
                o += '(';
                open.push_back(++groups);
                inLookahead.push_back(lookaheadDepth > 0);
                alternation();
                open.pop_back();
            } else {
                o += "(?:";
                alternation();
            }
            o += ')';
            --depth;
            return;
        }
        case Kind::Lookahead:
            out.lookaheads = true;
            ++depth;
            ++lookaheadDepth;
            o += in.chance(70) ? "(?=" : "(?!";
            alternation();
            o += ')';
            --lookaheadDepth;
            --depth;
            return;
        }
    }

    Choices &in;
    Case &out;
    std::string &o;
    uint64_t copies = 1;  // QRegExp's copies of the place being made
    uint64_t atoms = 0;   // atoms made so far, with their copies
    int depth = 0;
    int groups = 0;
    int lookaheadDepth = 0;
    std::vector<int> open;              // the groups open here
    std::vector<uint8_t> inLookahead;   // of each group
};

// A subject: a few characters, or a piece repeated up to a thousand times between a few.
std::string subject(Choices &in)
{
    static const char letters[] = "aabbxy1 q";
    const auto some = [&](unsigned most) {
        std::string text;
        for (unsigned k = in.below(most + 1); k > 0; --k)
            text += letters[in.below(sizeof letters - 1)];
        return text;
    };
    if (in.chance(25))
        return some(24);
    std::string text = some(3);
    std::string piece = some(3);
    piece += letters[in.below(sizeof letters - 1)];
    const unsigned times = in.chance(40) ? in.below(20) : 1 + in.below(1000);
    for (unsigned k = 0; k < times && text.size() + piece.size() <= 2048; ++k)
        text += piece;
    return text + some(3);
}

bool answered(MatchOutcome outcome)
{
    return outcome == MatchOutcome::Match || outcome == MatchOutcome::NoMatch;
}

} // namespace

Case generate(Choices &choices)
{
    Case c;
    Generator(choices, c).expression();
    for (unsigned k = 1 + choices.below(3); k > 0; --k)
        c.subjects.push_back(subject(choices));
    return c;
}

Ours run_ours(const Case &c, const std::vector<uint64_t> &maxSteps)
{
    Ours ours;
    for (size_t k = 0; k < c.subjects.size(); ++k) {
        PatternList list(nullptr, maxSteps[k]);
        const bool added = list.add(String(c.pattern.c_str())) == MatchOutcome::Match;
        const double start = processor_seconds();
        ours.outcomes.push_back(added ? list.test(String(c.subjects[k].c_str())) : MatchOutcome::NoMemory);
        ours.seconds.push_back(processor_seconds() - start);
        ours.steps.push_back(list.lastSteps().all);
    }
    return ours;
}

Reference run_reference(const Case &c, unsigned cpuSeconds)
{
    Reference reference;
    int channel[2];
    if (pipe(channel) != 0)
        return reference;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return reference;
    }
    if (child == 0) {
        // The child: its processor time is limited, and it leaves by _exit, without the
        // parent's exit handlers.
        close(channel[0]);
        const rlimit limit{cpuSeconds, cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &limit);
        double start = processor_seconds();
        const QRegExp expression(QString::fromLatin1(c.pattern.c_str()), Qt::CaseSensitive, QRegExp::RegExp);
        const char valid = expression.isValid() ? 1 : 0;
        bool written = write(channel[1], &valid, 1) == 1;
        for (const std::string &subject : c.subjects) {
            const int index = expression.indexIn(QString::fromLatin1(subject.c_str()), 0, QRegExp::CaretAtZero);
            const double now = processor_seconds();
            const struct
            {
                char matches;
                double seconds;
            } answer{char(index != -1), now - start};
            start = now;
            written = written && write(channel[1], &answer, sizeof answer) == ssize_t(sizeof answer);
        }
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    // Reads what the child wrote until it closes its end, however it ends.
    std::string received;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    struct Answer
    {
        char matches;
        double seconds;
    };
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.size() != 1 + c.subjects.size() * sizeof(Answer))
        return reference;
    reference.finished = true;
    reference.valid = received[0] != 0;
    for (size_t k = 0; k < c.subjects.size(); ++k) {
        Answer answer{};
        received.copy(reinterpret_cast<char *>(&answer), sizeof answer, 1 + k * sizeof answer);
        reference.matches.push_back(answer.matches != 0);
        reference.seconds.push_back(answer.seconds);
    }
    return reference;
}

namespace {

// Whether QRegExp follows rules of its own for the case: a back-reference inside its group or
// into a lookahead, an expression with more lookaheads than QRegExp takes.
bool own_rules(const Case &c, const Reference &reference)
{
    return c.referenceInsideItsGroup || c.referenceIntoLookahead || (!reference.valid && c.lookaheads);
}

} // namespace

bool binds(const Case &c, const Reference &reference, size_t k)
{
    return reference.finished && reference.seconds[k] < quickForQRegExp && !own_rules(c, reference);
}

std::string judge(const Case &c, const Reference &reference, const Ours &ours, bool timed)
{
    for (size_t k = 0; k < c.subjects.size(); ++k) {
        const MatchOutcome outcome = ours.outcomes[k];
        const std::string which = "subject " + std::to_string(k + 1) + ": ";
        if (outcome == MatchOutcome::Stopped || outcome == MatchOutcome::NoMemory)
            return which + "the operator failed without a cause";
        // QRegExp crashed or ran for long: the operator may answer or find the search too hard.
        if (!reference.finished)
            continue;
        const bool bound = binds(c, reference, k);
        if (!answered(outcome)) {
            if (bound)
                return which + "Value too big, where QRegExp answers at once";
            continue;
        }
        if (timed && bound && ours.seconds[k] > 1.0)
            return which + "the operator took " + std::to_string(ours.seconds[k])
                   + " s, where QRegExp answers at once";
        const bool expected = reference.valid && reference.matches[k];
        if ((outcome == MatchOutcome::Match) != expected && !own_rules(c, reference))
            return which + (expected ? "QRegExp matches, the operator does not" : "the operator matches, QRegExp does not");
    }
    return std::string();
}

std::string describe(const Case &c)
{
    const auto shown = [](const std::string &text) {
        std::string out;
        for (size_t at = 0; at < text.size();) {
            // A piece of up to four characters repeated over at least a dozen.
            size_t bestLength = 0, bestTimes = 0;
            for (size_t length = 1; length <= 4 && at + length <= text.size(); ++length) {
                size_t times = 1;
                while (text.compare(at + times * length, length, text, at, length) == 0
                       && at + (times + 1) * length <= text.size())
                    ++times;
                if (times * length >= 12 && times * length > bestTimes * bestLength) {
                    bestLength = length;
                    bestTimes = times;
                }
            }
            if (bestLength > 0) {
                out += "<" + text.substr(at, bestLength) + " x" + std::to_string(bestTimes) + ">";
                at += bestLength * bestTimes;
                continue;
            }
            out += text[at++];
        }
        return out;
    };
    std::string text = "pattern \"" + c.pattern + "\"";
    for (const std::string &subject : c.subjects)
        text += "\n  subject \"" + shown(subject) + "\" (" + std::to_string(subject.size()) + " characters)";
    return text;
}

} // namespace pattern_reference
