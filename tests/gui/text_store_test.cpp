// The text of an editor page: the chunked store against a plain string under generated edits of
// every size, and the page's edits (line breaks kept with their lines, undo and redo, the merging
// of typed characters) against a plain list of lines.
#include "gui_test_support.h"
#include "page_text_models.h"
#include "page_text.h"
#include "text_store.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace qrl_test;

namespace {

// A plain model of the store: the code units, and for each the mark of its line break (-1 for
// none and for every unit that is no line break).
struct PlainStore
{
    QString text;
    std::vector<int> marks;

    qint64 lineStart(qint64 line) const
    {
        qint64 at = 0;
        for (; line > 0; --line)
            at = text.indexOf(QLatin1Char('\n'), int(at)) + 1;
        return at;
    }
    qint64 lineOf(qint64 position) const { return text.leftRef(int(position)).count(QLatin1Char('\n')); }
    int mark(qint64 line) const
    {
        const int end = text.indexOf(QLatin1Char('\n'), int(lineStart(line)));
        return end < 0 ? -1 : marks.at(size_t(end));
    }
};

// Random text of one to `most` code units: letters, line breaks, surrogate pairs and halves.
QString random_units(std::mt19937 &random, int most)
{
    static const QString units = QStringLiteral("ab\n\n xy") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xDCE9) + "\t";
    QString text;
    const int length = 1 + int(random() % unsigned(most));
    for (int i = 0; i < length; ++i)
        text += units.at(int(random() % unsigned(units.size())));
    return text;
}

void expect_same(const TextStore &store, const PlainStore &plain, std::mt19937 &random)
{
    ASSERT_EQ(store.size(), plain.text.size());
    ASSERT_EQ(store.lineCount(), plain.text.count(QLatin1Char('\n')) + 1);
    ASSERT_EQ(store.text(), plain.text);
    TextStore::Marks marks;
    for (size_t i = 0; i < plain.marks.size(); ++i) {
        if (plain.marks.at(i) >= 0)
            marks.append(TextStore::Mark{qint64(i), plain.marks.at(i)});
    }
    ASSERT_EQ(store.marks(), marks);
    for (int probe = 0; probe < 8; ++probe) {
        const qint64 line = qint64(random() % quint64(store.lineCount()));
        const qint64 start = plain.lineStart(line);
        ASSERT_EQ(store.lineStart(line), start) << line;
        const int end = plain.text.indexOf(QLatin1Char('\n'), int(start));
        ASSERT_EQ(store.lineLength(line), (end < 0 ? plain.text.size() : end) - start) << line;
        ASSERT_EQ(store.mark(line), plain.mark(line)) << line;
        const qint64 position = qint64(random() % quint64(store.size() + 1));
        ASSERT_EQ(store.lineOf(position), plain.lineOf(position)) << position;
        if (position < store.size()) {
            ASSERT_EQ(store.at(position), plain.text.at(int(position)));
        }
        const qint64 count = qint64(random() % 9000);
        ASSERT_EQ(store.text(position, count), plain.text.mid(int(position), int(count)));
    }
}

// Inserts and removals of one unit to tens of thousands, at every place (the ends of chunks
// among them), and marks set and cleared: the store holds what a plain string holds, its lines,
// line breaks and marks, through chunks that split and merge, down to an empty text and up again.
TEST(TextStore, HoldsWhatAPlainStringHoldsUnderGeneratedEdits)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TextStore store;
        PlainStore plain;
        for (int step = 0; step < 1000; ++step) {
            const unsigned what = random() % 10;
            const qint64 position = qint64(random() % quint64(plain.text.size() + 1));
            // Some tens of chunks at most: the plain model's cost grows with the text.
            if (what < 5 && plain.text.size() < 150000) {
                const QString text = random_units(random, random() % 20 == 0 ? 30000 : 40);
                TextStore::Marks marks;
                std::vector<int> unitMarks(size_t(text.size()), -1);
                for (int i = 0; i < text.size(); ++i) {
                    if (text.at(i) == QLatin1Char('\n') && random() % 3 == 0) {
                        const int returns = int(random() % 4);
                        marks.append(TextStore::Mark{i, returns});
                        unitMarks[size_t(i)] = returns;
                    }
                }
                store.insert(position, text, marks);
                plain.text.insert(int(position), text);
                plain.marks.insert(plain.marks.begin() + position, unitMarks.begin(), unitMarks.end());
            } else if (what < 9) {
                const qint64 count = qint64(random() % (random() % 15 == 0 ? 60000 : 50));
                QString removed;
                TextStore::Marks removedMarks;
                store.remove(position, count, &removed, &removedMarks);
                const int taken = int(qMin<qint64>(count, plain.text.size() - position));
                ASSERT_EQ(removed, plain.text.mid(int(position), taken));
                TextStore::Marks expected;
                for (int i = 0; i < taken; ++i) {
                    if (plain.marks.at(size_t(position + i)) >= 0)
                        expected.append(TextStore::Mark{i, plain.marks.at(size_t(position + i))});
                }
                ASSERT_EQ(removedMarks, expected);
                plain.text.remove(int(position), taken);
                plain.marks.erase(plain.marks.begin() + position, plain.marks.begin() + position + taken);
            } else {
                const qint64 line = qint64(random() % quint64(store.lineCount()));
                const int returns = int(random() % 4) - 1;
                const int before = store.setMark(line, returns);
                ASSERT_EQ(before, plain.mark(line));
                const int end = plain.text.indexOf(QLatin1Char('\n'), int(plain.lineStart(line)));
                if (end >= 0)
                    plain.marks[size_t(end)] = returns;
            }
            if (step % 40 == 0 || plain.text.size() < 100)
                expect_same(store, plain, random);
        }
        expect_same(store, plain, random);
        store.remove(0, store.size());
        plain = PlainStore();
        expect_same(store, plain, random);
    }
}

// Lengths around the edges of blocks: less than one, one, one more, several and a part.
const int blockEdgeLengths[] = {1,
                                 TextStore::blockUnits - 1,
                                 TextStore::blockUnits,
                                 TextStore::blockUnits + 1,
                                 2 * TextStore::blockUnits,
                                 3 * TextStore::blockUnits + 5,
                                 5 * TextStore::blockUnits - 3};

// An insert into an empty text, whatever made it empty (a new store, one cleared, one whose text
// was all removed, at once or in parts), and whatever its length: one unit, a block, several
// blocks and a part. Then generated edits that go down to the empty text and up again with such
// inserts, at its start, its end and anywhere: the store holds what a plain string holds.
TEST(TextStore, AnEmptyTextTakesInsertsOfEveryLengthAndGoesOn)
{
    std::mt19937 random(78);
    enum Emptied { New, Cleared, RemovedAtOnce, RemovedInParts };
    for (Emptied emptied : {New, Cleared, RemovedAtOnce, RemovedInParts}) {
        for (int length : blockEdgeLengths) {
            SCOPED_TRACE(std::to_string(int(emptied)) + " " + std::to_string(length));
            TextStore store;
            if (emptied != New) {
                store.insert(0, units_of_length(random, 3 * TextStore::blockUnits + 17));
                if (emptied == Cleared)
                    store.clear();
                else if (emptied == RemovedAtOnce)
                    store.remove(0, store.size());
                while (!store.isEmpty())
                    store.remove(store.size() / 3, TextStore::blockUnits / 2 + 3);
            }
            TextStore::Marks marks;
            const QString text = units_of_length(random, length, &marks);
            store.insert(0, text, marks);
            PlainStore plain;
            plain.text = text;
            plain.marks.assign(size_t(length), -1);
            for (const TextStore::Mark &mark : marks)
                plain.marks[size_t(mark.offset)] = mark.returns;
            expect_same(store, plain, random);
            // And the store goes on: a unit at either end and in the middle.
            for (qint64 at : {store.size(), qint64(0), store.size() / 2}) {
                store.insert(at, QStringLiteral("q"));
                plain.text.insert(int(at), QLatin1Char('q'));
                plain.marks.insert(plain.marks.begin() + at, -1);
            }
            expect_same(store, plain, random);
        }
    }

    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        random.seed(seed);
        TextStore store;
        PlainStore plain;
        for (int step = 0; step < 250; ++step) {
            const unsigned what = random() % 8;
            if (what == 0) {
                // Down to nothing, at once or by one removal from wherever it reaches.
                if (random() % 2)
                    store.clear();
                else
                    store.remove(0, store.size() + qint64(random() % 3));
                plain = PlainStore();
            } else if (what < 5 && plain.text.size() < 120000) {
                const qint64 position = random() % 3 == 0 ? (random() % 2 ? 0 : plain.text.size())
                                                          : qint64(random() % quint64(plain.text.size() + 1));
                const int length = what < 3 ? blockEdgeLengths[random() % std::size(blockEdgeLengths)]
                                            : 1 + int(random() % 40);
                TextStore::Marks marks;
                const QString text = units_of_length(random, length, &marks);
                std::vector<int> unitMarks(size_t(length), -1);
                for (const TextStore::Mark &mark : marks)
                    unitMarks[size_t(mark.offset)] = mark.returns;
                store.insert(position, text, marks);
                plain.text.insert(int(position), text);
                plain.marks.insert(plain.marks.begin() + position, unitMarks.begin(), unitMarks.end());
            } else if (what < 7) {
                const qint64 position = qint64(random() % quint64(plain.text.size() + 1));
                const qint64 count = qint64(random() % quint64(random() % 2 ? plain.text.size() + 1 : 60));
                store.remove(position, count);
                const int taken = int(qMin<qint64>(count, plain.text.size() - position));
                plain.text.remove(int(position), taken);
                plain.marks.erase(plain.marks.begin() + position, plain.marks.begin() + position + taken);
            } else {
                const qint64 line = qint64(random() % quint64(store.lineCount()));
                const int returns = int(random() % 4) - 1;
                ASSERT_EQ(store.setMark(line, returns), plain.mark(line));
                const int end = plain.text.indexOf(QLatin1Char('\n'), int(plain.lineStart(line)));
                if (end >= 0)
                    plain.marks[size_t(end)] = returns;
            }
            expect_same(store, plain, random);
        }
    }
}

// Edits of every kind (typing, removing, replacing across lines, inserting lines) on a text with
// marked line breaks: each line keeps its break as a person would expect, and every step taken
// back and made again brings back the text and the marks exactly, the modified state following
// the saved step.
TEST(PageText, LinesKeepTheirBreaksAndEveryStepIsTakenBackExactly)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TextStore read;
        read.insert(0, QStringLiteral("a = 1\nb = 2\nc = 3\nd\n\ne = 5"),
                    {{5, 2}, {11, 0}, {19, 3}});
        TextFileForm form;
        form.crlf = true;
        PageText page;
        page.load(read, form);
        PlainLines plain = lines_of(page.text());
        ASSERT_EQ(plain.lines.at(0).mark, 2);
        QVector<PlainLines> history{plain};
        int saved = 0;
        for (int step = 0; step < 300; ++step) {
            const unsigned what = random() % 10;
            if (what < 6) {
                const qint64 position = qint64(random() % quint64(plain.size() + 1));
                const qint64 count = what < 3 ? 0 : qint64(random() % quint64(plain.size() - position + 1)) % 12;
                const QString text = what == 5 ? QString() : random_units(random, 6);
                if (count == 0 && text.isEmpty())
                    continue;  // no edit, and no step
                page.replace(position, count, text, PageText::EditKind::Other, {});
                plain.replace(position, count, text);
                // A step taken back and not made again is gone; so is a save at it.
                if (saved > history.size() - 1)
                    saved = -1;
                history.append(plain);
            } else if (what < 8 && page.canUndo()) {
                page.undo();
                history.removeLast();
                plain = history.last();
            } else if (what == 9) {
                page.setModified(false);
                saved = history.size() - 1;
            }
            ASSERT_EQ(lines_of(page.text()).lines, plain.lines) << step;
            ASSERT_EQ(page.isModified(), saved != history.size() - 1) << step;
        }
        // Everything taken back, then made again.
        QVector<PlainLines> undone;
        while (page.canUndo()) {
            page.undo();
            undone.prepend(history.takeLast());
            ASSERT_EQ(lines_of(page.text()).lines, history.last().lines);
        }
        for (const PlainLines &again : undone) {
            ASSERT_TRUE(page.canRedo());
            page.redo();
            ASSERT_EQ(lines_of(page.text()).lines, again.lines);
        }
        EXPECT_FALSE(page.canRedo());
    }
}

// Edits that pass through the empty text again and again (everything selected and deleted or
// replaced, a paste of several blocks into an empty page), with steps taken back and made again
// in between: after each the page holds what the model holds, text and marks.
TEST(PageText, EditsThroughAnEmptyTextAreTakenBackAndMadeAgainWhole)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed + 780);
        TextStore read;
        TextStore::Marks readMarks;
        const QString first = units_of_length(random, 2 * TextStore::blockUnits + 300, &readMarks);
        read.insert(0, first, readMarks);
        PageText page;
        page.load(read, TextFileForm());
        PlainPage plain;
        plain.states[0] = lines_of(page.text());
        for (int step = 0; step < 160; ++step) {
            const unsigned what = random() % 10;
            const qint64 size = plain.now().size();
            if (what < 2) {
                // Everything replaced: by nothing, or by a paste of any length.
                const QString text = what == 0 ? QString()
                                               : units_of_length(random, blockEdgeLengths[random() % std::size(blockEdgeLengths)]);
                if (size == 0 && text.isEmpty())
                    continue;
                page.replace(0, size, text, PageText::EditKind::Other, {});
                plain.replace(0, size, text);
            } else if (what < 5 && size < 100000) {
                const qint64 position = qint64(random() % quint64(size + 1));
                const qint64 count = qint64(random() % quint64(size - position + 1)) % (what == 4 ? 20000 : 12);
                const int length = what == 2 ? blockEdgeLengths[random() % std::size(blockEdgeLengths)] : int(random() % 5);
                const QString text = units_of_length(random, length);
                if (count == 0 && text.isEmpty())
                    continue;
                const auto kind = text.size() == 1 && count == 0 ? PageText::EditKind::Typing : PageText::EditKind::Other;
                page.replace(position, count, text, kind, {});
                if (kind == PageText::EditKind::Typing)
                    page.closeStep();
                plain.replace(position, count, text);
            } else if (what < 8) {
                ASSERT_EQ(page.canUndo(), plain.done > 0);
                if (!page.canUndo())
                    continue;
                page.undo();
                --plain.done;
            } else {
                ASSERT_EQ(page.canRedo(), plain.done + 1 < plain.states.size());
                if (!page.canRedo())
                    continue;
                page.redo();
                ++plain.done;
            }
            const auto [text, marks] = flat(plain.now());
            ASSERT_EQ(page.text().size(), text.size()) << step;
            ASSERT_TRUE(page.text().text() == text) << step;
            ASSERT_EQ(page.text().marks(), marks) << step;
            ASSERT_EQ(page.text().lineCount(), plain.now().lines.size()) << step;
        }
        // Back to the text read, and forward to the last state.
        while (page.canUndo())
            page.undo();
        EXPECT_TRUE(page.text().text() == first);
        EXPECT_EQ(page.text().marks(), readMarks);
        while (page.canRedo())
            page.redo();
        EXPECT_TRUE(page.text().text() == flat(plain.states.last()).first);
    }
}

// Characters typed one after another are one step, as are characters deleted one after another
// in one direction; any other action, a line break, or a save between them makes a new step.
TEST(PageText, TypedCharactersAreOneStepUntilSomethingElseComes)
{
    using Kind = PageText::EditKind;
    PageText page;
    TextStore empty;
    page.load(empty, TextFileForm());
    for (const char *c : {"a", "b", "c"})
        page.replace(page.text().size(), 0, c, Kind::Typing, {});
    page.replace(3, 0, "\n", Kind::Typing, {});
    page.replace(4, 0, "d", Kind::Typing, {});
    EXPECT_EQ(page.text().text(), "abc\nd");
    page.undo();
    EXPECT_EQ(page.text().text(), "abc\n");
    page.undo();
    EXPECT_EQ(page.text().text(), "abc");
    page.undo();
    EXPECT_EQ(page.text().text(), "");
    EXPECT_FALSE(page.canUndo());
    page.redo();
    EXPECT_EQ(page.text().text(), "abc");

    // Deleting back and forward, each its own run; a step closed by another action.
    page.replace(2, 1, QString(), Kind::DeletingBack, {});
    page.replace(1, 1, QString(), Kind::DeletingBack, {});
    page.replace(0, 1, QString(), Kind::DeletingForward, {});
    EXPECT_EQ(page.text().text(), "");
    page.undo();
    EXPECT_EQ(page.text().text(), "a");
    page.undo();
    EXPECT_EQ(page.text().text(), "abc");
    page.replace(3, 0, "x", Kind::Typing, {});
    page.closeStep();
    page.replace(4, 0, "y", Kind::Typing, {});
    page.undo();
    EXPECT_EQ(page.text().text(), "abcx");

    // A save between two characters: the undo stops at the saved text, unmodified.
    page.replace(4, 0, "1", Kind::Typing, {});
    page.setModified(false);
    page.replace(5, 0, "2", Kind::Typing, {});
    EXPECT_TRUE(page.isModified());
    page.undo();
    EXPECT_EQ(page.text().text(), "abcx1");
    EXPECT_FALSE(page.isModified());
}

// A page read again is one step: taking it back brings the text, the marks and the form that
// the page held before.
TEST(PageText, AReloadIsOneStepThatBringsBackTextMarksAndForm)
{
    TextStore read;
    read.insert(0, QStringLiteral("old\nline\n"), {{3, 2}});
    TextFileForm oldForm;
    oldForm.crlf = false;
    PageText page;
    page.load(read, oldForm);
    page.replace(0, 0, "x", PageText::EditKind::Typing, {});
    TextStore again;
    again.insert(0, QStringLiteral("new\n"));
    TextFileForm newForm;
    newForm.crlf = true;
    newForm.encoding = TextFileForm::Utf16LE;
    page.reload(again, newForm, {});
    EXPECT_EQ(page.text().text(), "new\n");
    EXPECT_TRUE(page.form().crlf);
    EXPECT_FALSE(page.isModified());
    page.undo();
    EXPECT_EQ(page.text().text(), "xold\nline\n");
    EXPECT_EQ(page.text().mark(0), 2);
    EXPECT_FALSE(page.form().crlf);
    EXPECT_EQ(page.form().encoding, TextFileForm::Utf8);
    EXPECT_TRUE(page.isModified());
    page.redo();
    EXPECT_EQ(page.text().text(), "new\n");
    EXPECT_FALSE(page.isModified());
}

} // namespace
