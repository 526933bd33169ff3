// Every place of the window that writes or reads a file the user names, run against the files
// that break a careless writer or reader: a write that fails half-way (the writer's seam, as a
// disk that fills up), a link to a private pipe or device node, a folder, a sparse file over
// 2 GiB, a name of 255 bytes and a name that is not UTF-8. A writer keeps the old file and says
// why whenever it can't write whole; a reader takes regular files only, never blocks and refuses
// a file too large with a message. One row per place: a new writer or reader of the window gets
// its row here.
#include "gui_test_support.h"

#include "console.h"
#include "csv_dialog.h"
#include "history.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "save_graph_dialog.h"
#include "text_edit.h"
#include "text_pages.h"
#include "variable_widget.h"
#include "workspace_dialogs.h"

#include "file_name_codec.h"
#include "file_writer.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qrl_test;

namespace {

enum class Case { HalfWay, LinkToPipe, LinkToNode, Folder, SparseOver2GiB, LongName, Latin1Name, CutSave };

const Case allCases[] = {Case::HalfWay, Case::LinkToPipe, Case::LinkToNode, Case::Folder,
                         Case::SparseOver2GiB, Case::LongName, Case::Latin1Name, Case::CutSave};

const char *caseName(Case c)
{
    switch (c) {
    case Case::HalfWay: return "a write that fails half-way";
    case Case::LinkToPipe: return "a link to a private pipe";
    case Case::LinkToNode: return "a link to a private zero-like node";
    case Case::Folder: return "a folder";
    case Case::SparseOver2GiB: return "a sparse file of 3 GiB";
    case Case::LongName: return "a name of 255 bytes";
    case Case::Latin1Name: return "a Latin-1 name";
    case Case::CutSave: return "a save in place cut off, its whole copy beside it";
    }
    return "";
}

// Old contents that every reader takes (the dock reads them as a table of numbers).
const QByteArray oldContents = "1;2\n3;4\n";
// The whole copy that a save in place keeps beside the file it writes (file_writer.h).
QString whole_copy_of(const QString &path)
{
    return QFile::decodeName(whole_copy_name(QFile::encodeName(path), "Ab3dE9"));
}
const qint64 sparseSize = 3LL << 30;

class FilePlacesTest;

// One place of the window: a writer saves to the path it is given (through the dialogs the
// user would answer), a reader reads the path. `suffix` is the file suffix the place needs.
struct Place
{
    const char *name;
    bool writer;
    const char *suffix;
    // Saves, or reads; a reader returns whether it took the file.
    std::function<bool(FilePlacesTest &, const QString &path)> run;
    // What a successful save wrote starts with this (empty: anything but the old contents).
    QByteArray written;
    // The readers' largest file, named in their message.
    const char *largestText = "";
};

void PrintTo(const Place &place, std::ostream *os)
{
    *os << place.name;
}

class FilePlacesTest : public WindowTest, public ::testing::WithParamInterface<Place>
{
public:
    // The places below drive the window as the test does.
    using WindowTest::console;
    using WindowTest::enter;
    using WindowTest::scripted;
    using WindowTest::window;

    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Names cross as bytes, as in the program (gui/main.cpp).
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        keep_every_file_name();
        openWindow();
    }
    void TearDown() override
    {
        set_file_writer_failure_after(-1, 0);
        set_image_size_dialog(nullptr);
        set_workspace_dialog_runner(nullptr);
        scripted->questionAnswers.assign(8, QMessageBox::No);
        WindowTest::TearDown();
    }

    MainTabWidget *tabs() const { return window->tabs(); }

    // Shows the first graph page, making one when there is none.
    void showGraphPage()
    {
        for (int i = 1; i < tabs()->count(); ++i) {
            if (!MainTabWidget::textPage(tabs()->widget(i))) {
                tabs()->setCurrentIndex(i);
                return;
            }
        }
        window->activateConsole();
        const int count = tabs()->count();
        enter("plot(1:5)");
        ASSERT_TRUE(wait_for([this, count] { return tabs()->count() == count + 1; }));
        tabs()->setCurrentIndex(tabs()->count() - 1);
    }

    void printToPdf(const QString &path)
    {
        scripted->printerAnswer = [path](QPrinter *printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            return true;
        };
        window->print();
    }

    QTemporaryDir dir;
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

mode_t kindAt(const QString &path)
{
    struct stat info;
    return ::stat(native(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// The name of `c`'s file for a place with `suffix`, made in `dir` as the case needs it; false
// (with a reason) when the case can't be made here.
bool makeCaseFile(Case c, const QString &dir, const QString &suffix, QString *path, QString *skip)
{
    const QString base = dir + '/';
    switch (c) {
    case Case::HalfWay:
        *path = base + "old" + suffix;
        write_file(*path, oldContents);
        return true;
    case Case::LinkToPipe:
    case Case::LinkToNode: {
        const QByteArray node = native(base + "node");
        const int made = c == Case::LinkToPipe ? ::mkfifo(node.constData(), 0600)
                                               : ::mknod(node.constData(), S_IFCHR | 0600, makedev(1, 5));
        if (made != 0) {
            *skip = QStringLiteral("can't make the node: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
            return false;
        }
        *path = base + "link" + suffix;
        return ::symlink(node.constData(), native(*path).constData()) == 0;
    }
    case Case::Folder:
        *path = base + "folder" + suffix;
        return QDir().mkdir(*path);
    case Case::SparseOver2GiB: {
        *path = base + "sparse" + suffix;
        const int fd = ::open(native(*path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const bool sized = ::ftruncate(fd, sparseSize) == 0;
        ::close(fd);
        return sized;
    }
    case Case::LongName:
        *path = base + QString(255 - suffix.size(), QLatin1Char('n')) + suffix;
        write_file(*path, oldContents);
        return true;
    case Case::Latin1Name:
        *path = QFile::decodeName(native(base) + "caf\xe9" + native(suffix));
        write_file(*path, oldContents);
        return true;
    case Case::CutSave:
        *path = base + "cut" + suffix;
        write_file(*path, QByteArray(1, in_place_mark) + oldContents.mid(1));
        write_file(whole_copy_of(*path), oldContents);
        return true;
    }
    return false;
}

TEST_P(FilePlacesTest, Cases)
{
    const Place &place = GetParam();
    for (Case c : allCases) {
        SCOPED_TRACE(caseName(c));
        if ((!place.writer && c == Case::HalfWay) || (place.writer && c == Case::CutSave))
            continue; // only writers write; only readers refuse what a save cut off left
        QTemporaryDir caseDir(dir.filePath("case"));
        ASSERT_TRUE(caseDir.isValid());
        QString path, skip;
        if (!makeCaseFile(c, caseDir.path(), place.suffix, &path, &skip)) {
            ASSERT_FALSE(skip.isEmpty()) << "the case file can't be made";
            std::cout << place.name << ", " << caseName(c) << ": skipped, " << skip.toStdString() << std::endl;
            continue;
        }
        const mode_t kindBefore = kindAt(path);
        const bool linkBefore = isLink(path);
        scripted->calls.clear();
        if (c == Case::HalfWay)
            set_file_writer_failure_after(4, ENOSPC);
        const bool took = place.run(*this, path);
        set_file_writer_failure_after(-1, 0);
        const QStringList critical = scripted->criticalTexts();
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join(", ").toStdString();
        scripted->unexpected.clear();

        const QString notAFile = QStringLiteral("Not a file: \"%1\"").arg(path);
        switch (c) {
        case Case::HalfWay:
            // The old file as it was, and the cause said with the name.
            EXPECT_EQ(read_file(path), oldContents);
            ASSERT_EQ(critical.size(), 1);
            EXPECT_TRUE(critical.first().contains(path)) << critical.first().toStdString();
            EXPECT_TRUE(critical.first().contains(QString::fromLocal8Bit(::strerror(ENOSPC))))
                << critical.first().toStdString();
            EXPECT_EQ(QDir(caseDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList{QFileInfo(path).fileName()});
            break;
        case Case::LinkToPipe:
        case Case::LinkToNode:
        case Case::Folder:
            // Never replaced, never read: refused as what it is.
            if (!place.writer) {
                EXPECT_FALSE(took);
            }
            EXPECT_EQ(kindAt(path), kindBefore);
            EXPECT_EQ(isLink(path), linkBefore);
            EXPECT_EQ(critical, QStringList{notAFile});
            break;
        case Case::SparseOver2GiB:
            if (place.writer) {
                // Replaced whole by what was saved.
                EXPECT_TRUE(critical.isEmpty()) << critical.join(", ").toStdString();
                EXPECT_LT(QFileInfo(path).size(), 1 << 20);
                EXPECT_TRUE(read_file(path).startsWith(place.written));
            } else {
                // Refused with its size, never opened empty.
                EXPECT_FALSE(took);
                EXPECT_EQ(QFileInfo(path).size(), sparseSize);
                ASSERT_EQ(critical.size(), 1);
                EXPECT_EQ(critical.first(),
                          QStringLiteral("File \"%1\" is too large: the most that can be read here is %2.")
                              .arg(path, QLatin1String(place.largestText)));
            }
            break;
        case Case::CutSave:
            // Refused with why, where the whole new contents are and how to take them back.
            EXPECT_FALSE(took);
            ASSERT_EQ(critical.size(), 1);
            EXPECT_TRUE(critical.first().contains(path)) << critical.first().toStdString();
            EXPECT_TRUE(critical.first().contains("begins with a zero byte")) << critical.first().toStdString();
            EXPECT_TRUE(critical.first().contains(QStringLiteral("\"%1\": rename it to \"%2\"")
                                                      .arg(whole_copy_of(path), QFileInfo(path).fileName())))
                << critical.first().toStdString();
            break;
        case Case::LongName:
        case Case::Latin1Name:
            EXPECT_TRUE(critical.isEmpty()) << critical.join(", ").toStdString();
            EXPECT_TRUE(took);
            if (place.writer) {
                EXPECT_NE(read_file(path), oldContents);
                EXPECT_TRUE(read_file(path).startsWith(place.written));
                EXPECT_EQ(QDir(caseDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
            }
            break;
        }
        // The next case starts with the console shown and no text page.
        while (tabs()->count() > 1 && MainTabWidget::textPage(tabs()->widget(tabs()->count() - 1))) {
            scripted->questionAnswers = {QMessageBox::No};
            tabs()->closePage(tabs()->count() - 1);
        }
        window->activateConsole();
    }
}

// The editor's page for a new file, saved under the name chosen in the save dialog.
bool editorSave(FilePlacesTest &test, const QString &path)
{
    test.window->newSlot();
    QTest::keyClicks(test.tabs()->currentWidget(), "x = 1");
    test.scripted->fileAnswers = {path};
    return test.tabs()->saveSlot();
}

// The start line of this session, selected.
bool historySave(FilePlacesTest &test, const QString &path)
{
    History *history = test.console()->historyObject();
    test.scripted->fileAnswers = {path};
    history->saveSelectedHistory({history->model()->index(0, 0)});
    return true;
}

bool historySaveAll(FilePlacesTest &test, const QString &path)
{
    test.scripted->fileAnswers = {path};
    return test.console()->historyObject()->saveAllHistory();
}

bool graphImageSave(FilePlacesTest &test, const QString &path)
{
    test.showGraphPage();
    set_image_size_dialog([](QWidget *, int *width, int *height) {
        *width = 64;
        *height = 48;
        return true;
    });
    test.scripted->fileAnswers = {path};
    return test.tabs()->saveSlot();
}

bool printTextPage(FilePlacesTest &test, const QString &path)
{
    test.window->newSlot();
    QTest::keyClicks(test.tabs()->currentWidget(), "printed text");
    test.printToPdf(path);
    return true;
}

bool printGraphPage(FilePlacesTest &test, const QString &path)
{
    test.showGraphPage();
    test.printToPdf(path);
    return true;
}

bool printConsole(FilePlacesTest &test, const QString &path)
{
    test.window->activateConsole();
    test.printToPdf(path);
    return true;
}

bool editorRead(FilePlacesTest &test, const QString &path)
{
    if (!test.window->edit(path))
        return false;
    TextEdit *page = test.window->textPages()->editPage(path);
    EXPECT_NE(page, nullptr);
    return page && page->toPlainText() == QString::fromUtf8(oldContents);
}

bool viewerRead(FilePlacesTest &test, const QString &path)
{
    test.window->view(path);
    TextEdit *page = test.window->textPages()->viewPage(path);
    return page && page->toPlainText() == QString::fromUtf8(oldContents);
}

bool dockLoadFromText(FilePlacesTest &test, const QString &path)
{
    static int loaded = 0;
    const QString name = QStringLiteral("loaded%1").arg(++loaded);
    set_workspace_dialog_runner([name](QDialog *dialog) {
        auto *csv = qobject_cast<CSVDialog *>(dialog);
        csv->setVariableName(name);
        csv->okButton()->click();
        return dialog->result();
    });
    return test.window->workspaceWidget()->loadFromText(path);
}

const Place places[] = {
    {"editor_save", true, ".l", editorSave, "x = 1"},
    {"history_save", true, ".txt", historySave, ""},
    {"history_save_all", true, ".txt", historySaveAll, ""},
    {"graph_image_save", true, ".png", graphImageSave, "\x89PNG"},
    {"print_to_file_text_page", true, ".pdf", printTextPage, "%PDF"},
    {"print_to_file_graph_page", true, ".pdf", printGraphPage, "%PDF"},
    {"print_to_file_console", true, ".pdf", printConsole, "%PDF"},
    {"editor_read", false, ".l", editorRead, "", "256 MiB"},
    {"viewer_read", false, ".l", viewerRead, "", "256 MiB"},
    {"dock_load_from_text", false, ".csv", dockLoadFromText, "", "2.0 GiB"},
};

INSTANTIATE_TEST_SUITE_P(Window, FilePlacesTest, ::testing::ValuesIn(places),
                         [](const ::testing::TestParamInfo<Place> &info) { return std::string(info.param.name); });

} // namespace
