// The editor page against the toolkit's own text editor (a QTextEdit of plain text without
// wrapping): generated sequences of keys, typed text and mouse actions, from every kind of start
// (an empty page, one line, a text past 8 KiB, one past a block, a page undone to empty), the
// two compared after every step: the text, the cursor and the selection. The differences the
// page keeps are listed below with their reasons; any other fails, with the sequence that led
// to it.
#include "gui_test_support.h"
#include "text_edit.h"
#include "text_file.h"
#include "text_store.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <vector>

namespace {

// One step of a sequence, given to both editors alike.
struct Step
{
    enum Kind { Key, Type, Click, ShiftClick, DoubleClick, TripleClick, Drag, ClickPastLineEnd };
    Kind kind = Key;
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    qint64 position = 0;  // of the mouse, in the text (where the editor shows that place)
    qint64 to = 0;        // where a drag ends

    std::string describe() const
    {
        std::ostringstream out;
        switch (kind) {
        case Key:
            out << "key " << QKeySequence(key | int(modifiers)).toString().toStdString();
            break;
        case Type: {
            out << "type";
            for (const QChar c : text)
                out << " U+" << std::hex << c.unicode() << std::dec;
            break;
        }
        case Click: out << "click at " << position; break;
        case ShiftClick: out << "shift click at " << position; break;
        case DoubleClick: out << "double click at " << position << ", held to " << to; break;
        case TripleClick: out << "triple click at " << position << ", held to " << to; break;
        case Drag: out << "drag from " << position << " to " << to; break;
        case ClickPastLineEnd: out << "click past the end of the line of " << position; break;
        }
        return out.str();
    }
};

// Text typed in many scripts: Latin, digits and punctuation, Greek, Cyrillic, CJK and kana,
// Hangul, Devanagari and Thai (combining marks), emoji (pairs, a modifier, a joined family),
// Arabic and Hebrew, and the format characters: the zero-width non-joiner, joiner and space, the
// direction marks and override, the soft hyphen, the word joiner, the Arabic letter mark.
const QStringList &typed_texts()
{
    static const QStringList texts = {
        QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("Q"), QStringLiteral(" "), QStringLiteral("7"),
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral(";"), QStringLiteral("="), QStringLiteral("."),
        QStringLiteral("_"), QStringLiteral("'"), QStringLiteral("\t"), QString::fromUtf8("\xce\xb1"),
        QString::fromUtf8("\xd0\xb6"), QString::fromUtf8("\xe6\xbc\xa2"), QString::fromUtf8("\xe3\x81\x8b"),
        QString::fromUtf8("\xed\x95\x9c"), QString::fromUtf8("\xe0\xa4\xa8"), QString::fromUtf8("\xe0\xa5\x8d"),
        QString::fromUtf8("\xe0\xb8\xa0"), QString::fromUtf8("\xe0\xb8\xb4"), QString::fromUtf8("\xf0\x9f\x98\x80"),
        QString::fromUtf8("\xf0\x9f\x91\x8d"), QString::fromUtf8("\xf0\x9f\x8f\xbd"), QString::fromUtf8("\xcc\x81"),
        QString::fromUtf8("\xd8\xb3"), QString::fromUtf8("\xd7\xa9"), QString(QChar(0x200C)), QString(QChar(0x200D)),
        QString(QChar(0x200B)), QString(QChar(0x200E)), QString(QChar(0x200F)), QString(QChar(0x202E)),
        QString(QChar(0x00AD)), QString(QChar(0x2060)), QString(QChar(0x061C)), QString(QChar(0x00A0)),
    };
    return texts;
}

// Whether `line` is laid out right to left anywhere: a right-to-left letter or a direction mark,
// override or embedding that makes part of it so.
bool right_to_left(const QString &line)
{
    for (const QChar c : line) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// `text` in ASCII, every other code unit as \u and its number, for the report of a difference.
std::string escaped(const QString &text)
{
    std::ostringstream out;
    for (const QChar c : text.left(300)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out << char(c.unicode());
        else
            out << "\\u" << std::hex << c.unicode() << std::dec;
    }
    if (text.size() > 300)
        out << "...";
    return out.str();
}

class TextEditDifferential : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qrl_test::gui_application();
        // A triple click is a press right after a double click, within the same step: the
        // events worked off after each step end the time for it in both editors alike.
        doubleClickInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(0);
        const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        page = std::make_unique<TextEdit>();
        reference = std::make_unique<QTextEdit>();
        reference->setLineWrapMode(QTextEdit::NoWrap);
        reference->setAcceptRichText(false);
        for (QWidget *widget : {static_cast<QWidget *>(page.get()), static_cast<QWidget *>(reference.get())}) {
            widget->setFont(font);
            widget->resize(420, 260);
            widget->show();
        }
        const qreal tabs = 4 * QFontMetricsF(font).averageCharWidth();
        page->setTabStopDistance(tabs);
        reference->setTabStopDistance(tabs);
    }

    void TearDown() override { QApplication::setDoubleClickInterval(doubleClickInterval); }

    QString pageText() const { return page->toPlainText(); }
    QString referenceText() const
    {
        return reference->document()->toRawText().replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    }
    qint64 referenceCursor() const { return reference->textCursor().position(); }
    qint64 referenceAnchor() const { return reference->textCursor().anchor(); }
    QRect referenceRect(qint64 position) const
    {
        QTextCursor cursor(reference->document());
        cursor.setPosition(int(position));
        return reference->cursorRect(cursor);
    }

    // The reference laid out whole: its document is laid out in steps as events are worked off,
    // and its Page Up and Page Down go by the lines laid out so far.
    void layOutReference()
    {
        QTextDocument *document = reference->document();
        document->documentLayout()->blockBoundingRect(document->lastBlock());
    }

    void load(const QString &text)
    {
        TextStore store;
        TextFileForm form;
        decode_text_file(text.toUtf8(), &store, &form);
        page->setFileText(store, form);
        reference->setPlainText(text);
        page->setCursorPosition(0);
        QTextCursor cursor = reference->textCursor();
        cursor.setPosition(0);
        reference->setTextCursor(cursor);
        layOutReference();
        QApplication::clipboard()->clear();
    }

    // The same action in both editors.
    void take(const Step &step)
    {
        takeIn(page.get(), page->viewport(), page->cursorRect(step.position), page->cursorRect(step.to), step);
        takeIn(reference.get(), reference->viewport(), referenceRect(step.position), referenceRect(step.to), step);
    }

    // A mouse event of the left button, as the system sends it.
    static void mouse(QWidget *viewport, QEvent::Type type, QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, viewport->mapToGlobal(point), button, held, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    // The button pressed and moved to `end` in three steps, and released there.
    static void dragTo(QWidget *viewport, QPoint from, QPoint end)
    {
        for (int i = 1; i <= 3; ++i)
            mouse(viewport, QEvent::MouseMove, from + (end - from) * i / 3);
        mouse(viewport, QEvent::MouseButtonRelease, end);
    }

    static void takeIn(QWidget *widget, QWidget *viewport, QRect at, QRect to, const Step &step)
    {
        // A click lands on the place's left edge, within the character after it.
        const QPoint point(at.left() + 1, at.center().y());
        const QPoint end(to.left() + 1, to.center().y());
        switch (step.kind) {
        case Step::Key:
            QTest::keyClick(widget, Qt::Key(step.key), step.modifiers);
            break;
        case Step::Type:
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(0), step.text, step.modifiers);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(0), step.text, step.modifiers);
            break;
        case Step::Click:
        case Step::ShiftClick:
            mouse(viewport, QEvent::MouseButtonPress, point, step.kind == Step::ShiftClick ? Qt::ShiftModifier : Qt::NoModifier);
            mouse(viewport, QEvent::MouseButtonRelease, point, step.kind == Step::ShiftClick ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        case Step::DoubleClick:
        case Step::TripleClick:
            mouse(viewport, QEvent::MouseButtonPress, point);
            mouse(viewport, QEvent::MouseButtonRelease, point);
            mouse(viewport, QEvent::MouseButtonDblClick, point);
            if (step.kind == Step::TripleClick) {
                mouse(viewport, QEvent::MouseButtonRelease, point);
                mouse(viewport, QEvent::MouseButtonPress, point);
            }
            // With the button held, the selection grows by words or lines to where it goes.
            dragTo(viewport, point, end);
            break;
        case Step::Drag:
            mouse(viewport, QEvent::MouseButtonPress, point);
            dragTo(viewport, point, end);
            break;
        case Step::ClickPastLineEnd: {
            const QPoint past(viewport->width() - 3, at.center().y());
            mouse(viewport, QEvent::MouseButtonPress, past);
            mouse(viewport, QEvent::MouseButtonRelease, past);
            break;
        }
        }
    }

    // Whether `position` is in sight in both editors, far enough from their edges for a click.
    bool inSight(qint64 position) const
    {
        for (const QRect &rect : {page->cursorRect(position), referenceRect(position)}) {
            if (rect.left() < 2 || rect.left() > 380 || rect.top() < 2 || rect.bottom() > 210)
                return false;
        }
        return true;
    }
    // The end of the line of `position` is in sight in both, with room after it.
    bool lineEndInSight(qint64 position) const
    {
        const qint64 end = page->text().lineEnd(page->text().lineOf(position));
        return inSight(end) && page->cursorRect(end).left() < 340 && referenceRect(end).left() < 340;
    }

    // A place in the lines the page shows.
    qint64 placeInSight(std::mt19937 &random) const
    {
        const TextStore &text = page->text();
        const qint64 first = page->verticalScrollBar()->value();
        const qint64 line = std::min(text.lineCount() - 1, first + qint64(random() % 12));
        return text.lineStart(line) + qint64(random() % quint64(text.lineLength(line) + 1));
    }

    Step generate(std::mt19937 &random) const
    {
        static const int moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home,
                                    Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown};
        static const int edits[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab};
        Step step;
        const unsigned what = random() % 100;
        if (what < 30) {
            step.kind = Step::Key;
            step.key = moves[random() % std::size(moves)];
            const unsigned held = random() % 6;
            step.modifiers = held == 0 ? Qt::ShiftModifier
                             : held == 1 ? Qt::ControlModifier
                             : held == 2 ? Qt::ControlModifier | Qt::ShiftModifier
                                         : Qt::NoModifier;
        } else if (what < 45) {
            step.kind = Step::Key;
            step.key = edits[random() % std::size(edits)];
            if (random() % 5 == 0 && step.key != Qt::Key_Tab)
                step.modifiers = Qt::ControlModifier;
        } else if (what < 70) {
            step.kind = Step::Type;
            step.text = typed_texts().at(int(random() % unsigned(typed_texts().size())));
        } else if (what < 80) {
            // Undo, redo, select all, cut, copy, paste.
            static const std::pair<int, Qt::KeyboardModifiers> commands[] = {
                {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier},
                {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Y, Qt::ControlModifier},
                {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier},
                {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
                {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier}};
            const auto &command = commands[random() % std::size(commands)];
            step.kind = Step::Key;
            step.key = command.first;
            step.modifiers = command.second;
        } else {
            static const Step::Kind mice[] = {Step::Click, Step::Click, Step::ShiftClick, Step::DoubleClick,
                                              Step::TripleClick, Step::Drag, Step::ClickPastLineEnd};
            step.kind = mice[random() % std::size(mice)];
            step.position = placeInSight(random);
            step.to = placeInSight(random);
        }
        return step;
    }

    // Whether a mouse step can be taken as it is: its places in sight in both, and a press not
    // within a selection (which would start dragging the selection away).
    bool takeable(const Step &step) const
    {
        if (step.kind == Step::Key || step.kind == Step::Type)
            return true;
        if (!inSight(step.position) || !inSight(step.to))
            return false;
        if (step.kind == Step::ClickPastLineEnd && !lineEndInSight(step.position))
            return false;
        const qint64 from = std::min(page->cursorPosition(), page->anchorPosition());
        const qint64 to = std::max(page->cursorPosition(), page->anchorPosition());
        return step.kind == Step::ShiftClick || !(page->hasSelection() && step.position >= from && step.position < to);
    }

    // The lines the step touched, as the page holds them now and held them before.
    QString linesAround(qint64 position) const
    {
        const TextStore &text = page->text();
        return text.lineText(text.lineOf(std::min(position, text.size())));
    }

    std::unique_ptr<TextEdit> page;
    std::unique_ptr<QTextEdit> reference;
    int doubleClickInterval = 0;
};

TEST_F(TextEditDifferential, ThePageEditsAsTheToolkitsEditorFromEveryStart)
{
    QString pastKiB;  // 9,000 bytes of UTF-8 in fewer code units: lines in several scripts
    for (int line = 0; pastKiB.toUtf8().size() <= 9000; ++line)
        pastKiB += QString::fromUtf8("\xd1\x81\xd1\x82\xd1\x80\xd0\xbe\xd0\xba\xd0\xb0 %1 = \xce\xb1\xce\xb2(%2);\n")
                       .arg(line)
                       .arg(line % 7);
    QString pastBlock;  // past 8,192 code units, with a line of 600 among them
    for (int line = 0; pastBlock.size() <= TextStore::blockUnits + 500; ++line)
        pastBlock += line == 40 ? QString(600, QLatin1Char('w')) + "\n"
                                : QStringLiteral("value_%1 = sqrt(%2) + x.y;\n").arg(line).arg(line % 13);
    const struct
    {
        const char *name;
        QString text;
        bool undoneToEmpty;
    } starts[] = {
        {"empty", QString(), false},
        {"one line", QStringLiteral("The quick brown fox = jumps(over); the lazy dog."), false},
        {"past 8 KiB", pastKiB, false},
        {"past a block", pastBlock, false},
        {"undone to empty", QString(), true},
    };
    const int sequences = 12;
    const int steps = 60;
    int compared = 0;
    std::map<std::string, int> keptFor;
    for (const auto &start : starts) {
        for (int sequence = 0; sequence < sequences; ++sequence) {
            const unsigned seed = unsigned(78000 + 100 * (&start - starts) + sequence);
            std::mt19937 random(seed);
            load(start.text);
            std::vector<Step> taken;
            bool doubleClicked = false;
            bool tripleClicked = false;
            if (start.undoneToEmpty) {
                // Text pasted and typed, all of it taken back.
                QApplication::clipboard()->setText(pastBlock.left(9000));
                for (QWidget *widget : {static_cast<QWidget *>(page.get()), static_cast<QWidget *>(reference.get())}) {
                    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
                    QTest::keyClicks(widget, QStringLiteral("ab"));
                    QTest::keyClick(widget, Qt::Key_Return);
                    for (int i = 0; i < 6; ++i)
                        QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier);
                }
                ASSERT_TRUE(pageText().isEmpty() && referenceText().isEmpty());
            }
            QString textBefore;
            const auto failure = [&](const std::string &what) {
                std::ostringstream out;
                out << start.name << ", seed " << seed << ": " << what << "\n  page:      " << escaped(pageText())
                    << "\n  reference: " << escaped(referenceText()) << "\n  before:    " << escaped(textBefore)
                    << "\nafter";
                for (const Step &step : taken)
                    out << "\n  " << step.describe();
                return out.str();
            };
            for (int index = 0; index < steps; ++index) {
                Step step = generate(random);
                if (!takeable(step))
                    continue;
                const QString lineBefore = linesAround(page->cursorPosition()) + linesAround(page->anchorPosition())
                                           + (step.kind == Step::Key || step.kind == Step::Type ? QString()
                                                                                                : linesAround(step.position));
                const qint64 lineBeforeIndex = page->text().lineOf(page->cursorPosition());
                textBefore = pageText();
                const bool sameHeight = page->viewport()->height() == reference->viewport()->height();
                const qint64 lastLine = page->text().lineCount() - 1;
                // QRL_DIFFERENTIAL_TRACE=<seed> follows one sequence step by step.
                if (qEnvironmentVariableIsSet("QRL_DIFFERENTIAL_TRACE") && seed == qgetenv("QRL_DIFFERENTIAL_TRACE").toUInt())
                    std::cerr << step.describe() << ": page " << page->cursorPosition() << "/" << page->anchorPosition()
                              << " line " << page->cursorLine() << ", reference " << referenceCursor() << "/" << referenceAnchor()
                              << " block " << reference->textCursor().blockNumber() << " size " << pageText().size()
                              << " viewports " << page->viewport()->height() << " " << reference->viewport()->height() << "\n";
                take(step);
                QApplication::processEvents();
                layOutReference();
                taken.push_back(step);
                // Whether the toolkit's editor may still extend by words or lines from an
                // earlier double or triple click (see below).
                const bool unitRemembered =
                    step.kind == Step::ShiftClick || step.kind == Step::Drag
                        ? doubleClicked || tripleClicked
                        : step.kind == Step::DoubleClick && tripleClicked;
                doubleClicked = doubleClicked || step.kind == Step::DoubleClick;
                tripleClicked = tripleClicked || step.kind == Step::TripleClick;
                ++compared;
                const bool undoOrRedo = step.kind == Step::Key
                                        && (step.key == Qt::Key_Z || step.key == Qt::Key_Y)
                                        && (step.modifiers & Qt::ControlModifier);
                if (undoOrRedo && pageText() != referenceText()) {
                    // Kept: finer undo steps. The page makes a step of what the toolkit's editor
                    // merges into one (typing over a selection, a line break typed among
                    // characters) and the other way round; the same key again on the editor
                    // with the finer steps reaches the other's text.
                    const bool back = step.key == Qt::Key_Z && !(step.modifiers & Qt::ShiftModifier);
                    const auto again = [&](QWidget *widget) {
                        QTest::keyClick(widget, Qt::Key_Z,
                                        back ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
                    };
                    int more = 0;
                    for (; more < 20 && pageText() != referenceText()
                           && (back ? page->pageText().canUndo() : page->pageText().canRedo());
                         ++more)
                        again(page.get());
                    if (pageText() != referenceText()) {
                        // Not the page's steps then: it goes back to where the key took it, and
                        // the toolkit's editor takes more.
                        for (; more > 0; --more)
                            QTest::keyClick(page.get(), Qt::Key_Z,
                                            back ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
                    }
                    for (int more = 0; more < 20 && pageText() != referenceText()
                                       && (back ? reference->document()->isUndoAvailable()
                                                : reference->document()->isRedoAvailable());
                         ++more)
                        again(reference.get());
                    ++keptFor["finer undo steps"];
                }
                ASSERT_TRUE(pageText() == referenceText())
                    << failure("the text differs: " + std::to_string(pageText().size()) + " units against "
                               + std::to_string(referenceText().size()));
                if (page->cursorPosition() == referenceCursor() && page->anchorPosition() == referenceAnchor())
                    continue;
                const bool vertical = step.kind == Step::Key && (step.key == Qt::Key_Up || step.key == Qt::Key_Down);
                const bool pageKey = step.kind == Step::Key && (step.key == Qt::Key_PageUp || step.key == Qt::Key_PageDown);
                const QString lineAfter = linesAround(page->cursorPosition()) + linesAround(referenceCursor());
                // The differences kept, each with its reason; any other fails.
                const bool moves = (step.kind == Step::Key && !undoOrRedo
                                    && (step.key == Qt::Key_Left || step.key == Qt::Key_Right || vertical || pageKey
                                        || step.key == Qt::Key_Home || step.key == Qt::Key_End))
                                   || (step.kind != Step::Key && step.kind != Step::Type);
                const std::pair<bool, const char *> reasons[] = {
                    // The page lays out every line left to right and moves through it in the order
                    // of its characters; the toolkit's editor lays out right-to-left text right to
                    // left and moves on the screen, so cursor keys and the mouse reach other
                    // places in such a line.
                    {moves && right_to_left(lineBefore + lineAfter), "right-to-left layout"},
                    // Shift+Up on the first line and Shift+Down on the last keep the cursor where
                    // it stands, as Up and Down do; the toolkit's editor selects to the text's
                    // start or end.
                    {vertical && (step.modifiers & Qt::ShiftModifier)
                         && ((step.key == Qt::Key_Up && lineBeforeIndex == 0)
                             || (step.key == Qt::Key_Down && lineBeforeIndex == lastLine)),
                     "Shift+Up on the first line, Shift+Down on the last"},
                    // An undo or a redo gives back the selection that stood before the step (or
                    // the cursor after it); the toolkit's editor puts the cursor at the end of the
                    // text the step changed last.
                    {undoOrRedo, "the cursor after an undo or a redo"},
                    // Page Up and Page Down move by the viewport's height, and the page's viewport
                    // loses the height of a horizontal scroll bar only once a line wider than the
                    // view has been shown (the page measures the lines it shows), the toolkit's
                    // editor's as soon as the text holds one.
                    {pageKey && !sameHeight, "Page Up and Down with a scroll bar on one side only"},
                    // The page extends a selection by words or lines only while the button of the
                    // double or triple click that began it is held; the toolkit's editor goes on
                    // doing so with later Shift+clicks and drags from a double or triple click
                    // made before (from the last triple click, which it keeps, before a double
                    // click).
                    {unitRemembered, "words or lines remembered from an earlier click"},
                };
                const auto reason = std::find_if(std::begin(reasons), std::end(reasons),
                                                 [](const auto &kept) { return kept.first; });
                const bool keep = reason != std::end(reasons);
                if (keep)
                    ++keptFor[reason->second];
                ASSERT_TRUE(keep) << failure("the cursor is at " + std::to_string(page->cursorPosition()) + " (anchor "
                                             + std::to_string(page->anchorPosition()) + ") against "
                                             + std::to_string(referenceCursor()) + " (anchor "
                                             + std::to_string(referenceAnchor()) + ")");
                // The reference goes where the page went, and the sequence goes on from there.
                QTextCursor cursor = reference->textCursor();
                cursor.setPosition(int(page->anchorPosition()));
                cursor.setPosition(int(page->cursorPosition()), QTextCursor::KeepAnchor);
                reference->setTextCursor(cursor);
            }
        }
    }
    EXPECT_GT(compared, 3000);
    std::cerr << compared << " steps compared; differences kept:";
    for (const auto &[reason, count] : keptFor)
        std::cerr << " " << reason << " " << count << ";";
    std::cerr << "\n";
}

} // namespace
