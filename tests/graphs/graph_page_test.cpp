// The graph page offscreen: its toolbar and the actions that follow the graph's capabilities,
// the grid switch, title and label dialogs, the font, saving images (sizes, names, extensions,
// failures that keep the old file) and printing to PDF; the page handing its graph back.
#include "graph_painter_widget.h"
#include "graph_widget.h"
#include "save_graph_dialog.h"
#include "scripted_dialogs.h"

#include "bar_graph.h"
#include "graph.h"
#include "pie_graph.h"
#include "plot_graph.h"
#include "support/application.h"
#include "support/hang_guard.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A widget's font is the chosen one resolved against the application's; compare what was chosen.
bool same_font(const QFont &a, const QFont &b)
{
    // Only family and point size count; a difference in weight or slant would pass unnoticed.
    return a.family() == b.family() && a.pointSize() == b.pointSize();
}

// The values go in first and the shape is set after them: by default one row, so four values
// become 1 x 4. The column count is a whole-number division, so `rows` must not be 0 and has to
// divide the number of values.
Vector doubles(const std::vector<double> &values, unsigned rows = 1)
{
    Vector v(DOUBLE_TYPE);
    for (double value : values)
        v.appendDouble(value);
    v.setSize(rows, unsigned(values.size()) / rows);
    return v;
}

// A plot of one series through (0,1), (1,3), (2,2) and (3,4). The caller owns the result until
// setGraph gives it to a page, which deletes it with itself unless takeGraph hands it back.
PlotGraph *make_plot(bool grid = false)
{
    auto *graph = new PlotGraph;
    auto *series = new PlotSeriesData;
    series->setXData(doubles({0, 1, 2, 3}));
    series->setYData(doubles({1, 3, 2, 4}));
    graph->addSeries(series);
    graph->setGrid(grid);
    return graph;
}

// The application is shared by the whole suite, while the script and the folder are members and so
// start fresh for each test.
class GraphPage : public ::testing::Test
{
protected:
    // No widget can be made before there is an application, so it is ensured ahead of the first
    // test.
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QApplication>("graph_page_tests");
    }

    // Runs even when an ASSERT ended the test early, and while the script still exists: a dialog
    // call the script noted as unexpected fails the test with its text.
    void TearDown() override { EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("; ").toStdString(); }

    // The page's toolbar action with this text.
    static QAction *action(GraphWidget &page, const QString &text)
    {
        // The text must match exactly. A miss records a failure and returns null, while the
        // callers use the result straight away.
        for (QAction *a : page.findChild<QToolBar *>()->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // Tests queue the answers here (texts, fonts, sizes, files), one taken per dialog; `calls` and
    // `criticals` collect what was asked and shown, and are cleared between cases where a check
    // needs only the latest.
    ScriptedGraphDialogs script;
    // Deleted with all its files when the test ends, so names can be reused from test to test.
    QTemporaryDir dir;
};

TEST_F(GraphPage, ToolbarAndActionsFollowTheGraphsCapabilities)
{
    GraphWidget page;
    QStringList texts;
    // Separators are actions too; writing them as "|" lets one string check the order and the
    // grouping together.
    for (QAction *a : page.findChild<QToolBar *>()->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(texts.join(","), "Save,Print,|,Show Grid,Title,|,Y label,X label,|,Font");
    EXPECT_EQ(action(page, "Save")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(action(page, "Print")->shortcut(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(action(page, "Title")->toolTip(), "Title");
    EXPECT_TRUE(action(page, "Show Grid")->isCheckable());

    // `grid`, `x` and `y` say whether the action is enabled, `gridChecked` whether the switch is
    // on once the graph is set.
    struct Case { Graph *graph; bool grid, gridChecked, x, y; };
    // Made with new because each graph goes to a page that deletes it.
    auto *pie = new PieGraph;
    auto *bar = new BarGraph;
    bar->setGrid(true);
    const Case cases[] = {
        {pie, false, false, false, false},
        {bar, true, true, true, true},
        {make_plot(false), true, false, true, true},
        {make_plot(true), true, true, true, true},
    };
    // The page dies at the end of each round and takes its graph along, so a case's pointer must
    // not be used after its round.
    for (const Case &c : cases) {
        GraphWidget one;
        one.setGraph(c.graph);
        EXPECT_EQ(one.getGraph(), c.graph);
        EXPECT_EQ(action(one, "Show Grid")->isEnabled(), c.grid);
        // The checked state matters only where the switch can be used; the pie's `gridChecked` is
        // never compared.
        if (c.grid) {
            EXPECT_EQ(action(one, "Show Grid")->isChecked(), c.gridChecked);
        }
        EXPECT_EQ(action(one, "X label")->isEnabled(), c.x);
        EXPECT_EQ(action(one, "Y label")->isEnabled(), c.y);
        for (const char *always : {"Save", "Print", "Title", "Font"})
            EXPECT_TRUE(action(one, always)->isEnabled()) << always;
    }
    // Each page deleted its graph with itself.
    EXPECT_FALSE(hasGraphs());
}

TEST_F(GraphPage, GridTitleAndLabelsChangeTheGraphAndRedrawAtOnce)
{
    GraphWidget page;
    PlotGraph *graph = make_plot();
    page.setGraph(graph);
    // The size stays fixed from here on, so two grabs differ only through what is drawn in them.
    page.resize(500, 400);
    const QImage before = page.graphPainter()->grab().toImage();

    action(page, "Show Grid")->trigger();
    EXPECT_TRUE(graph->grid());
    const QImage gridded = page.graphPainter()->grab().toImage();
    EXPECT_NE(before, gridded);
    // The graph is changed behind the page's back, so the action is still checked from the trigger
    // until updateGridAction reads the graph again.
    graph->setGrid(false);
    page.updateGridAction();
    EXPECT_FALSE(action(page, "Show Grid")->isChecked());

    // `call` is the expected log entry up to the text the dialog opens with: nothing follows it
    // the first time, "First" the second.
    struct Case { const char *action; const char *call; };
    const Case cases[] = {
        {"Title", "text Graph title|Title:|"},
        {"X label", "text X label|X label:|"},
        {"Y label", "text Y label|Y label:|"},
    };
    // The indices follow the order of `cases`; a case that moves has to move here as well.
    auto value = [&](int i) {
        return i == 0 ? graph->title() : i == 1 ? graph->xLabel() : graph->yLabel();
    };
    for (int i = 0; i < 3; ++i) {
        script.calls.clear();
        // One answer for each trigger below: a text, a null string for Cancel, and an empty but
        // non-null string for OK on an empty field. The test depends on null and empty being told
        // apart.
        script.texts = {QStringLiteral("First"), QString(), QStringLiteral("")};
        action(page, cases[i].action)->trigger();
        EXPECT_EQ(value(i), "First");
        // value() gives an empty string when the list is too short, so a dialog that never opened
        // is a failed check and not a crash.
        EXPECT_EQ(script.calls.value(0), QString(cases[i].call));
        // Kept from before the cancelled round, so the last check shows that clearing the text
        // redraws the picture too.
        const QImage titled = page.graphPainter()->grab().toImage();
        action(page, cases[i].action)->trigger(); // cancelled
        EXPECT_EQ(value(i), "First");
        EXPECT_EQ(script.calls.value(1), QString(cases[i].call) + "First");
        action(page, cases[i].action)->trigger(); // an empty text is accepted
        EXPECT_EQ(value(i), "");
        EXPECT_NE(page.graphPainter()->grab().toImage(), titled);
    }
    EXPECT_EQ(page.graphTitle(), "");
}

TEST_F(GraphPage, AChosenFontIsSetAndAnnounced)
{
    GraphWidget page;
    page.setGraph(make_plot());
    // The spy has to exist before the action is triggered, as it records only later signals.
    QSignalSpy changed(&page, &GraphWidget::fontChanged);
    QFont chosen("DejaVu Serif", 15);
    // The second font, made from a null family name, is the script's Cancel.
    script.fonts = {chosen, QFont(QString())};
    action(page, "Font")->trigger();
    EXPECT_TRUE(same_font(page.graphPainter()->font(), chosen));
    // ASSERT, since the next check reads the first signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(same_font(changed.at(0).at(0).value<QFont>(), chosen));
    action(page, "Font")->trigger(); // cancelled
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(same_font(page.graphPainter()->font(), chosen));

    // The window applies a font to every page; that announces nothing.
    QFont other("DejaVu Sans", 7);
    page.setGraphFont(other);
    EXPECT_TRUE(same_font(page.graphPainter()->font(), other));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(GraphPage, SavingAnImageChecksTheNameAndWritesTheGraphAtTheChosenSize)
{
    GraphWidget page;
    PlotGraph *graph = make_plot(true);
    graph->setTitle("Saved");
    page.setGraph(graph);
    page.resize(420, 330);
    page.graphPainter()->setFont(QFont("DejaVu Sans", 8));
    // The size dialog is expected to open with the painter's contents area, which is not the 420 x
    // 330 of the whole page.
    const QRect area = page.graphPainter()->contentsRect();

    // Cancelling the size asks no name; cancelling the name shows no message.
    script.sizes = {{false, 0, 0}, {true, 10, 10}};
    // One answer is enough for two saves: the first ends at the size dialog and never gets to the
    // name.
    script.files = {QString()};
    page.saveGraph();
    page.saveGraph();
    EXPECT_EQ(script.calls, QStringList({QStringLiteral("size %1x%2").arg(area.width()).arg(area.height()),
                                         QStringLiteral("size %1x%2").arg(area.width()).arg(area.height()),
                                         "save Save image||"}));
    EXPECT_TRUE(script.criticals.isEmpty());

    const QString allowed = "Allowed \".jpg\", \".jpeg\", \".bmp\" or \".png\" file extensions.";
    struct Refused { QString name; QString message; };
    // The extension runs from the dot to the end of the path, slash included, so "in.dir/file" is
    // refused for ".dir/file". The message repeats it in the case it was typed.
    const Refused refused[] = {
        {dir.filePath("noext"), "Empty file extension. " + allowed},
        {dir.filePath("name."), "Empty file extension. " + allowed},
        {dir.filePath("a.gif"), "\".gif\" is not allowed file extension. " + allowed},
        {dir.filePath("a.GIF"), "\".GIF\" is not allowed file extension. " + allowed},
        {dir.filePath("in.dir/file"), "\".dir/file\" is not allowed file extension. " + allowed},
    };
    for (const Refused &r : refused) {
        // Cleared for each case, so that one refusal can't stand in for the next.
        script.criticals.clear();
        script.calls.clear();
        script.sizes = {{true, 50, 40}};
        script.files = {r.name};
        page.saveGraph();
        EXPECT_EQ(script.criticals, QStringList(r.message)) << r.name.toStdString();
        // The message is the last call: after a refusal the name is not asked again.
        EXPECT_EQ(script.calls.last(), "critical Quadrel");
        EXPECT_FALSE(QFile::exists(r.name));
    }

    // Accepted in any case and written under the name as typed, drawn afresh at the chosen size
    // on white: exactly the graph painted into an image of that size in the page's font.
    QImage expected(640, 480, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before `expected` is compared.
        QPainter painter(&expected);
        // A QImage made from a size and a format starts with undefined pixels, so it must be
        // filled before anything is drawn.
        painter.fillRect(expected.rect(), Qt::white);
        painter.setFont(page.graphPainter()->font());
        graph->paint(&painter, expected.rect());
    }
    for (const char *name : {"shot.PNG", "shot.BMP", "shot.JpG"}) {
        script.criticals.clear();
        script.sizes = {{true, 640, 480}};
        script.files = {dir.filePath(name)};
        page.saveGraph();
        EXPECT_TRUE(script.criticals.isEmpty()) << name;
        QImage written(dir.filePath(name));
        ASSERT_FALSE(written.isNull()) << name;
        EXPECT_EQ(written.size(), QSize(640, 480));
        EXPECT_EQ(written.pixel(2, 2), QColor(Qt::white).rgb());
        // JPEG loses detail, so only the lossless formats are compared pixel by pixel. The
        // conversion is needed because a file may load in another pixel format than the expected
        // image.
        if (QByteArray(name).endsWith("PNG") || QByteArray(name).endsWith("BMP")) {
            EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), expected) << name;
        }
    }
    EXPECT_EQ(QImageReader(dir.filePath("shot.JpG")).format(), "jpeg");

    // A size of 0 is a null image: the save fails with its message and the old file stays.
    const QByteArray old = [&] {
        // The file closes when the lambda returns, so the save below doesn't meet an open handle.
        QFile f(dir.filePath("shot.PNG"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    script.criticals.clear();
    // image_size_refusal lets a 0 through, so the name is still asked and the failure comes only
    // at the write.
    script.sizes = {{true, 0, 300}};
    script.files = {dir.filePath("shot.PNG")};
    page.saveGraph();
    EXPECT_EQ(script.criticals, QStringList("Can't save image to file \"" + dir.filePath("shot.PNG") + "\""));
    QFile kept(dir.filePath("shot.PNG"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old);

    // A folder that does not exist cannot take the file.
    script.criticals.clear();
    script.sizes = {{true, 20, 20}};
    script.files = {dir.filePath("missing/shot.png")};
    page.saveGraph();
    EXPECT_EQ(script.criticals.size(), 1);

    // A size past what is made in a few seconds is refused, whatever gave it, before a name is
    // asked: the message names the limit.
    script.criticals.clear();
    script.calls.clear();
    // Both sides are within 32767, but 32767 x 8192 is 268427264 pixels, sixteen times the limit
    // less a little. No file name is queued, as none should be asked.
    script.sizes = {{true, 32767, 8192}};
    page.saveGraph();
    EXPECT_EQ(script.criticals, QStringList("An image can't have more than 16777216 pixels (4096 x 4096)."));
    EXPECT_EQ(script.calls.size(), 2); // the size, then the message
}

TEST_F(GraphPage, PrintingToPdfDrawsTheGraphOverThePage)
{
    GraphWidget page;
    auto *bar = new BarGraph;
    ASSERT_TRUE(bar->setData(doubles({3, 1, 2, 5})));
    bar->setTitle("Printed");
    page.setGraph(bar);
    const QString pdf = dir.filePath("graph.pdf");
    QRect pageRect;
    // Stands in for the print dialog and runs inside printGraph, so the locals it captures by
    // reference are still alive; returning true means OK. The page is measured after the format is
    // set, since the size depends on it.
    script.printer = [&](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        pageRect = QRect(0, 0, printer->width(), printer->height());
        return true;
    };
    page.printGraph();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.startsWith("%PDF"));
    // A rough bound that tells a drawn page from a nearly empty document.
    EXPECT_GT(content.size(), 1000);
    EXPECT_GT(pageRect.width(), 100);
    // Closed and removed, so that a file found at the end could only come from the cancelled
    // print.
    file.close();
    QFile::remove(pdf);

    // A cancelled print dialog prints nothing.
    script.printer = [&](QPrinter *printer) {
        // Set up fully even though it is cancelled: a print that went ahead would leave its file
        // at this very path.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return false;
    };
    page.printGraph();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(GraphPage, APageHandsItsGraphBackOrDeletesItWithItself)
{
    PlotGraph *kept = make_plot();
    {
        GraphWidget page;
        page.setGraph(kept);
        // The registry follows the page: the graph is listed while a page holds it and gone once
        // it is taken.
        EXPECT_TRUE(containsGraph(kept));
        EXPECT_EQ(page.takeGraph(), kept);
        EXPECT_FALSE(containsGraph(kept));
        EXPECT_EQ(page.getGraph(), nullptr);
        EXPECT_EQ(page.takeGraph(), nullptr);
        page.resize(200, 200);
        page.graphPainter()->grab(); // paints nothing, and does not fail
    }
    delete kept; // handed back: the page did not delete it

    PlotGraph *owned = make_plot();
    {
        GraphWidget page;
        page.setGraph(owned);
    }
    EXPECT_FALSE(hasGraphs());
}

// The sizes an image may have: no side past what the painter draws, and room in memory.
TEST(ImageSize, RefusesWhatCantBeDrawnOrHeld)
{
    // 64 bits wide, so that 100 * gigabyte doesn't overflow.
    const qint64 gigabyte = qint64(1) << 30;
    const struct
    {
        int width;
        int height;
        // Free memory in bytes, -1 when unknown; an empty `refusal` means the size is allowed.
        // Some cases break two limits and so fix the order: 65536 x 65536 gets the message about
        // sides, not pixels. Its product, 2^32, would also wrap to 0 in 32 bits. By pixels, 32767
        // x 512 = 16776704 just fits and 32767 x 513 = 16809471 does not.
        qint64 available;
        const char *refusal;
    } cases[] = {
        {640, 480, gigabyte, ""},
        {0, 0, gigabyte, ""},
        {32767, 300, gigabyte, ""},
        {32768, 300, gigabyte, "An image can't be wider or higher than 32767 pixels."},
        {300, 40000, 100 * gigabyte, "An image can't be wider or higher than 32767 pixels."},
        {65536, 65536, 100 * gigabyte, "An image can't be wider or higher than 32767 pixels."},
        // At most 4096 x 4096 pixels, in any shape.
        {4096, 4096, gigabyte, ""},
        {32767, 512, gigabyte, ""},
        {4097, 4096, gigabyte, "An image can't have more than 16777216 pixels (4096 x 4096)."},
        {32767, 513, gigabyte, "An image can't have more than 16777216 pixels (4096 x 4096)."},
        {32767, 8192, 100 * gigabyte, "An image can't have more than 16777216 pixels (4096 x 4096)."},
        {32767, 32767, -1, "An image can't have more than 16777216 pixels (4096 x 4096)."},
        // 4096 x 4096 x 4 bytes = 64 MiB: it needs twice that free.
        {4096, 4096, 128 << 20, ""},
        {4096, 4096, (128 << 20) - 1, "Not enough memory for an image of 4096 x 4096 pixels."},
        {4096, 4096, -1, ""},  // the free memory unknown: only the size limits hold
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(image_size_refusal(c.width, c.height, c.available), QString(c.refusal));
    }
}

TEST(SaveGraphDialogForm, OpensWithTheWidthSelectedAndTakesSizesUpTo65536)
{
    // This test is outside the fixture, so it ensures the application itself.
    qrl_test::ensure_application<QApplication>("graph_page_tests");
    SaveGraphDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Save Graph");
    dialog.setImageWidth(640);
    dialog.setImageHeight(480);
    auto *width = dialog.findChild<QSpinBox *>("widthSpinBox");
    auto *height = dialog.findChild<QSpinBox *>("heightSpinBox");
    ASSERT_TRUE(width && height);
    EXPECT_EQ(width->minimum(), 0);
    EXPECT_EQ(width->maximum(), 65536);
    EXPECT_EQ(height->maximum(), 65536);
    dialog.show();
    // Focus is given only in an active window, so the checks below have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, qrl_test::hang_guard_ms));
    EXPECT_TRUE(width->hasFocus());
    EXPECT_EQ(width->findChild<QLineEdit *>()->selectedText(), "640");
    // The selected 640 is replaced by the typing, which gives 300; the height keeps its 480.
    QTest::keyClicks(width, "300");
    EXPECT_EQ(dialog.imageWidth(), 300);
    EXPECT_EQ(dialog.imageHeight(), 480);
    // The spin box clamps to its maximum, so 70000 becomes 65536.
    dialog.setImageWidth(70000);
    EXPECT_EQ(dialog.imageWidth(), 65536);
    // The dialog now holds 65536 x 0, which the OK below refuses for its width although it has no
    // pixels at all.
    dialog.setImageHeight(0);
    EXPECT_EQ(dialog.imageHeight(), 0);

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    // Escape closed the dialog, and a hidden one can't be clicked.
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // 65536 can be typed but not drawn: OK says so and the dialog stays, the width selected.
    ScriptedGraphDialogs script;
    QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(script.criticals, QStringList({"An image can't be wider or higher than 32767 pixels."}));
    EXPECT_EQ(width->findChild<QLineEdit *>()->selectedText(), "65536");
    // The widest side allowed: OK now accepts, and the message count stays at the one from before.
    dialog.setImageWidth(32767);
    QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(script.criticals.size(), 1);
    // No TearDown checks this script, so it is done here.
    EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join('|').toStdString();
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    // Escape and Cancel, one rejection each.
    EXPECT_EQ(rejected.count(), 2);
}

} // namespace
