// Draws the program's icons (our own, simple shapes) into PNG files: every name at 32 pixels and
// its "_small" variant at 16. The images in icons/ were made with it:
//   build/gui/qrl_draw_icons gui/resources/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using Draw = std::function<void(QPainter &)>;

// Everything is drawn on a 32 by 32 grid and scaled.
void page(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &fill = Qt::white)
{
    // The outline cuts off the top right corner at a third of the width, and the two lines at the
    // end close the folded triangle. For a width of 18 the fold is 6.
    QPainterPath path;
    const qreal fold = w / 3;
    path.moveTo(x, y);
    path.lineTo(x + w - fold, y);
    path.lineTo(x + w, y + fold);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(x + w - fold, y), QPointF(x + w - fold, y + fold));
    p.drawLine(QPointF(x + w - fold, y + fold), QPointF(x + w, y + fold));
}

// Lines are 4 units apart from y downwards: three lines from 17 lie at 17, 21 and 25. The caller
// has to choose values that stay inside its page.
void textLines(QPainter &p, qreal x, qreal y, qreal w, int count)
{
    p.setPen(QPen(QColor(120, 130, 150), 1.5));
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(x, y + 4 * i), QPointF(x + w, y + 4 * i));
}

void folder(QPainter &p, const QColor &color = QColor(236, 190, 70))
{
    // The back with its raised tab is drawn first and in a darker shade, since the slanted front
    // then covers its lower part.
    p.setPen(QPen(color.darker(160), 1.5));
    p.setBrush(color.darker(115));
    QPainterPath back;
    back.moveTo(3, 8);
    back.lineTo(12, 8);
    back.lineTo(15, 11);
    back.lineTo(29, 11);
    back.lineTo(29, 27);
    back.lineTo(3, 27);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(color);
    QPainterPath front;
    front.moveTo(3, 27);
    front.lineTo(7, 15);
    front.lineTo(31, 15);
    front.lineTo(29, 27);
    front.closeSubpath();
    p.drawPath(front);
}

void disk(QPainter &p, const QColor &color = QColor(50, 90, 170))
{
    // The body comes first, as the two rectangles are painted on top of it.
    p.setPen(QPen(color.darker(150), 1.5));
    p.setBrush(color);
    QPainterPath body;
    body.moveTo(4, 4);
    body.lineTo(25, 4);
    body.lineTo(28, 7);
    body.lineTo(28, 28);
    body.lineTo(4, 28);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(230, 230, 235));
    p.drawRect(QRectF(9, 4, 13, 9));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 17, 16, 11));
}

// Covers the lower right of the grid, from 13 to 32 across and 18 to 31 down, so it has to be
// drawn after the shape it marks. There is room for a short text only.
void badge(QPainter &p, const QString &text, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(13, 18, 19, 13), 3, 3);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(13, 18, 19, 13), Qt::AlignCenter, text);
}

void letter(QPainter &p, const QString &text, const QColor &color, int size = 24)
{
    QFont font = p.font();
    // The size counts in grid units because the painter is scaled: 24 becomes 12 real pixels in
    // the small icon.
    font.setPixelSize(size);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, text);
}

void arrow(QPainter &p, QPointF from, QPointF to, const QColor &color)
{
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // d points along the arrow with length 1, and n is d turned by a right angle. The lower bound
    // of 1.0 avoids a division by zero when both ends are the same point. From (18,27) to (18,15),
    // d is (0,-1) and n is (1,0), so the strokes of the head end at (23,21) and (13,21).
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.drawLine(to, to - 6 * d + 5 * n);
    p.drawLine(to, to - 6 * d - 5 * n);
}

// Joins the opposite corners of the box; the round caps reach half the pen's width beyond them.
void cross(QPainter &p, QRectF box, const QColor &color, qreal width = 4)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void table(QPainter &p)
{
    p.setPen(QPen(QColor(70, 80, 100), 1.5));
    p.setBrush(Qt::white);
    // The white box, then the tinted top row, then the lines over both. Rows are 5 units high,
    // with borders at 5, 10, 15, 20 and 25. The space at the right and bottom stays free for a
    // mark.
    p.drawRect(QRectF(3, 5, 22, 20));
    p.setBrush(QColor(190, 210, 240));
    p.drawRect(QRectF(3, 5, 22, 5));
    p.drawLine(QPointF(11, 5), QPointF(11, 25));
    p.drawLine(QPointF(3, 15), QPointF(25, 15));
    p.drawLine(QPointF(3, 20), QPointF(25, 20));
}

// The key becomes the file name, so renaming one renames both of its images. The drawings capture
// the colours by value because they run after this function has returned, when its locals are
// gone.
std::map<QString, Draw> icons()
{
    const QColor green(40, 150, 60);
    const QColor red(200, 50, 40);
    const QColor blue(40, 90, 180);
    std::map<QString, Draw> all;
    all["new"] = [](QPainter &p) { page(p, 7, 3, 18, 26); };
    all["open"] = [](QPainter &p) { folder(p); };
    all["save"] = [](QPainter &p) { disk(p); };
    all["cut"] = [](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 70), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 3), QPointF(20, 21));
        p.drawLine(QPointF(23, 3), QPointF(12, 21));
        // Without a brush the two rings stay open and show the background through them.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(200, 50, 40), 2.5));
        p.drawEllipse(QPointF(10, 25), 4.5, 4.5);
        p.drawEllipse(QPointF(22, 25), 4.5, 4.5);
    };
    all["copy"] = [](QPainter &p) {
        page(p, 4, 3, 15, 20, QColor(235, 238, 245));
        // Drawn second, so that it covers part of the first page; the text lines go on this front
        // page.
        page(p, 13, 9, 15, 20);
        textLines(p, 16, 17, 9, 3);
    };
    all["paste"] = [](QPainter &p) {
        p.setPen(QPen(QColor(110, 80, 40), 1.5));
        p.setBrush(QColor(190, 140, 80));
        p.drawRoundedRect(QRectF(4, 5, 19, 24), 2, 2);
        p.setBrush(QColor(160, 160, 170));
        p.drawRect(QRectF(9, 3, 9, 5));
        // The sheet lies over the board and sticks out at its right and bottom edges.
        page(p, 14, 12, 15, 18);
        textLines(p, 17, 20, 9, 2);
    };
    all["printer"] = [](QPainter &p) {
        // The page goes first: it reaches down to 14 and the body starts at 12, so the body hides
        // its lower edge and the paper seems to come out of it.
        page(p, 9, 2, 14, 12);
        p.setPen(QPen(QColor(60, 60, 70), 1.5));
        p.setBrush(QColor(150, 155, 165));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 20, 16, 9));
        p.setBrush(QColor(60, 200, 80));
        p.drawEllipse(QPointF(24.5, 16), 1.5, 1.5);
    };
    all["run"] = [green](QPainter &p) {
        QPainterPath path;
        path.moveTo(8, 4);
        path.lineTo(27, 16);
        path.lineTo(8, 28);
        path.closeSubpath();
        p.setPen(QPen(green.darker(150), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(green);
        p.drawPath(path);
    };
    all["stop"] = [red](QPainter &p) {
        p.setPen(QPen(red.darker(150), 1.5));
        p.setBrush(red);
        p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
    };
    all["help"] = [blue](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        // Has to follow the disc, which would otherwise cover the white sign.
        letter(p, "?", Qt::white, 20);
    };
    all["delete"] = [red](QPainter &p) { cross(p, QRectF(7, 7, 18, 18), red, 5); };
    all["add_folder"] = [green](QPainter &p) {
        folder(p);
        p.setPen(QPen(green, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 17), QPointF(19, 27));
        p.drawLine(QPointF(14, 22), QPointF(24, 22));
    };
    all["up_folder"] = [green](QPainter &p) {
        folder(p);
        arrow(p, QPointF(18, 27), QPointF(18, 15), green.darker(120));
    };
    all["clear_workspace"] = [red](QPainter &p) {
        table(p);
        cross(p, QRectF(16, 16, 12, 12), red, 3.5);
    };
    all["delete_variable"] = [red](QPainter &p) {
        letter(p, "x", QColor(50, 60, 80), 22);
        p.setPen(QPen(red, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 25), QPointF(29, 25));
    };
    all["close_tab"] = [](QPainter &p) { cross(p, QRectF(9, 9, 14, 14), QColor(90, 90, 100), 3); };
    all["font"] = [blue](QPainter &p) { letter(p, "A", blue, 26); };
    all["grid"] = [](QPainter &p) {
        p.setPen(QPen(QColor(120, 130, 150), 1.5));
        // Five lines each way, at 4, 10, 16, 22 and 28, which enclose four by four cells.
        for (int i = 0; i <= 4; ++i) {
            p.drawLine(QPointF(4 + 6 * i, 4), QPointF(4 + 6 * i, 28));
            p.drawLine(QPointF(4, 4 + 6 * i), QPointF(28, 4 + 6 * i));
        }
    };
    all["load_from_csv"] = [green](QPainter &p) {
        page(p, 3, 3, 16, 22);
        // Points left and ends inside the page, which spans 3 to 19, to show data going in.
        arrow(p, QPointF(30, 8), QPointF(14, 8), green);
        badge(p, "csv", green.darker(110));
    };
    all["save_as_csv"] = [blue](QPainter &p) {
        disk(p);
        badge(p, "csv", blue.darker(130));
    };
    all["logo"] = [blue](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        letter(p, "Q", Qt::white, 24);
    };
    all["merge_workspace"] = [green](QPainter &p) {
        table(p);
        // Runs from the lower right corner up into the table, ending at (20,19).
        arrow(p, QPointF(31, 30), QPointF(20, 19), green);
    };
    all["open_workspace"] = [](QPainter &p) {
        folder(p);
        p.setPen(QPen(QColor(140, 100, 30), 1.2));
        p.drawLine(QPointF(12, 18), QPointF(26, 18));
        p.drawLine(QPointF(11, 22), QPointF(25, 22));
        p.drawLine(QPointF(18, 16), QPointF(17, 26));
    };
    all["save_variables"] = [green](QPainter &p) {
        disk(p);
        badge(p, "x", green.darker(120));
    };
    all["save_workspace"] = [blue](QPainter &p) {
        // A body colour of its own sets this icon apart from the other two that put a badge on a
        // disk.
        disk(p, QColor(60, 120, 90));
        badge(p, "ws", blue);
    };
    all["title"] = [](QPainter &p) { letter(p, "T", QColor(60, 60, 70), 26); };
    all["x_label"] = [blue](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 70), 2));
        p.drawLine(QPointF(3, 24), QPointF(29, 24));
        letter(p, "x", blue, 18);
    };
    all["y_label"] = [blue](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 70), 2));
        p.drawLine(QPointF(6, 3), QPointF(6, 29));
        letter(p, "y", blue, 18);
    };
    return all;
}

// Each image gets a new painter, so the pen, brush and font one drawing leaves behind do not reach
// the next. False means that the file could not be written.
bool write_icon(const QString &path, int size, const Draw &draw)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Maps the grid to the image: the factor is 1 for 32 pixels and 0.5 for 16, where a pen 1.5
    // wide is 0.75 pixels.
    painter.scale(size / 32.0, size / 32.0);
    draw(painter);
    // Ends the painting before the image is saved.
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any text is drawn, as Qt's fonts need it. It also takes the options meant
    // for Qt out of argc, so the check below counts what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qrl_draw_icons FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const auto &icon : icons()) {
        // Stops at the first failure with exit code 1, leaving the images already written in
        // place; wrong usage gives 2. The folder is not created here, so it has to exist.
        if (!write_icon(folder.filePath(icon.first + ".png"), 32, icon.second) ||
            !write_icon(folder.filePath(icon.first + "_small.png"), 16, icon.second)) {
            std::fprintf(stderr, "qrl_draw_icons: cannot write %s\n", qPrintable(icon.first));
            return 1;
        }
    }
    return 0;
}
