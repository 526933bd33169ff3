// The text page alone: its keys, its mouse, its clipboard and its undo as a person uses them,
// where its lines and pieces stand against a layout of whole lines, and its print.
#include "gui_test_support.h"
#include "clipboard_text.h"
#include "line_layouts.h"
#include "text_edit.h"
#include "text_file.h"
#include "text_print.h"
#include "text_store.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class TextEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qrl_test::gui_application();
        page = std::make_unique<TextEdit>();
        page->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        page->resize(400, 300);
        page->show();
        page->setFocus();
        QApplication::processEvents();
    }

    // The page holds `text` (line breaks '\n'), the cursor at `cursor`.
    void load(const QString &text, qint64 cursor = 0)
    {
        TextStore store;
        TextFileForm form;
        decode_text_file(text.toUtf8(), &store, &form);
        page->setFileText(store, form);
        page->setCursorPosition(cursor);
    }

    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        QString text = QString();
    };
    void press(const std::vector<Key> &keys)
    {
        for (const Key &key : keys) {
            if (key.text.isEmpty())
                QTest::keyClick(page.get(), Qt::Key(key.key), key.modifiers);
            else
                QTest::keyClicks(page.get(), key.text, key.modifiers);
        }
    }

    std::unique_ptr<TextEdit> page;
};

const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");
const QString acute = QString::fromUtf8("e\xcc\x81");  // e and a combining acute: one character

// What the keys do, each from a text and a cursor: the text and the cursor after them.
TEST_F(TextEditTest, KeysEditAndMoveAsInEveryTextEditor)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const struct
    {
        const char *name;
        QString text;
        qint64 cursor;
        std::vector<Key> keys;
        QString after;
        qint64 cursorAfter;
    } cases[] = {
        {"typing", "", 0, {{0, {}, "ab c"}}, "ab c", 4},
        {"backspace", "abc", 3, {{Qt::Key_Backspace}}, "ab", 2},
        {"backspace takes a pair whole", "a" + smile, 3, {{Qt::Key_Backspace}}, "a", 1},
        {"backspace joins lines", "ab\ncd", 3, {{Qt::Key_Backspace}}, "abcd", 2},
        {"delete", "abc", 0, {{Qt::Key_Delete}}, "bc", 0},
        {"delete takes a combined character", acute + "x", 0, {{Qt::Key_Delete}}, "x", 0},
        {"return splits the line", "abcd", 2, {{Qt::Key_Return}}, "ab\ncd", 3},
        {"enter too", "ab", 2, {{Qt::Key_Enter}}, "ab\n", 3},
        {"tab", "x", 0, {{Qt::Key_Tab}}, "\tx", 1},
        {"left over a line break", "ab\ncd", 3, {{Qt::Key_Left}}, "ab\ncd", 2},
        {"right over a line break", "ab\ncd", 2, {{Qt::Key_Right}}, "ab\ncd", 3},
        {"left over a pair", "a" + smile, 3, {{Qt::Key_Left}}, "a" + smile, 1},
        {"right over a combined character", acute + "x", 0, {{Qt::Key_Right}}, acute + "x", 2},
        {"home and end", "  x = 1\ny", 3, {{Qt::Key_Home}, {0, {}, "a"}, {Qt::Key_End}, {0, {}, "b"}}, "a  x = 1b\ny",
         9},
        {"ctrl home and end", "ab\ncd\nef", 4, {{Qt::Key_End, ctrl}, {0, {}, "1"}, {Qt::Key_Home, ctrl}, {0, {}, "0"}},
         "0ab\ncd\nef1", 1},
        {"down and up keep the column", "abcd\nx\nabcd", 3, {{Qt::Key_Down}, {Qt::Key_Down}, {0, {}, "!"}},
         "abcd\nx\nabc!d", 11},
        {"up on the first line stays", "abcd", 2, {{Qt::Key_Up}, {0, {}, "!"}}, "ab!cd", 3},
        {"shift selects, typing replaces", "hello world", 0, {{Qt::Key_End, shift}, {0, {}, "x"}}, "x", 1},
        {"shift left, then left leaves the selection at its start", "abcd", 4,
         {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Left}, {0, {}, "!"}}, "ab!cd", 3},
        {"ctrl backspace takes a word", "one two", 7, {{Qt::Key_Backspace, ctrl}}, "one ", 4},
        {"ctrl delete takes a word and its space", "one two", 0, {{Qt::Key_Delete, ctrl}}, "two", 0},
        {"ctrl right by words", "one two", 0, {{Qt::Key_Right, ctrl}, {0, {}, "!"}}, "one !two", 5},
        {"select all and delete", "a\nb\nc", 2, {{Qt::Key_A, ctrl}, {Qt::Key_Delete}}, "", 0},
        {"undo takes typed characters back at once", "x", 1, {{0, {}, "abc"}, {Qt::Key_Z, ctrl}}, "x", 1},
        {"redo", "x", 1, {{0, {}, "abc"}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl | shift}}, "xabc", 4},
        {"undo of a line break", "ab", 2, {{Qt::Key_Return}, {0, {}, "c"}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}},
         "ab", 2},
        {"ctrl s, f5 and ctrl w go past the page", "ab", 1, {{Qt::Key_S, ctrl}, {Qt::Key_F5}, {Qt::Key_W, ctrl}}, "ab",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text, c.cursor);
        press(c.keys);
        EXPECT_EQ(page->toPlainText(), c.after);
        EXPECT_EQ(page->cursorPosition(), c.cursorAfter);
    }
}

// Page Up and Page Down move the view by the lines in sight and the cursor by the lines of the
// viewport's height, the last of them cut by its edge; a viewer page and a page read-only for its
// file's form scroll with the keys instead, take no typing and copy.
TEST_F(TextEditTest, PagesMoveByTheLinesInSightAndAReadOnlyPageScrolls)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    load(text);
    QScrollBar *vertical = page->verticalScrollBar();
    const int lines = vertical->pageStep();
    ASSERT_GT(lines, 3);
    const int height = page->cursorRect(page->text().lineStart(1)).top() - page->cursorRect(0).top();
    const int cursorLines = (page->viewport()->height() + height - 1) / height;
    QTest::keyClick(page.get(), Qt::Key_PageDown);
    EXPECT_EQ(page->cursorLine(), cursorLines);
    EXPECT_EQ(vertical->value(), lines);
    QTest::keyClick(page.get(), Qt::Key_PageUp);
    EXPECT_EQ(page->cursorLine(), 0);
    EXPECT_EQ(vertical->value(), 0);

    page->setReadOnly(true);
    QTest::keyClicks(page.get(), "typed");
    QTest::keyClick(page.get(), Qt::Key_Backspace);
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_EQ(page->toPlainText(), text);
    QTest::keyClick(page.get(), Qt::Key_Down);
    EXPECT_EQ(vertical->value(), vertical->singleStep());
    QTest::keyClick(page.get(), Qt::Key_End);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    QTest::keyClick(page.get(), Qt::Key_Home);
    EXPECT_EQ(vertical->value(), 0);
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_EQ(vertical->value(), vertical->pageStep());
    QTest::keyClick(page.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    page->undo();
    page->paste();
    EXPECT_EQ(page->toPlainText(), text);
    // Ctrl and the wheel zoom a page that takes no typing.
    const qreal size = page->font().pointSizeF();
    QWheelEvent wheel(QPointF(10, 10), QPointF(page->viewport()->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->viewport(), &wheel);
    EXPECT_EQ(page->font().pointSizeF(), size + 2);
}

// Cut, copy and paste through the clipboard: pasted line breaks of any kind become the page's,
// and the edits go into the undo as the typing does.
TEST_F(TextEditTest, CutCopyAndPasteGoThroughTheClipboard)
{
    load("one two three", 4);
    QTest::keyClick(page.get(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(page->selectedText(), "two ");
    QTest::keyClick(page.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "two ");
    EXPECT_EQ(page->toPlainText(), "one three");
    QTest::keyClick(page.get(), Qt::Key_End);
    QTest::keyClick(page.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page->toPlainText(), "one threetwo ");
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc") + QChar(QChar::ParagraphSeparator) + "d");
    page->paste();
    EXPECT_EQ(page->toPlainText(), "one threetwo a\nb\nc\nd");
    page->undo();
    page->undo();
    page->undo();
    EXPECT_EQ(page->toPlainText(), "one two three");
    page->selectAll();
    page->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "one two three");
}

// The mouse: a click places the cursor, a drag selects, a double click selects a word and a
// triple click its line with its line break; text dropped on the page goes in where it was dropped; composed input
// goes in at the cursor.
TEST_F(TextEditTest, TheMouseSelectsAndDropsAndInputMethodsType)
{
    load("alpha beta gamma\nsecond line\n");
    QWidget *viewport = page->viewport();
    const auto at = [this](qint64 position) { return page->cursorRect(position).center(); };
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(8));
    EXPECT_EQ(page->cursorPosition(), 8);
    EXPECT_FALSE(page->hasSelection());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at(14));
    EXPECT_EQ(page->selectedText(), "ta gam");

    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(0));
    QTest::mouseMove(viewport, at(5));
    QMouseEvent move(QEvent::MouseMove, at(5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(5));
    EXPECT_EQ(page->selectedText(), "alpha");

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at(8));
    EXPECT_EQ(page->selectedText(), "beta");
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(8));
    EXPECT_EQ(page->selectedText(), "alpha beta gamma\n");

    page->setCursorPosition(0);
    auto *data = new QMimeData;
    data->setText(QStringLiteral("dropped "));
    QDragEnterEvent enter(at(17), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at(17), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(page->toPlainText(), "alpha beta gamma\ndropped second line\n");
    delete data;

    page->setCursorPosition(0);
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(page.get(), &composing);
    EXPECT_EQ(page->toPlainText(), "alpha beta gamma\ndropped second line\n");
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("\xe3\x81\x8b"));
    QApplication::sendEvent(page.get(), &committed);
    EXPECT_TRUE(page->toPlainText().startsWith(QString::fromUtf8("\xe3\x81\x8b") + "alpha"));
}

// The text of a key goes into the page as into the toolkit's own editor, for every character
// and modifier: format characters (the zero-width joiners and space, the direction marks, the
// soft hyphen, the word joiner, the Arabic letter mark, the byte-order mark) with any modifiers,
// printable characters, those for private use, pairs and tabs unless Ctrl is held alone or with
// Shift, control characters and lone surrogates never; a key that types nothing is passed on.
TEST_F(TextEditTest, TheTextOfEveryKeyGoesInAsInTheToolkitsEditor)
{
    QTextEdit reference;
    reference.setLineWrapMode(QTextEdit::NoWrap);
    reference.setAcceptRichText(false);
    const QString texts[] = {QString(QChar(0x200C)), QString(QChar(0x200D)), QString(QChar(0x200E)),
                             QString(QChar(0x200F)), QString(QChar(0x00AD)), QString(QChar(0x2060)),
                             QString(QChar(0x202E)), QString(QChar(0x061C)), QString(QChar(0x200B)),
                             QString(QChar(0xFEFF)), QString(QChar(0xE000)), QString(QChar(0x0301)),
                             QStringLiteral("a"),    QStringLiteral("\t"),   QString(QChar(0x00A0)),
                             QString(QChar(0x2029)), QString(QChar(0x007F)), QString(QChar(0x001B)),
                             QString(QChar(0x0085)), smile,                  QString(QChar(0xD800)),
                             QString::fromUtf8("\xd8\xa8")};
    const Qt::KeyboardModifiers modifiers[] = {
        Qt::NoModifier,       Qt::ShiftModifier,   Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier,
        Qt::AltModifier,      Qt::ControlModifier | Qt::AltModifier,    Qt::MetaModifier,
        Qt::KeypadModifier,   Qt::GroupSwitchModifier,                  Qt::ControlModifier | Qt::KeypadModifier};
    int typed = 0;
    for (const QString &text : texts) {
        for (Qt::KeyboardModifiers held : modifiers) {
            SCOPED_TRACE(QString::number(text.at(0).unicode(), 16).toStdString() + " with "
                         + std::to_string(int(held)));
            load(QString());
            reference.clear();
            QKeyEvent toPage(QEvent::KeyPress, 0, held, text);
            QApplication::sendEvent(page.get(), &toPage);
            QKeyEvent toReference(QEvent::KeyPress, 0, held, text);
            QApplication::sendEvent(&reference, &toReference);
            const QString expected = reference.document()->toRawText().replace(QChar(QChar::ParagraphSeparator), '\n');
            EXPECT_TRUE(page->toPlainText() == expected) << page->toPlainText().size() << " " << expected.size();
            EXPECT_EQ(toPage.isAccepted(), toReference.isAccepted());
            typed += !expected.isEmpty();
        }
    }
    EXPECT_GT(typed, 100);
}

// A double click selects the word the toolkit's editor selects, at every place of a line: at a
// word's edge the word or the run of separators after the click ("foo(bar);" at ")" selects ");"),
// nothing at a line's end after a separator or a space, a run of CJK characters whole.
TEST_F(TextEditTest, ADoubleClickSelectsTheWordTheToolkitsEditorSelects)
{
    QTextEdit reference;
    reference.setLineWrapMode(QTextEdit::NoWrap);
    reference.setAcceptRichText(false);
    reference.setFont(page->font());
    reference.resize(page->size());
    reference.show();
    QStringList lines = {"foo(bar);", "x = 2.5;", "a = b", QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa"),
                         "foo  bar", "  lead", "trail  ", "a\tb\t", "ab_cd", "", "x",
                         QString::fromUtf8("caf\xc3\xa9 na\xc3\xafve"), "a" + smile + "b c", acute + "x y",
                         QString::fromUtf8("x\xc2\xa0y z")};
    for (const QChar c : QString::fromLatin1("!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~"))
        lines << QString("ab") + c + c + "cd " + c;
    int compared = 0;
    for (const QString &line : lines) {
        load("first line\n" + line + "\nlast");
        reference.setPlainText("first line\n" + line + "\nlast");
        const int lineStart = 11;
        for (int column = 0; column <= line.size(); ++column) {
            SCOPED_TRACE(line.toStdString() + " at " + std::to_string(column));
            const qint64 position = lineStart + column;
            // A click far away first, so that the double click is no triple click.
            QTest::mouseClick(page->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 250));
            QTest::mouseClick(reference.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 250));
            const QPoint pageAt = page->cursorRect(position).center() + QPoint(1, 0);
            QTextCursor cursor = reference.textCursor();
            cursor.setPosition(int(position));
            reference.setTextCursor(cursor);
            const QPoint referenceAt = reference.cursorRect().center() + QPoint(1, 0);
            // Only where both put the cursor at the same place (a character of no width may
            // take a click either side).
            if (page->positionAt(pageAt) != reference.cursorForPosition(referenceAt).position())
                continue;
            QTest::mouseDClick(page->viewport(), Qt::LeftButton, Qt::NoModifier, pageAt);
            QTest::mouseDClick(reference.viewport(), Qt::LeftButton, Qt::NoModifier, referenceAt);
            const QTextCursor selected = reference.textCursor();
            EXPECT_EQ(std::min(page->cursorPosition(), page->anchorPosition()), selected.selectionStart());
            EXPECT_EQ(std::max(page->cursorPosition(), page->anchorPosition()), selected.selectionEnd());
            ++compared;
        }
    }
    EXPECT_GT(compared, 200);
}

// The context menu offers what applies to the page and does it.
TEST_F(TextEditTest, TheContextMenuFollowsTheSelection)
{
    load("some text");
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    const auto states = [this] {
        std::unique_ptr<QMenu> menu(page->createStandardContextMenu());
        QString text;
        for (QAction *action : menu->actions())
            text += action->isSeparator() ? QString("|") : action->text().remove('&') + (action->isEnabled() ? "+" : "-");
        return text;
    };
    EXPECT_EQ(states(), "Undo-Redo-|Cut-Copy-Paste+Delete-|Select All+");
    page->selectAll();
    EXPECT_EQ(states(), "Undo-Redo-|Cut+Copy+Paste+Delete+|Select All+");
    std::unique_ptr<QMenu> menu(page->createStandardContextMenu());
    menu->actions().at(3)->trigger();  // Cut
    EXPECT_EQ(page->toPlainText(), "");
    EXPECT_EQ(states(), "Undo+Redo-|Cut-Copy-Paste+Delete-|Select All-");
    page->setReadOnly(true);
    EXPECT_EQ(states(), "Copy-|Select All-");
}

// Where a line is cut into pieces (tabs, long runs of characters, characters that combine) the
// page places every column where a layout of the whole line would, and a click at a column's
// place finds that column.
TEST_F(TextEditTest, PiecesPlaceColumnsWhereAWholeLineLayoutWould)
{
    QString wide;
    while (wide.size() < 3 * LineLayouts::pieceMost + 7)
        wide += QStringLiteral("x = sqrt(y) + ") + acute + QStringLiteral(" * 2; ");
    const QStringList lines = {QStringLiteral("a\tbc\t\td"), wide, QStringLiteral("\t") + wide.left(600)};
    load(lines.join('\n'));
    const qreal tabs = 4 * QFontMetricsF(page->font()).averageCharWidth();
    page->setTabStopDistance(tabs);
    qint64 start = 0;
    for (int line = 0; line < lines.size(); ++line) {
        SCOPED_TRACE(line);
        QTextLayout whole(lines.at(line), page->font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTabStopDistance(tabs);
        whole.setTextOption(option);
        whole.beginLayout();
        whole.createLine().setLineWidth(1e9);
        whole.endLayout();
        const QRect origin = page->cursorRect(start);
        for (int column = 0; column <= lines.at(line).size(); ++column) {
            if (!whole.isValidCursorPosition(column))
                continue;
            const QRect cursor = page->cursorRect(start + column);
            EXPECT_NEAR(cursor.left() - origin.left(), whole.lineAt(0).cursorToX(column), 1.5) << column;
            if (cursor.left() >= 0 && cursor.left() < page->viewport()->width() - 2) {
                EXPECT_EQ(page->positionAt(cursor.topLeft() + QPoint(0, 1)), start + column) << column;
            }
        }
        start += lines.at(line).size() + 1;
    }
}

// A line of two million characters: its end, the cursor going back from there character by
// character (past where the laid-out part began), a selection of all of it and its copy cost
// what the part in sight costs, not the line's length; where the page lays out far into the
// line, its characters stand where a layout of that part puts them, and the cursor moves
// without jumps.
TEST_F(TextEditTest, ALongLineIsLaidOutOnlyWhereItIsSeen)
{
    QString line;
    for (int i = 0; line.size() < 2000000; ++i)
        line += QStringLiteral("v%1 = %2; ").arg(i).arg(i % 997);
    load(line);
    const qint64 size = line.size();
    const qint64 before = page->laidOutUnits();
    QTest::keyClick(page.get(), Qt::Key_End);
    EXPECT_EQ(page->cursorPosition(), size);
    const QRect end = page->cursorRect();
    EXPECT_TRUE(page->viewport()->rect().contains(end.center())) << end.left();
    EXPECT_LT(page->laidOutUnits() - before, 20000);

    // The last 200 characters as a layout of them alone places them.
    const QString tail = line.right(200);
    QTextLayout alone(tail, page->font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    alone.setTextOption(option);
    alone.beginLayout();
    alone.createLine().setLineWidth(1e9);
    alone.endLayout();
    const int tailStart = page->cursorRect(size - 200).left();
    for (int column = 0; column <= 200; column += 7)
        EXPECT_NEAR(page->cursorRect(size - 200 + column).left() - tailStart, alone.lineAt(0).cursorToX(column), 1.5)
            << column;
    EXPECT_EQ(page->positionAt(page->cursorRect(size - 50).center() + QPoint(-1, 0)), size - 50);

    // Back by 3,000 characters, one at a time: no step jumps further than a character's width.
    const int widest = QFontMetrics(page->font()).maxWidth();
    for (int step = 0; step < 3000; ++step) {
        const int x = page->cursorRect(page->cursorPosition()).left();
        QTest::keyClick(page.get(), Qt::Key_Left);
        const int moved = x - page->cursorRect(page->cursorPosition()).left();
        ASSERT_TRUE(moved >= 0 && moved <= widest) << step << " moved " << moved;
    }
    EXPECT_EQ(page->cursorPosition(), size - 3000);
    EXPECT_LT(page->laidOutUnits() - before, 60000);

    // Typed at the end; the whole line selected and copied; back to its start.
    QTest::keyClick(page.get(), Qt::Key_End);
    QTest::keyClicks(page.get(), QStringLiteral("!"));
    EXPECT_TRUE(page->toPlainText() == line + "!");
    QTest::keyClick(page.get(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(page->anchorPosition(), size + 1);
    EXPECT_EQ(page->cursorPosition(), 0);
    QTest::keyClick(page.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_LT(page->laidOutUnits() - before, 80000);
    EXPECT_TRUE(QApplication::clipboard()->text() == line + "!");
    QTest::keyClick(page.get(), Qt::Key_End);
    QTest::keyClick(page.get(), Qt::Key_Home);
    EXPECT_EQ(page->cursorRect().left(), page->cursorRect(0).left());
}

// A copy of a selection of any size is offered at once and made in steps while the window serves
// its events; an edit, an undo or the page's closing before it is whole makes it whole first, so
// that what is pasted is what was selected.
TEST_F(TextEditTest, ACopyIsOfferedAtOnceAndMadeWholeBeforeTheTextChanges)
{
    QString text;
    for (int i = 0; text.size() < 3000000; ++i)
        text += QStringLiteral("row %1 = [%2, %3];\n").arg(i).arg(i % 13).arg(i % 7);
    const auto offered = [] { return qobject_cast<const ClipboardText *>(QApplication::clipboard()->mimeData()); };
    const struct
    {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"the window's events", [&offered] {
             while (offered() && !offered()->isComplete())
                 QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
         }},
        {"a typed key", [this] { QTest::keyClicks(page.get(), QStringLiteral("#")); }},
        {"an undo", [this] { QTest::keyClick(page.get(), Qt::Key_Z, Qt::ControlModifier); }},
        {"the page closed", [this] { page.reset(); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        if (!page)
            SetUp();
        load(text);
        QTest::keyClicks(page.get(), QStringLiteral("first "));
        page->setCursorPosition(3);
        page->setCursorPosition(text.size() + 6 - 5, QTextCursor::KeepAnchor);
        const QString selected = page->selectedText();
        QTest::keyClick(page.get(), Qt::Key_C, Qt::ControlModifier);
        ASSERT_NE(offered(), nullptr);
        EXPECT_FALSE(offered()->isComplete());
        change.change();
        EXPECT_TRUE(offered()->isComplete());
        EXPECT_TRUE(QApplication::clipboard()->text() == selected);
    }
}

// A print goes page by page: long lines wrap at the page's width (a line of many pages
// included), and a page range prints only those pages.
TEST_F(TextEditTest, APrintWrapsLinesIntoPagesAndKeepsToItsRange)
{
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    text += QString(20000, QLatin1Char('w'));
    TextStore store;
    TextFileForm form;
    decode_text_file(text.toUtf8(), &store, &form);
    const auto pages = [&store](int from, int to) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setResolution(72);
        print_text(store, QFontDatabase::systemFont(QFontDatabase::FixedFont), 40, &writer, from, to);
        return pdf.data().count("/Type /Page\n");
    };
    const int all = pages(0, 0);
    EXPECT_GT(all, 4);
    EXPECT_EQ(pages(2, 3), 2);
    EXPECT_EQ(pages(all, 0), 1);
}

} // namespace
