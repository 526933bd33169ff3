// The file browser's path line: the keys that confirm a typed path and those that only edit.
#include "file_path_edit.h"

#include "gui_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrl_test;

namespace {

// Runs each key against a new line edit holding the same text, then compares the signals sent and
// the text left. A confirming key sends pathChanged once with the text untrimmed, and leaves the
// line as it was.
TEST(FilePathEditTest, ReturnEnterAndCtrlMConfirmTheWholeTextOtherKeysEdit)
{
    // Qt needs an application object before the first widget is built.
    gui_application();
    struct Case
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool confirms;
        const char *textAfter;  // the line's text after the key, from " /tmp/a b "
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true, " /tmp/a b "},
        {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, true, " /tmp/a b "},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, true, " /tmp/a b "},
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, true, " /tmp/a b "},
        {"Ctrl+Shift+M", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, false, " /tmp/a b "},
        {"M", Qt::Key_M, Qt::NoModifier, false, " /tmp/a b m"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, " /tmp/a b "},
    };
    for (const Case &c : cases) {
        FilePathEdit edit;
        // setText() leaves the cursor at the end, so a plain M gives " /tmp/a b m", after the
        // trailing space.
        edit.setText(" /tmp/a b ");
        QSignalSpy confirmed(&edit, &FilePathEdit::pathChanged);
        QSignalSpy returned(&edit, &QLineEdit::returnPressed);
        QSignalSpy finished(&edit, &QLineEdit::editingFinished);
        QTest::keyClick(&edit, c.key, c.modifiers);
        // Fatal, because the argument read below exists only if the signal was sent.
        ASSERT_EQ(confirmed.count(), c.confirms ? 1 : 0) << c.what;
        if (c.confirms) {
            EXPECT_EQ(confirmed.at(0).at(0).toString(), " /tmp/a b ") << c.what;
        }
        EXPECT_EQ(edit.text(), c.textAfter) << c.what;
        // A plain QLineEdit sends both signals on Return; here they must stay silent, so
        // pathChanged is the only confirmation.
        EXPECT_EQ(returned.count(), 0) << c.what;
        EXPECT_EQ(finished.count(), 0) << c.what;
    }

    // An empty line is confirmed as the empty path.
    FilePathEdit edit;
    QSignalSpy confirmed(&edit, &FilePathEdit::pathChanged);
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toString(), "");
}

} // namespace
