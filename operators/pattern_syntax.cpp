/*
 * Turns the text of a regular expression into a PatternTree. The low-level readers share one
 * cursor, i, into the text: each starts at its construct's first character, moves i past what it
 * accepts, and reports an invalid form through its return value. TreeReader drives them in a
 * single loop and keeps the open groups on an explicit stack, so nesting costs heap memory instead
 * of call depth. Nodes refer to each other by index, because the node vector may move as it grows.
 * One invalid piece ends the reading, and read_pattern then returns a tree without a root.
 */
#include "pattern_syntax.h"

#include <QChar>

#include <algorithm>

CharacterClasses::CharacterClasses()
{
    // Starts at 1, so bit 0 stays off in all three sets.
    for (int c = 1; c < 256; ++c) {
        const QChar ch = QChar(ushort(c));
        digit[size_t(c)] = ch.isDigit();
        space[size_t(c)] = ch.isSpace();
        // Wider than ASCII: letters such as 'é' belong here, and so does '²', which counts as a
        // number but not as a decimal digit, so it is in word and not in digit.
        word[size_t(c)] = ch.isLetterOrNumber() || ch.isMark() || c == '_';
    }
}

const CharacterClasses &character_classes()
{
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even when threads race for it.
    static const CharacterClasses instance;
    return instance;
}

// Sets ch for Char and BackReference, and set for Set; for the other results the caller must not
// read them. For a one-letter escape i ends just past the letter, which TreeReader::escape relies
// on when it looks back at p[i - 1].
PatternReader::Escape PatternReader::escapeSequence(int &ch, CharSet &set)
{
    ++i; // backslash
    const int c = peek();
    if (c == end)
        return Escape::Invalid;
    ++i;
    const CharacterClasses &classes = character_classes();
    switch (c) {
    case 'a': ch = 7; return Escape::Char;
    case 'f': ch = 12; return Escape::Char;
    case 'n': ch = 10; return Escape::Char;
    case 'r': ch = 13; return Escape::Char;
    case 't': ch = 9; return Escape::Char;
    case 'v': ch = 11; return Escape::Char;
    case 'b': return Escape::WordBoundary;
    case 'B': return Escape::NotWordBoundary;
    case 'd': set = classes.digit; return Escape::Set;
    // The complement also turns on bit 0, as it does for \S and \W; readSet clears it again for
    // sets in brackets.
    case 'D': set = ~classes.digit; return Escape::Set;
    case 's': set = classes.space; return Escape::Set;
    case 'S': set = ~classes.space; return Escape::Set;
    case 'w': set = classes.word; return Escape::Set;
    case 'W': set = ~classes.word; return Escape::Set;
    case '0': {
        int value = 0;
        // Up to three octal digits after the 0: \0101 gives 65, 'A'. A bare \0 gives 0.
        for (int k = 0; k < 3 && peek() >= '0' && peek() <= '7'; ++k, ++i)
            value = (value << 3) | (peek() - '0');
        // Three digits can reach 0777, so \0400 (256) is refused here.
        if (value > 0377)
            return Escape::Invalid;
        ch = value;
        return Escape::Char;
    }
    case 'x': {
        int value = 0;
        // Takes up to four hex digits and stops at the first other character: \x41 gives 65. With
        // no digit the value is 0, and with four it can exceed 255; callers must cope with both.
        for (int k = 0; k < 4; ++k, ++i) {
            const int d = peek();
            if (d >= '0' && d <= '9')
                value = (value << 4) | (d - '0');
            else if (d >= 'a' && d <= 'f')
                value = (value << 4) | (d - 'a' + 10);
            else if (d >= 'A' && d <= 'F')
                value = (value << 4) | (d - 'A' + 10);
            else
                break;
        }
        ch = value;
        return Escape::Char;
    }
    default:
        if (c >= '1' && c <= '9') {
            // Every digit that follows is part of the number, which stays below 15.
            ch = c - '0';
            while (peek() >= '0' && peek() <= '9') {
                ch = 10 * ch + (peek() - '0');
                ++i;
                // Tested after each digit, so \14 passes, \15 is refused, and a long run of digits
                // cannot overflow ch.
                if (ch >= maxReference)
                    return Escape::Invalid;
            }
            return Escape::BackReference;
        }
        // A backslash before any other character stands for that character itself, which is how
        // '*' or ']' is written literally.
        ch = c;
        return Escape::Char;
    }
}

bool PatternReader::readSet(CharSet &members)
{
    ++i; // '['
    bool negative = false;
    if (peek() == '^') {
        negative = true;
        ++i;
    }
    members.reset();
    int previous = -1;  // the last single character, which a '-' may extend to a range
    // The end is tested after the body, so a ']' directly after '[' or '[^' is a member: []a]
    // holds ']' and 'a'. A continue inside the loop goes to that test too.
    do {
        const int c = peek();
        if (c == end)
            return false;
        int ch;
        if (c == '\\') {
            CharSet escaped;
            switch (escapeSequence(ch, escaped)) {
            case Escape::Char: break;
            case Escape::Set:
                members |= escaped;
                previous = -1;
                continue;
            // Assertions and back-references have no meaning inside brackets, so they make the
            // whole set invalid.
            default: return false;
            }
        } else if (c == '-' && previous >= 0 && i + 1 < n && p[i + 1] != ']') {
            // A '-' makes a range only between two ends. In [-a] nothing precedes it and in [a-]
            // the ']' follows, so there it is an ordinary member.
            ++i;
            int last;
            if (peek() == '\\') {
                CharSet escaped;
                switch (escapeSequence(last, escaped)) {
                case Escape::Char: break;
                case Escape::Set:
                    // No range to a set: the '-' is one more member.
                    members |= escaped;
                    members[size_t('-')] = true;
                    previous = -1;
                    continue;
                default: return false;
                }
            } else {
                last = peek();
                ++i;
            }
            // A range given backwards is the same range.
            const int from = std::min(previous, last), to = std::max(previous, last);
            // Clipped to 1..255, since an end may be 0 (from \0) or above 255 (from \x).
            for (int k = std::max(from, 1); k <= to && k < 256; ++k)
                members[size_t(k)] = true;
            // The end of a range cannot start another one: [a-c-e] holds a, b, c, '-' and e.
            previous = -1;
            continue;
        } else {
            ch = c;
            ++i;
        }
        // A value outside 1..255 adds no member, but it is still remembered below as the possible
        // start of a range.
        if (ch > 0 && ch < 256)
            members[size_t(ch)] = true;
        previous = ch;
    } while (peek() != ']' && peek() != end);
    if (peek() != ']')
        return false;
    ++i;
    // A class such as \D may have turned bit 0 on, and flip turns it on for a negated set, hence
    // the second clearing below.
    members[0] = false;
    if (negative) {
        members.flip();
        members[0] = false;
    }
    return true;
}

PatternReader::Repetition PatternReader::repetition(int &min, int &max)
{
    switch (peek()) {
    case '*': ++i; min = 0; max = infinite; return Repetition::Read;
    case '+': ++i; min = 1; max = infinite; return Repetition::Read;
    case '?': ++i; min = 0; max = 1; return Repetition::Read;
    // A '{' has no literal reading here: a malformed interval makes the expression invalid.
    case '{': return interval(min, max) ? Repetition::Read : Repetition::Invalid;
    default: return Repetition::None;
    }
}

bool PatternReader::interval(int &min, int &max)
{
    ++i; // '{'
    if (!count(0, min))
        return false;
    // Without a comma both bounds are equal: {3} is exactly three, and {} is 0 to 0.
    max = min;
    if (peek() == ',') {
        ++i;
        if (!count(infinite, max))
            return false;
    }
    if (peek() != '}')
        return false;
    ++i;
    // An unbounded maximum is -1 and would fail the comparison, so it is tested first. {3,1} is
    // refused.
    return max == infinite || max >= min;
}

bool PatternReader::count(int missing, int &value)
{
    // A missing number consumes nothing and takes the caller's default.
    if (peek() < '0' || peek() > '9') {
        value = missing;
        return true;
    }
    value = 0;
    while (peek() >= '0' && peek() <= '9') {
        value = 10 * value + (peek() - '0');
        // Checked at each digit, so value never gets beyond 10249 and cannot overflow.
        if (value > 1024)
            return false;
        ++i;
    }
    return true;
}

namespace {

constexpr uint32_t noNode = PatternNode::none;

// Reads an expression into a tree without recursion: the groups open at a place are a stack of
// their own.
class TreeReader : PatternReader
{
public:
    TreeReader(const unsigned char *text, size_t length, PatternTree &tree) : PatternReader(text, length), t(tree) {}

    // The root (an alternation), or none when the language does not allow the expression.
    uint32_t read()
    {
        const uint32_t root = add(PatternKind::Alternation);
        std::vector<Open> open;
        // The bottom entry stands for the whole expression. It has no owner node and is never
        // popped, so a stack size of 1 means that no group is open.
        open.push_back({noNode, root, append(root, add(PatternKind::Sequence)), 0});
        for (;;) {
            const int c = peek();
            // An unclosed group makes the expression invalid. An empty text is valid: its root
            // holds one empty sequence.
            if (c == end)
                return open.size() == 1 ? root : noNode;
            uint32_t item = noNode;
            switch (c) {
            case '|':
                ++i;
                // Opens the next alternative of the innermost group; with nothing after the '|' it
                // stays an empty sequence.
                open.back().sequence = append(open.back().alternation, add(PatternKind::Sequence));
                continue;
            case ')':
                if (open.size() == 1)
                    return noNode;
                ++i;
                // The closed group becomes the current item, so a repetition after the ')' applies
                // to all of it.
                item = open.back().owner;
                open.pop_back();
                break;
            case '(': {
                ++i;
                int kind = '(';
                if (peek() == '?') {
                    ++i;
                    kind = peek();
                    if (kind != ':' && kind != '=' && kind != '!')
                        return noNode;
                    ++i;
                }
                const bool lookahead = kind == '=' || kind == '!';
                PatternNode owner(lookahead ? PatternKind::Lookahead : PatternKind::Group);
                if (lookahead) {
                    owner.lookahead.number = t.lookaheads++;
                    owner.lookahead.negative = kind == '!';
                } else {
                    // Numbers follow the opening parentheses: in (a)(?:b)(c) the groups get 1, 0
                    // and 2.
                    owner.group = kind == '(' ? ++t.groups : 0;
                }
                // A plain group inherits the surrounding lookahead, so a \b nested deeper still
                // knows which one it is in.
                const int look = lookahead ? owner.lookahead.number + 1 : open.back().look;
                const uint32_t o = append(open.back().sequence, add(owner));
                const uint32_t alternation = append(o, add(PatternKind::Alternation));
                open.push_back({o, alternation, append(alternation, add(PatternKind::Sequence)), look});
                continue;
            }
            case '^': ++i; item = add(PatternKind::Begin); break;
            case '$': ++i; item = add(PatternKind::End); break;
            case '.': ++i; item = add(PatternKind::Any); break;
            // A repetition sign gets here only with no item before it: at the start of a sequence
            // or after another repetition. So a** and a+? are refused, as are a bare ']' and '}'.
            case '*': case '+': case '?': case '{':
            case ']': case '}': return noNode;
            case '[': {
                CharSet members;
                if (!readSet(members))
                    return noNode;
                item = setNode(members, 0);
                break;
            }
            case '\\':
                item = escape(open.back().look);
                if (item == noNode)
                    return noNode;
                break;
            default:
                ++i;
                item = charNode(c);
                break;
            }
            // A group was appended to its parent when it opened; appending it again would link it
            // twice.
            if (c != ')')
                append(open.back().sequence, item);
            // A repetition of the item just read (a closed group is the last of its sequence).
            int min, max;
            const Repetition repeated = repetition(min, max);
            if (repeated == Repetition::Invalid)
                return noNode;
            if (repeated == Repetition::None)
                continue;
            // The item moves to a new node; its own becomes the repetition, so that the
            // sequence's list stays as it is.
            const uint32_t moved = uint32_t(t.nodes.size());
            PatternNode copy = t.nodes[item];
            copy.next = noNode;
            t.nodes.push_back(copy);
            // Taken only after the push_back, which may move the nodes and would leave an earlier
            // reference dangling.
            PatternNode &repeat = t.nodes[item];
            repeat.kind = PatternKind::Repeat;
            repeat.repeat.min = min;
            // An unbounded maximum passes through unchanged, because PatternReader::infinite and
            // PatternNode::unbounded are both -1.
            repeat.repeat.max = max;
            repeat.first = repeat.last = moved;
        }
    }

private:
    // A group open at the place being read: the node that owns it (none at the top), its
    // alternation and the sequence being read, and the innermost lookahead + 1, or 0.
    struct Open
    {
        uint32_t owner, alternation, sequence;
        int look;
    };

    uint32_t add(const PatternNode &node)
    {
        t.nodes.push_back(node);
        return uint32_t(t.nodes.size() - 1);
    }
    uint32_t add(PatternKind kind) { return add(PatternNode(kind)); }

    uint32_t append(uint32_t parent, uint32_t child)
    {
        // The reference holds because nothing is added to the vector in here; a new child is added
        // while the arguments are evaluated, before this line runs.
        PatternNode &p = t.nodes[parent];
        if (p.last == noNode)
            p.first = child;
        else
            t.nodes[p.last].next = child;
        p.last = child;
        return child;
    }

    uint32_t charNode(int ch)
    {
        // A character beyond Latin-1 (from \x) or a NUL is in no subject.
        if (ch <= 0 || ch > 255)
            return add(PatternKind::Fail);
        PatternNode node(PatternKind::Char);
        node.character = ch;
        return add(node);
    }

    uint32_t setNode(const CharSet &members, char letter)
    {
        t.sets.push_back(members);
        PatternNode node(PatternKind::Set);
        node.set.index = uint32_t(t.sets.size() - 1);
        node.set.letter = letter;
        return add(node);
    }

    uint32_t escape(int look)
    {
        int ch = 0;
        CharSet set;
        switch (escapeSequence(ch, set)) {
        case Escape::Char: return charNode(ch);
        case Escape::Set: return setNode(set, char(p[i - 1]));
        case Escape::WordBoundary:
        case Escape::NotWordBoundary: {
            PatternNode node(PatternKind::Boundary);
            node.boundary.negated = p[i - 1] == 'B';
            node.boundary.lookahead = look;
            return add(node);
        }
        case Escape::BackReference: {
            PatternNode node(PatternKind::Reference);
            // The number is not compared with the groups read so far.
            node.reference = ch;
            return add(node);
        }
        case Escape::Invalid: break;
        }
        return noNode;
    }

    PatternTree &t;
};

} // namespace

PatternTree read_pattern(const unsigned char *text, size_t length)
{
    PatternTree tree;
    // Most patterns make about a node a character: one block for them, not a block for each
    // doubling.
    tree.nodes.reserve(length + 4);
    TreeReader reader(text, length, tree);
    tree.root = reader.read();
    if (!tree.valid()) {
        // A refused expression leaves a partial tree behind; its nodes and sets are dropped, and
        // valid() tells the caller.
        tree.nodes.clear();
        tree.sets.clear();
    }
    return tree;
}
