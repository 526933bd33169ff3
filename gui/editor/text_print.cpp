/*
 * Lays out the text line by line and hands each wrapped row to a page cursor, which decides where
 * the row goes and whether it is painted. print_text fetches a line from the store in parts, so a
 * very long one is not laid out whole. Pages before the wanted range are laid out and counted too,
 * since only the layout tells where a page begins. Once the cursor has passed the last wanted
 * page, done() ends the work.
 */
#include "text_print.h"

#include "text_store.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

// Characters of a line laid out at a time.
constexpr int printedPart = 4096;

// Where the printed lines go: page after page, drawn only within the page range.
class Pages
{
public:
    Pages(QPagedPaintDevice *device, QPainter *painter, int fromPage, int toPage)
        : _device(device), _painter(painter), _from(std::max(fromPage, 1)), _to(toPage > 0 ? toPage : INT_MAX)
    {
        // Two centimetres are 2 / 2.54 inches: at 1200 dots per inch about 945 device units.
        const qreal margin = 2 / 2.54 * device->logicalDpiY();
        _area = QRectF(margin, margin, device->width() - 2 * margin, device->height() - 2 * margin);
        if (_area.width() < 1 || _area.height() < 1)
            _area = QRectF(0, 0, device->width(), device->height());
        _y = _area.top();
    }

    qreal width() const { return _area.width(); }
    bool done() const { return _page > _to; }

    // Draws `line`, on the next page when it does not fit on this one; a page drawn on gets its
    // number at the bottom right, below the text.
    void place(const QTextLine &line)
    {
        // Without the test against the top, a row taller than the page would leave an empty page
        // before it.
        if (_y + line.height() > _area.bottom() && _y > _area.top()) {
            ++_page;
            _y = _area.top();
            // The painter already stands on the device's first page, so with a range from page 3
            // the first row of page 3 starts no new one.
            if (_page >= _from && _page <= _to && _drawn)
                _device->newPage();
        }
        if (_page >= _from && _page <= _to) {
            if (_numbered != _page) {
                const QString number = QString::number(_page);
                const QFontMetricsF metrics(_painter->font(), _device);
                _painter->drawText(QPointF(_area.right() - metrics.horizontalAdvance(number),
                                           _area.bottom() + metrics.ascent() + metrics.height() / 2),
                                   number);
                _numbered = _page;
            }
            line.draw(_painter, QPointF(_area.left(), _y - line.y()));
            _drawn = true;
        }
        _y += line.height();
    }

private:
    QPagedPaintDevice *_device;
    QPainter *_painter;
    int _from;
    int _to;
    QRectF _area;
    qreal _y = 0;
    int _page = 1;
    int _numbered = 0;
    bool _drawn = false;
};

} // namespace

void print_text(const TextStore &text, const QFont &font, qreal tabDistance, QPagedPaintDevice *device,
                int fromPage, int toPage)
{
    QPainter painter(device);
    if (!painter.isActive())
        return;
    QFont printed(font, device);
    painter.setFont(printed);
    Pages pages(device, &painter, fromPage, toPage);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Turns screen pixels into device units: from 96 to 1200 dots per inch the scale is 12.5, and
    // a tab of 32 pixels becomes 400 units.
    const qreal scale = screen ? device->logicalDpiX() / screen->logicalDotsPerInchX() : 1.0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(std::max<qreal>(tabDistance, 1) * scale);
    for (qint64 line = 0; line < text.lineCount() && !pages.done(); ++line) {
        const qint64 length = text.lineLength(line);
        qint64 column = 0;
        // Runs once even for an empty line, which still takes up a row. A line of 5000 characters
        // takes two rounds, of 4096 and 904.
        do {
            QTextLayout layout(text.lineText(line, column, printedPart), printed, device);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine())
                part.setLineWidth(pages.width());
            layout.endLayout();
            for (int i = 0; i < layout.lineCount() && !pages.done(); ++i)
                pages.place(layout.lineAt(i));
            column += printedPart;
        } while (column < length && !pages.done());
    }
}
