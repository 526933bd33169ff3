// An editor page's text where memory runs out: an edit, an undo and a redo are each taken whole or
// not at all, with every block they ask for refused in turn (the n-th block of operator new, and
// the store's own mappings from no room up), and what comes after agrees with the plain model;
// in the window, an undo that runs out keeps the page's text and the console says so.
#include "page_text_models.h"
#include "workspace_test_support.h"

#include "console.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "page_text.h"
#include "text_edit.h"
#include "text_pages.h"

#include "large_blocks.h"
#include "support/allocation_budget.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace qrl_test;

namespace {

// One action on the page: an edit (joining the last step where `joins`), an undo or a redo.
struct Action
{
    enum Kind { Edit, Undo, Redo };
    Kind kind = Edit;
    qint64 position = 0;
    qint64 count = 0;
    QString text;
    PageText::EditKind editKind = PageText::EditKind::Other;
    bool joins = false;
};

// The action of a script's line, made for the state the model holds when it comes.
using ScriptLine = std::function<Action(const PlainLines &)>;

qint64 line_start(const PlainLines &plain, int line)
{
    qint64 start = 0;
    for (int i = 0; i < line; ++i)
        start += plain.lines.at(i).text.size() + 1;
    return start;
}

// The first line whose break is marked and whose next line's break has another mark, from `from`.
int line_with_other_mark_after(const PlainLines &plain, int from)
{
    for (int line = from; line + 2 < plain.lines.size(); ++line) {
        if (plain.lines.at(line).mark >= 0 && plain.lines.at(line + 1).mark != plain.lines.at(line).mark)
            return line;
    }
    return -1;
}

Action edit_action(qint64 position, qint64 count, const QString &text,
                   PageText::EditKind kind = PageText::EditKind::Other, bool joins = false)
{
    return Action{Action::Edit, position, count, text, kind, joins};
}

Action step_action(Action::Kind kind)
{
    return Action{kind, 0, 0, QString(), PageText::EditKind::Other, false};
}

// Edits of every shape the page makes, each taken back and made again: a long range removed, or
// replaced by two characters (the undo puts 20,000 units back), everything deleted, several blocks pasted
// into the empty text, lines joined whose breaks carry other marks, lines split in a marked line,
// typed characters and deletions that join their step.
std::vector<ScriptLine> memory_script()
{
    using Kind = PageText::EditKind;
    const auto undo = [](const PlainLines &) { return step_action(Action::Undo); };
    const auto redo = [](const PlainLines &) { return step_action(Action::Redo); };
    return {
        // The text read fills its blocks: the undo puts back more than the removal freed.
        [](const PlainLines &) { return edit_action(5000, 20000, QString()); },
        undo,
        redo,
        undo,
        [](const PlainLines &) { return edit_action(5000, 20000, QStringLiteral("ab")); },
        undo,
        redo,
        undo,
        [](const PlainLines &plain) { return edit_action(0, plain.size(), QString()); },
        undo,
        redo,
        [](const PlainLines &) {
            std::mt19937 random(3);
            return edit_action(0, 0, units_of_length(random, 3 * TextStore::blockUnits + 5));
        },
        undo,
        undo,
        [](const PlainLines &plain) {
            const int line = line_with_other_mark_after(plain, 100);
            return edit_action(line_start(plain, line + 1) - 1, 1, QString());
        },
        undo,
        redo,
        [](const PlainLines &plain) {
            const int line = line_with_other_mark_after(plain, 300);
            return edit_action(line_start(plain, line) + 3, 2, QStringLiteral("p\nq\nr"));
        },
        undo,
        [](const PlainLines &plain) { return edit_action(line_start(plain, 500) + 4, 0, QStringLiteral("x"), Kind::Typing); },
        [](const PlainLines &plain) {
            return edit_action(line_start(plain, 500) + 5, 0, QStringLiteral("y"), Kind::Typing, true);
        },
        undo,
        [](const PlainLines &plain) {
            return edit_action(line_start(plain, 600) + 6, 1, QString(), Kind::DeletingBack);
        },
        [](const PlainLines &plain) {
            return edit_action(line_start(plain, 600) + 5, 1, QString(), Kind::DeletingBack, true);
        },
        undo,
        redo,
        // More than every free block: the store maps more.
        [](const PlainLines &plain) {
            std::mt19937 random(5);
            return edit_action(plain.size() / 2, 0, units_of_length(random, 20 * TextStore::blockUnits));
        },
        undo,
        redo,
    };
}

// The text the page reads first: 30,003 units in lines of about twenty, every seventh line
// break marked with a number of carriage returns that goes round. Gives its lines.
PlainLines read_first_text(PageText *page)
{
    QString text;
    TextStore::Marks marks;
    for (int line = 0; text.size() < 30003; ++line) {
        text += QStringLiteral("line_%1 = %2;").arg(line).arg(line % 13);
        if (line % 7 == 3)
            marks.append(TextStore::Mark{text.size(), line / 7 % 3});
        text += QLatin1Char('\n');
    }
    text.truncate(30003);
    while (!marks.isEmpty() && marks.last().offset >= text.size())
        marks.removeLast();
    TextStore store;
    store.insert(0, text, marks);
    page->load(store, TextFileForm());
    PlainLines plain;
    plain.replace(0, 0, text);
    for (const TextStore::Mark &mark : marks)
        plain.lines[int(text.leftRef(int(mark.offset)).count(QLatin1Char('\n')))].mark = mark.returns;
    return plain;
}

void take_action(PageText *page, const Action &action)
{
    switch (action.kind) {
    case Action::Edit:
        if (!action.joins)
            page->closeStep();
        page->replace(action.position, action.count, action.text, action.editKind, {});
        break;
    case Action::Undo:
        page->undo();
        break;
    case Action::Redo:
        page->redo();
        break;
    }
}

void take_action(PlainPage *plain, const Action &action)
{
    switch (action.kind) {
    case Action::Edit:
        if (action.joins)
            plain->join(action.position, action.count, action.text);
        else
            plain->replace(action.position, action.count, action.text);
        break;
    case Action::Undo:
        --plain->done;
        break;
    case Action::Redo:
        ++plain->done;
        break;
    }
}

// The page holds the model's text and marks, and can undo and redo as far as the model.
::testing::AssertionResult page_holds(const PageText &page, const PlainPage &plain)
{
    const auto [text, marks] = flat(plain.now());
    if (page.text().text() != text)
        return ::testing::AssertionFailure() << "text of " << page.text().size() << " units, the model's "
                                             << text.size();
    if (page.text().marks() != marks)
        return ::testing::AssertionFailure() << "other marks";
    if (page.text().lineCount() != plain.now().lines.size())
        return ::testing::AssertionFailure() << "other line count";
    if (page.canUndo() != (plain.done > 0) || page.canRedo() != (plain.done + 1 < plain.states.size()))
        return ::testing::AssertionFailure() << "other undo or redo";
    return ::testing::AssertionSuccess();
}

// How the memory of a search runs out: the n-th block of operator new refused (n from 1), or the
// page's mappings given room for n - 1 of the smallest mappings a store makes.
enum class Refusal { Block, Mapping };

// Line `at` of the script taken with memory running out as `refusal` and `n` say, on a page that
// went through the lines before it: the page holds the model's text before the line or after it,
// never between; taken again with room, it gives the model's after; the two lines after it, and
// the undo back to the text read, agree with the model. Whether the line ran out; `kind` is
// what it was, `blockRefused` whether it asked for the block to refuse.
bool refused_at(const std::vector<ScriptLine> &lines, size_t at, Refusal refusal, long long n, Action::Kind *kind,
                bool *blockRefused)
{
    PageText page;
    PlainPage plain;
    plain.states[0] = read_first_text(&page);
    for (size_t i = 0; i < at; ++i) {
        const Action action = lines[i](plain.now());
        take_action(&page, action);
        take_action(&plain, action);
    }
    const Action action = lines[at](plain.now());
    *kind = action.kind;
    const PlainPage before = plain;
    take_action(&plain, action);
    bool ranOut = false;
    if (refusal == Refusal::Block)
        refuse_allocation(n);
    else
        set_mapping_budget(size_t(n - 1) * 4 * TextStore::blockUnits * sizeof(ushort));
    try {
        take_action(&page, action);
    } catch (const std::bad_alloc &) {
        ranOut = true;
    }
    *blockRefused = allocation_refused();
    refuse_allocation(0);
    set_mapping_budget(unlimitedMappingBytes);
    if (ranOut) {
        EXPECT_TRUE(page_holds(page, before)) << "the text between before and after";
        take_action(&page, action);
    }
    EXPECT_TRUE(page_holds(page, plain)) << (ranOut ? "taken again" : "taken");
    for (size_t i = at + 1; i < std::min(lines.size(), at + 3); ++i) {
        const Action next = lines[i](plain.now());
        take_action(&page, next);
        take_action(&plain, next);
        EXPECT_TRUE(page_holds(page, plain)) << "line " << i << " after";
    }
    while (page.canUndo()) {
        page.undo();
        --plain.done;
    }
    EXPECT_TRUE(page_holds(page, plain)) << "undone to the text read";
    return ranOut;
}

TEST(PageTextMemory, EveryEditUndoAndRedoIsWholeOrNotTakenWhereverMemoryRunsOut)
{
    const std::vector<ScriptLine> lines = memory_script();
    int ranOut[3][2] = {};  // by the kind of action and of refusal
    for (size_t at = 0; at < lines.size(); ++at) {
        for (Refusal refusal : {Refusal::Block, Refusal::Mapping}) {
            for (long long n = 1;; ++n) {
                SCOPED_TRACE("line " + std::to_string(at) + (refusal == Refusal::Block ? ", block " : ", mappings ")
                             + std::to_string(n));
                Action::Kind kind = Action::Edit;
                bool blockRefused = false;
                const bool refused = refused_at(lines, at, refusal, n, &kind, &blockRefused);
                if (::testing::Test::HasFailure())
                    return;
                // A mapping refused ends the action; a block refused may be one it did without.
                if (refusal == Refusal::Mapping ? !refused : !blockRefused)
                    break;
                ranOut[kind][int(refusal)] += refused;
            }
        }
    }
    // Each kind of action ran out of blocks; edits and undos ran out of mappings too.
    for (int kind : {Action::Edit, Action::Undo, Action::Redo})
        EXPECT_GT(ranOut[kind][int(Refusal::Block)], 0) << kind;
    EXPECT_GT(ranOut[Action::Edit][int(Refusal::Mapping)], 0);
    EXPECT_GT(ranOut[Action::Undo][int(Refusal::Mapping)], 0);
}

} // namespace
