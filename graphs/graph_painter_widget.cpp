#include "graph_painter_widget.h"

#include "graph.h"
#include "save_graph_dialog.h"

#include "dialogs.h"
#include "file_messages.h"
#include "file_writer.h"
#include "page_dialogs.h"
#include "print_target.h"
#include "system_info.h"

#include "assertion.h"
#include "constants.h"

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>

namespace {

const char *const allowedExtensions = "Allowed \".jpg\", \".jpeg\", \".bmp\" or \".png\" file extensions.";

} // namespace

GraphPainterWidget::GraphPainterWidget(QWidget *parent) : QWidget(parent)
{
}

// Normally the page hands its graph back before it goes; a graph still held here is deleted
// with the widget.
GraphPainterWidget::~GraphPainterWidget()
{
    if (_graph) {
        unregister_graph(_graph);
        delete _graph;
    }
}

void GraphPainterWidget::setGraph(Graph *graph)
{
    _graph = graph;
}

Graph *GraphPainterWidget::takeGraph()
{
    Graph *graph = _graph;
    if (graph)
        unregister_graph(graph);
    _graph = nullptr;
    update();
    return graph;
}

QString GraphPainterWidget::title() const
{
    QMutexLocker lock(&graph_lock());
    return _graph ? _graph->title() : QString();
}

void GraphPainterWidget::setTitle(const QString &title)
{
    {
        QMutexLocker lock(&graph_lock());
        if (_graph)
            _graph->setTitle(title);
    }
    repaint();
}

QString GraphPainterWidget::xLabel() const
{
    QMutexLocker lock(&graph_lock());
    return _graph ? _graph->xLabel() : QString();
}

void GraphPainterWidget::setXLabel(const QString &label)
{
    {
        QMutexLocker lock(&graph_lock());
        if (_graph)
            _graph->setXLabel(label);
    }
    repaint();
}

QString GraphPainterWidget::yLabel() const
{
    QMutexLocker lock(&graph_lock());
    return _graph ? _graph->yLabel() : QString();
}

void GraphPainterWidget::setYLabel(const QString &label)
{
    {
        QMutexLocker lock(&graph_lock());
        if (_graph)
            _graph->setYLabel(label);
    }
    repaint();
}

void GraphPainterWidget::setGrid(bool grid)
{
    {
        QMutexLocker lock(&graph_lock());
        if (_graph)
            _graph->setGrid(grid);
    }
    repaint();
}

// The graph draws everything inside the contents rectangle; its paint holds the graph lock.
void GraphPainterWidget::paintEvent(QPaintEvent *event)
{
    if (_graph) {
        QPainter painter(this);
        _graph->paint(&painter, contentsRect());
    }
    event->accept();
}

// Every dialog here may see the page closed under it (a run that ends in `quit`): the code
// stops after it then, and the page waits for it before it goes.
void GraphPainterWidget::print()
{
    // A printer that cannot start prints nothing; a PDF file replaces the old one only when whole.
    const QString failure = print_page(this, [this](const QPrinter &, QPagedPaintDevice *device) {
        QRL_ASSERT(_graph != 0);
        QPainter painter;
        if (!painter.begin(device))
            return false;
        painter.setFont(font());
        _graph->paint(&painter, QRect(0, 0, device->width(), device->height()));
        painter.end();
        return true;
    });
    if (!failure.isEmpty())
        dialogs().critical(QApplication::activeWindow(), applicationName, failure);
}

void GraphPainterWidget::saveImage()
{
    QRL_ASSERT(_graph != 0);
    const QRect area = contentsRect();
    int width = area.right() - area.left() + 1;
    int height = area.bottom() - area.top() + 1;
    const PageDialogGuard open(this);
    if (!ask_image_size(nullptr, &width, &height) || open.pageClosed())
        return;

    QWidget *parent = QApplication::activeWindow();
    // The size dialog refuses what can't be made; a size that came another way is checked here.
    const QString refusal = image_size_refusal(width, height, available_memory());
    if (!refusal.isEmpty()) {
        dialogs().critical(parent, applicationName, refusal);
        return;
    }
    const QString fileName = dialogs().saveFileName(parent, tr("Save image"), QString(), QString(),
                                                            Dialogs::OverwriteQuestion::Chooser);
    if (fileName.isEmpty() || open.pageClosed())
        return;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1) {
        dialogs().critical(parent, applicationName,
                                 QStringLiteral("Empty file extension. ") + QLatin1String(allowedExtensions));
        return;
    }
    const QString extension = fileName.mid(dot + 1);
    const QString lower = extension.toLower();
    int quality;
    if (lower == QLatin1String("png")) {
        quality = 0;
    } else if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg")) {
        quality = 100;
    } else if (lower == QLatin1String("bmp")) {
        quality = -1;
    } else {
        dialogs().critical(parent, applicationName,
                                 QStringLiteral("\".%1\" is not allowed file extension. ").arg(extension)
                                     + QLatin1String(allowedExtensions));
        return;
    }

    QImage image(width, height, QImage::Format_RGB32);
    if (!image.isNull()) {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, width, height), Qt::white);
        painter.setFont(font());
        _graph->paint(&painter, QRect(0, 0, width, height));
    }

    // Written beside the old file and put in its place only when complete; a null image (a
    // width or height of 0) is not written at all. A link to a regular file stays a link; a
    // folder, a device or a pipe under the name is never replaced.
    const QString cantSave = QStringLiteral("Can't save image to file \"%1\"").arg(fileName);
    if (image.isNull()) {
        dialogs().critical(parent, applicationName, cantSave);
        return;
    }
    FileWriter file(fileName);
    if (file.open()) {
        QImageWriter writer(&file, lower.toLatin1());
        writer.setQuality(quality);
        const bool encoded = writer.write(image);
        if (encoded && file.commit())
            return;
        if (file.status() == FileWriter::Ok) {
            // The encoder's own failure, not the file's: the file is left as it was.
            file.discard();
            dialogs().critical(parent, applicationName, cantSave);
            return;
        }
    }
    dialogs().critical(parent, applicationName, file_write_failure(file, cantSave));
}
