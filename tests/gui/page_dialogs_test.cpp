// A page's own dialog runs an event loop of its own, in which the end of a run is served: a run
// that ends in `quit` closes every page while the dialog is open. The page stays until its
// dialog has closed, its code does nothing more with it, and then it goes. The reload question
// of a text page is asked once however many times the page is checked while it is open.
#include "support/user_settings.h"
#include "gui_test_support.h"

#include "console.h"
#include "graph_pages.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"

#include "graph_widget.h"
#include "save_graph_dialog.h"

#include "constants.h"
#include "support/hang_guard.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>

using namespace qrl_test;

namespace {

class PageDialogsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        set_image_size_dialog(nullptr);
        WindowTest::TearDown();
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    MainTabWidget *tabs() const { return window->tabs(); }

    // Starts a run that goes on until the test lets it end (the file "go" appears) and then runs
    // `rest`.
    void startHeldRun(const QString &rest)
    {
        QFile::remove(path("go"));
        type(QStringLiteral("while (!is_file(\"%1\")) {}%2").arg(path("go"), rest));
        ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    }

    // What a person sees while the dialog is open: the run ends, and the window serves its end
    // until `served` holds.
    std::function<void()> endOfRun(std::function<bool()> served)
    {
        return [this, served] {
            write_file(path("go"), "");
            EXPECT_TRUE(wait_for(served));
        };
    }
    bool quitServed() const { return window->isIdle() && tabs()->count() == 1 && !window->isVisible(); }

    // Clicks the tool button of the page's toolbar action `text`.
    static void clickToolbar(QWidget *page, const QString &text)
    {
        auto *bar = page->findChild<QToolBar *>();
        ASSERT_NE(bar, nullptr);
        for (QAction *action : bar->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
                return;
            }
        }
        FAIL() << text.toStdString();
    }

    QWidget *openGraphPage()
    {
        enter("plot(1:5)");
        EXPECT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
        window->activateConsole();
        return tabs()->widget(1);
    }
    QWidget *openTextPage(const QString &name)
    {
        write_file(path(name), "old\n");
        window->edit(path(name));
        window->activateConsole();
        return tabs()->widget(1);
    }
    // The console's Ctrl+Tab: the page after it.
    void nextPage() { key(Qt::Key_Tab, Qt::ControlModifier); }
    void changeOnDisk(const QString &name)
    {
        write_file(path(name), "new\n");
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
};

// Each page dialog, and the run's end served while it is open: every page is closed, the page
// whose dialog was open goes once it has closed (the sanitizers report a page's code running
// on a freed page, or a dialog freed with its page), and what the dialog was for is not done.
TEST_F(PageDialogsTest, AQuitServedUnderAPageDialogLeavesThePageUntilTheDialogCloses)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *()> open;
        // Brings the page forward and opens the dialog; returns when it has closed.
        std::function<void(QWidget *page)> press;
        std::function<void()> check;
    };
    const QString pdf = path("page.pdf");
    auto printToPdf = [pdf](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    const Case cases[] = {
        {"graph page, Print",
         [this] { return openGraphPage(); },
         [&](QWidget *page) {
             nextPage();
             scripted->printerAnswer = printToPdf;
             clickToolbar(page, "Print");
         },
         [&] { EXPECT_FALSE(QFile::exists(pdf)); }},
        {"graph page, Save: the image size",
         [this] { return openGraphPage(); },
         [this](QWidget *page) {
             nextPage();
             // The real dialog, shown while the run ends, then accepted.
             scripted->whileNextBoxIsOpen = nullptr;
             scripted->fileAnswers = {path("graph.png")};
             set_image_size_dialog([this](QWidget *parent, int *width, int *height) {
                 SaveGraphDialog dialog(parent);
                 dialog.setImageWidth(*width);
                 dialog.setImageHeight(*height);
                 dialog.show();
                 endOfRun([this] { return quitServed(); })();
                 dialog.accept();
                 *width = dialog.imageWidth();
                 *height = dialog.imageHeight();
                 return true;
             });
             clickToolbar(page, "Save");
         },
         // No file name is asked, no image written.
         [this] {
             EXPECT_TRUE(scripted->calls.isEmpty());
             EXPECT_FALSE(QFile::exists(path("graph.png")));
             scripted->fileAnswers.clear();
         }},
        {"graph page, Font",
         [this] { return openGraphPage(); },
         [this](QWidget *page) {
             nextPage();
             QFont chosen = window->graphPages()->font();
             chosen.setPointSize(chosen.pointSize() + 7);
             scripted->fontAnswers = {chosen};
             clickToolbar(page, "Font");
         },
         [this] {
             EXPECT_FALSE(qrl_test::user_settings().contains("GraphWidget/font"));
         }},
        {"text page, the window's Print",
         [this] { return openTextPage("t.l"); },
         [&](QWidget *) {
             nextPage();
             scripted->printerAnswer = printToPdf;
             QToolBar *bar = window->findChild<QToolBar *>("ToolBar");
             ASSERT_NE(bar, nullptr);
             QTest::mouseClick(bar->widgetForAction(window->printButton()), Qt::LeftButton);
         },
         [&] { EXPECT_FALSE(QFile::exists(pdf)); }},
        {"text page, the reload question",
         [this] { return openTextPage("r.l"); },
         [this](QWidget *) {
             changeOnDisk("r.l");
             scripted->questionAnswers = {QMessageBox::Yes};
             nextPage();
         },
         [this] { EXPECT_EQ(scripted->calls.size(), 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openWindow();
        QFile::remove(pdf);
        QPointer<QWidget> page = c.open();
        ASSERT_TRUE(page);
        startHeldRun("; quit");
        scripted->calls.clear();
        scripted->whileNextBoxIsOpen = endOfRun([this] { return quitServed(); });
        c.press(page);
        EXPECT_TRUE(quitServed());
        c.check();
        // The page goes once the event loop is back where the dialog was opened from.
        if (page) {
            QSignalSpy destroyed(page.data(), &QObject::destroyed);
            EXPECT_TRUE(destroyed.wait(qrl_test::hang_guard_ms));
        }
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
        scripted->unexpected.clear();
        scripted->whileNextBoxIsOpen = nullptr;
    }
}

// The run ends while the reload question is open: serving its end checks the page again, which
// asks nothing more, and the end of the run is served (its prompt shown) while the question is
// still open.
TEST_F(PageDialogsTest, TheReloadQuestionIsAskedOnceWhenARunEndsUnderIt)
{
    openWindow();
    TextEdit *page = MainTabWidget::textPage(openTextPage("q.l"));
    ASSERT_NE(page, nullptr);
    startHeldRun(QString());
    changeOnDisk("q.l");
    scripted->questionAnswers = {QMessageBox::Yes};
    bool promptWhileOpen = false;
    scripted->whileNextBoxIsOpen = [this, &promptWhileOpen] {
        write_file(path("go"), "");
        promptWhileOpen = wait_for([this] {
            return window->isIdle() && console()->state() == Console::READY_STATE &&
                   console()->document()->lastBlock().text() == console()->prompt();
        });
    };
    nextPage();
    EXPECT_TRUE(promptWhileOpen);
    EXPECT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(page->toPlainText(), "new\n");
}

} // namespace
