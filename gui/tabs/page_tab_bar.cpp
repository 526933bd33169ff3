/*
 * Lays out, draws and operates a row of tabs from widths measured once for each text. The row
 * keeps these widths; after a change there, changed() has layoutTabs() choose whole, squeezed or
 * scrolled tabs, and tabRect() turns that choice into a place for each index. Painting, hit tests
 * and tool tips read the same layout, so it must be worked out again before they use a changed
 * row. Clicks, wheel and arrow keys all end in setCurrentIndex(), which scrolls the tab into sight
 * before it emits currentChanged.
 */
#include "page_tab_bar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

namespace {

QString ellipsis(const QFontMetrics &metrics)
{
    // The dots become part of the cut text, so a font without U+2026 has its three full stops
    // counted in the width too.
    const QChar dots(0x2026);
    return metrics.inFont(dots) ? QString(dots) : QStringLiteral("...");
}

// The first and the last `count` characters of `text`, a character of two halves (outside the
// basic plane) whole or not at all.
QString head(const QString &text, int count)
{
    // The character at count - 1 is the last one kept; when it is a first half, its second half
    // would be cut off, so it goes too.
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

QString tail(const QString &text, int count)
{
    // Here the first character kept is the one to check: a second half there has lost its first
    // half.
    if (count > 0 && count < text.size() && text.at(text.size() - count).isLowSurrogate())
        --count;
    return text.right(count);
}

} // namespace

QString elide_middle_keeping(const QFontMetrics &metrics, const QString &text, int kept)
{
    if (kept >= text.size())
        return text;
    kept = qMax(kept, 0);
    // An odd count gives the extra character to the end: 5 kept of "abcdefghij" are "ab" and
    // "hij".
    return head(text, kept / 2) + ellipsis(metrics) + tail(text, kept - kept / 2);
}

QString elide_middle(const QFontMetrics &metrics, const QString &text, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The most characters whose cut text fits: each one kept makes it wider.
    int fits = 0;
    // The search keeps two bounds: `fits` is 0 or a count measured to fit, `tooMany` a count known
    // to be too wide, at first the whole text. For 11 characters of which 7 fit, it tries 5, 8, 6
    // and 7, then stops with the bounds at 7 and 8.
    int tooMany = text.size();
    while (tooMany - fits > 1) {
        const int kept = (fits + tooMany) / 2;
        if (metrics.horizontalAdvance(elide_middle_keeping(metrics, text, kept)) <= width)
            fits = kept;
        else
            tooMany = kept;
    }
    return elide_middle_keeping(metrics, text, fits);
}

PageTabBar::PageTabBar(QWidget *parent)
    : QWidget(parent), _scrollLeft(new QToolButton(this)), _scrollRight(new QToolButton(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The Tab key can bring the focus here, but a click on a tab does not take it from where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    _scrollLeft->setObjectName(QStringLiteral("ScrollLeftButton"));
    _scrollRight->setObjectName(QStringLiteral("ScrollRightButton"));
    _scrollLeft->setArrowType(Qt::LeftArrow);
    _scrollRight->setArrowType(Qt::RightArrow);
    for (QToolButton *button : {_scrollLeft, _scrollRight}) {
        // Holding a button down repeats its click, so the bar goes on scrolling tab by tab.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
    }
    connect(_scrollLeft, &QToolButton::clicked, this, [this] { scrollBy(false); });
    connect(_scrollRight, &QToolButton::clicked, this, [this] { scrollBy(true); });
    // Called only for the tab height it sets, which the size hints need before there is a tab.
    measure(QString());
}

// The widths of a tab with `text`: whole, and cut short in the middle to tabTextKeptAtLeast of
// its characters, as the smallest a tab is made; the height of every tab comes with them.
PageTabBar::Widths PageTabBar::measure(const QString &text)
{
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QFontMetrics metrics = fontMetrics();
    auto size = [&](const QString &shown) {
        option.text = shown;
        const QSize contents(metrics.size(Qt::TextShowMnemonic, shown).width() + hframe, metrics.height() + vframe);
        return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
    };
    const QSize whole = size(text);
    // A text this short is never cut, so its tab has one width and cannot shrink.
    const QSize smallest = text.size() <= tabTextKeptAtLeast
                               ? whole
                               : size(elide_middle_keeping(metrics, text, tabTextKeptAtLeast));
    _tabHeight = qMax(whole.height(), smallest.height());
    // An ellipsis can be wider than the characters it replaces. The bound keeps the smallest width
    // from exceeding the whole one, so a tab never has a negative amount to give when squeezed.
    return {whole.width(), qMin(whole.width(), smallest.width())};
}

void PageTabBar::initTabOption(QStyleOptionTab *option, int index) const
{
    option->initFrom(this);
    // initFrom() copies the state of the whole bar, which would show the focus and the pointer on
    // each tab; the focus is given back to the current tab alone.
    option->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option->rect = tabRect(index);
    option->row = 0;
    if (index == _current) {
        option->state |= QStyle::State_Selected;
        if (hasFocus())
            option->state |= QStyle::State_HasFocus;
    }
    if (isActiveWindow())
        option->state |= QStyle::State_Active;
    option->shape = QTabBar::RoundedNorth;
    option->text = _row.text(index);
    option->iconSize = QSize(style()->pixelMetric(QStyle::PM_TabBarIconSize, nullptr, this),
                             style()->pixelMetric(QStyle::PM_TabBarIconSize, nullptr, this));
    option->documentMode = false;
    if (index > 0 && index - 1 == _current)
        option->selectedPosition = QStyleOptionTab::PreviousIsSelected;
    else if (index + 1 < count() && index + 1 == _current)
        option->selectedPosition = QStyleOptionTab::NextIsSelected;
    else
        option->selectedPosition = QStyleOptionTab::NotAdjacent;
    const bool first = index == 0;
    const bool last = index == count() - 1;
    option->position = first && last ? QStyleOptionTab::OnlyOneTab
                       : first       ? QStyleOptionTab::Beginning
                       : last        ? QStyleOptionTab::End
                                     : QStyleOptionTab::Middle;
    // The bar sits in the tab widget's frame with the close button in its right corner.
    option->features |= QStyleOptionTab::HasFrame;
    option->cornerWidgets |= QStyleOptionTab::RightCornerWidget;
    // The text is cut last, because the style works out the room for it from the rectangle,
    // position and features set above.
    option->text = elide_middle(fontMetrics(), option->text, textRect(*option).width());
}

QRect PageTabBar::textRect(const QStyleOptionTab &option) const
{
    return style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
}

QString PageTabBar::shownText(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    // Fills the same option that painting uses, so the answer is the text as drawn in the present
    // layout.
    QStyleOptionTab option;
    initTabOption(&option, index);
    return option.text;
}

void PageTabBar::setCurrentIndex(int index)
{
    // Choosing the current tab again emits nothing, so a receiver may set the same index back
    // without a loop.
    if (index < 0 || index >= count() || index == _current)
        return;
    _current = index;
    makeVisible(index);
    update();
    emit currentChanged(index);
}

int PageTabBar::addTab(QWidget *page, const QString &text)
{
    const Widths widths = measure(text);
    _row.append(page, text, widths.width, widths.minimumWidth);
    const bool first = count() == 1;
    if (first)
        _current = 0;
    // The layout is done before the signal, so that a receiver already finds the new tab in its
    // place.
    changed();
    if (first)
        emit currentChanged(0);
    return count() - 1;
}

// The current tab going, the one to its right takes its place, or the last one when it was last.
void PageTabBar::removeTab(int index)
{
    if (index < 0 || index >= count())
        return;
    _row.remove(index);
    // True also when the current page stays but its index shifts: with tab 3 current, removing tab
    // 1 emits currentChanged(2). Removing tab 3 itself emits 3 again for the page that moved into
    // its place, and removing the only tab emits -1.
    const bool moved = index <= _current;
    if (index < _current)
        --_current;
    else if (index == _current)
        _current = count() == 0 ? -1 : qMin(index, count() - 1);
    changed();
    makeVisible(_current);
    if (moved)
        emit currentChanged(_current);
}

QWidget *PageTabBar::page(int index) const
{
    return index >= 0 && index < count() ? _row.page(index) : nullptr;
}

int PageTabBar::indexOf(const QWidget *page) const
{
    return page ? _row.indexOf(page) : -1;
}

QString PageTabBar::tabText(int index) const
{
    return index >= 0 && index < count() ? _row.text(index) : QString();
}

void PageTabBar::setTabText(int index, const QString &text)
{
    if (index < 0 || index >= count() || _row.text(index) == text)
        return;
    const Widths widths = measure(text);
    _row.setText(index, text, widths.width, widths.minimumWidth);
    changed();
}

QRect PageTabBar::tabRect(int index) const
{
    if (index < 0 || index >= count())
        return QRect();
    switch (_fit) {
    case Fit::Whole:
        return QRect(_row.widthBefore(index), 0, _row.width(index), _tabHeight);
    case Fit::Squeezed:
        // The list holds one more edge than there are tabs, so index + 1 is valid for the last tab
        // too.
        return QRect(_squeezed[index], 0, _squeezed[index + 1] - _squeezed[index], _tabHeight);
    case Fit::Scrolled:
        break;
    }
    // Scrolled tabs have their smallest widths, and the result may lie partly or wholly outside
    // the bar: with tabs of 60 pixels and an offset of 100, tab 2 starts at 20 and tab 0 at -100.
    return QRect(_row.minimumWidthBefore(index) - _scrollOffset, 0, _row.minimumWidth(index), _tabHeight);
}

int PageTabBar::tabAt(const QPoint &position) const
{
    if (!rect().contains(position) || position.y() >= _tabHeight)
        return -1;
    if (_fit == Fit::Scrolled) {
        // From here on the scroll buttons cover the bar, though tabs may reach beneath them.
        if (position.x() >= viewWidth())
            return -1;
        const int index = _row.indexAtMinimum(position.x() + _scrollOffset);
        return index < count() ? index : -1;
    }
    // Whole or squeezed, the tabs all fit in the bar: few enough to look at each.
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(position))
            return i;
    }
    return -1;
}

QSize PageTabBar::sizeHint() const
{
    return QSize(_row.totalWidth(), _tabHeight);
}

QSize PageTabBar::minimumSizeHint() const
{
    // Does not grow with the tabs, so many pages do not force the window wider.
    return QSize(_scrollRight->sizeHint().width() * 2 + 75, _tabHeight);
}

int PageTabBar::viewWidth() const
{
    // Reads where the left scroll button stands, so layoutTabs() has to place the buttons before
    // it sets the offset.
    return _fit == Fit::Scrolled ? _scrollLeft->geometry().left() : width();
}

void PageTabBar::changed()
{
    layoutTabs();
    update();
    // The size hint follows the total width of the tabs, so the layout around the bar must ask for
    // it again.
    updateGeometry();
}

void PageTabBar::layoutTabs()
{
    const int available = width();
    const int whole = _row.totalWidth();
    const int smallest = _row.totalMinimumWidth();
    // Three tabs of 100 pixels that can shrink to 60 are whole in 320 pixels, squeezed in 200 and
    // scrolled in 150.
    _fit = whole <= available ? Fit::Whole : smallest <= available ? Fit::Squeezed : Fit::Scrolled;
    _squeezed.clear();

    if (_fit == Fit::Squeezed) {
        // What the tabs lack is taken from each alike, but none goes below its smallest width.
        const int n = count();
        QVector<int> sizes(n);
        QVector<bool> done(n, false);
        int left = n;
        int overdraft = whole - available;
        for (int i = 0; i < n; ++i) {
            // Tabs that cannot shrink are settled first, so the shortage is shared among the
            // others only.
            if (_row.minimumWidth(i) >= _row.width(i)) {
                sizes[i] = _row.width(i);
                done[i] = true;
                --left;
            }
        }
        bool finished = left == 0;
        // Each pass shares the shortage among the unsettled tabs. A further pass runs only when
        // one was settled at its smallest width, so there are at most as many passes as tabs.
        while (!finished) {
            finished = true;
            double share = 0;
            for (int i = 0; i < n; ++i) {
                if (done[i])
                    continue;
                // The rounding remainder is carried to the next tab, so the whole pixels add up to
                // the shortage: 10 pixels from three tabs are taken as 3, 4 and 3.
                share += double(overdraft) / left;
                const int taken = qRound(share);
                share -= taken;
                sizes[i] = _row.width(i) - taken;
                if (sizes[i] < _row.minimumWidth(i)) {
                    sizes[i] = _row.minimumWidth(i);
                    done[i] = true;
                    // What this tab gave is settled, and the pass starts over because the others
                    // must now give more. Widths 100, 100 and 50 with minimums 60, 60 and 45 in
                    // 220 pixels lack 30: the third stops at 45 having given 5, and the others
                    // give 13 and 12, ending at 87 and 88.
                    overdraft -= _row.width(i) - _row.minimumWidth(i);
                    --left;
                    finished = left == 0;
                    break;
                }
            }
        }
        _squeezed.reserve(n + 1);
        // Sizes become running edges: 87, 88 and 45 give 0, 87, 175 and 220.
        _squeezed.append(0);
        for (int size : sizes)
            _squeezed.append(_squeezed.constLast() + size);
    }

    if (_fit != Fit::Scrolled) {
        _scrollOffset = 0;
        _scrollLeft->hide();
        _scrollRight->hide();
        return;
    }
    QStyleOption option;
    option.initFrom(this);
    _scrollLeft->setGeometry(style()->subElementRect(QStyle::SE_TabBarScrollLeftButton, &option, this));
    _scrollRight->setGeometry(style()->subElementRect(QStyle::SE_TabBarScrollRightButton, &option, this));
    _scrollLeft->show();
    _scrollRight->show();
    QStyleOptionTab tear;
    tear.initFrom(this);
    tear.shape = QTabBar::RoundedNorth;
    // QRect::right() is the last pixel inside the rectangle, so one more gives the width from the
    // left edge.
    _tearWidth = qMax(0, style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &tear, this).right() + 1);
    // The old offset is applied again because the range may have shrunk and the buttons may need
    // enabling or disabling.
    setScrollOffset(_scrollOffset);
}

void PageTabBar::setScrollOffset(int offset)
{
    // The furthest offset puts the end of the last tab at the edge of the view: ten tabs of 60
    // pixels in a view of 500 scroll by 100 at most.
    const int last = qMax(0, _row.totalMinimumWidth() - viewWidth());
    offset = qBound(0, offset, last);
    _scrollLeft->setEnabled(offset > 0);
    _scrollRight->setEnabled(offset < last);
    // Checked only after the buttons are updated: a tab added at the end can leave the offset
    // alone and still give the right button something to reach.
    if (offset == _scrollOffset)
        return;
    _scrollOffset = offset;
    update();
}

void PageTabBar::makeVisible(int index)
{
    if (_fit != Fit::Scrolled || index < 0 || index >= count())
        return;
    const int start = _row.minimumWidthBefore(index);
    const int end = start + _row.minimumWidth(index);
    // A tab brought in from the left stands clear of the tear mark.
    if (start < _scrollOffset + _tearWidth)
        setScrollOffset(start - _tearWidth);
    else if (end > _scrollOffset + viewWidth())
        setScrollOffset(end - viewWidth());
}

// The left button brings the tab cut (or hidden) at the left edge, under the tear mark, in whole;
// the right one the first tab past the right edge.
void PageTabBar::scrollBy(bool right)
{
    if (_fit != Fit::Scrolled)
        return;
    if (!right) {
        // Looks at the last pixel under the tear mark, or the one just left of the view when the
        // mark has no width; the offset above 0 keeps that position from being negative.
        if (_scrollOffset > 0)
            makeVisible(_row.indexAtMinimum(_scrollOffset + _tearWidth - 1));
        return;
    }
    int index = _row.indexAtMinimum(_scrollOffset + viewWidth());
    // A tab that starts at or before the left edge and still reaches past the right one is wider
    // than the view. Showing it again would not move on, so the next tab is taken.
    if (index < count() && _row.minimumWidthBefore(index) <= _scrollOffset)
        ++index;
    if (index < count())
        makeVisible(index);
}

// The whole text of the tab under the pointer, however it is cut short.
bool PageTabBar::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int index = tabAt(help->pos());
    if (index < 0) {
        QToolTip::hideText();
        // Ignored, so that the parent widget may offer a tip of its own where there is no tab.
        event->ignore();
        return true;
    }
    // The rectangle makes the tip go away once the pointer leaves this tab.
    QToolTip::showText(help->globalPos(), _row.text(index), this, tabRect(index));
    return true;
}

void PageTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTabs();
    // A new width can push the current tab out of sight, so it is brought back after the layout.
    makeVisible(_current);
}

void PageTabBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutTabs();
    makeVisible(_current);
}

// Another font or style measures every tab again.
void PageTabBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (int i = 0; i < count(); ++i) {
            const QString text = _row.text(i);
            const Widths widths = measure(text);
            _row.setText(i, text, widths.width, widths.minimumWidth);
        }
        // The loop measured nothing without tabs, but the tab height still has to follow the new
        // font or style.
        if (count() == 0)
            measure(QString());
        changed();
    }
    QWidget::changeEvent(event);
}

void PageTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons, like clicks beside the tabs below, are left to the parent widget.
        event->ignore();
        return;
    }
    const int index = tabAt(event->pos());
    if (index >= 0)
        setCurrentIndex(index);
    else
        event->ignore();
}

void PageTabBar::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    // Each event moves one tab however far the wheel turned, and stops at the ends instead of
    // going round. A current tab implies at least one tab, so the bounds are valid.
    if (delta != 0 && _current >= 0)
        setCurrentIndex(qBound(0, _current + (delta > 0 ? -1 : 1), count() - 1));
    QWidget::wheelEvent(event);
}

void PageTabBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        // Keys other than the two arrows go on to the parent widget, which handles keys of its
        // own.
        event->ignore();
        return;
    }
    if (_current >= 0)
        setCurrentIndex(qBound(0, _current + (event->key() == Qt::Key_Left ? -1 : 1), count() - 1));
}

// The base line, the tabs in sight with the current one drawn last (on top), and the tear marks
// where tabs lie beyond the scroll buttons.
void PageTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const int n = count();
    QStyleOptionTabBarBase base;
    base.initFrom(this);
    base.shape = QTabBar::RoundedNorth;
    base.documentMode = false;
    QStyleOptionTab overlapOption;
    overlapOption.shape = QTabBar::RoundedNorth;
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, &overlapOption, this);
    if (overlap > 0)
        base.rect = QRect(0, height() - overlap, width(), overlap);
    if (n > 0)
        base.tabBarRect = tabRect(0) | tabRect(n - 1);
    base.selectedTabRect = tabRect(_current);
    painter.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
    if (n == 0)
        return;

    int first = 0;
    int last = n - 1;
    if (_fit == Fit::Scrolled) {
        // Only the tabs between the two edges are drawn, so the cost does not grow with the tabs
        // out of sight. The right edge is the full width, so the tabs run on beneath the scroll
        // buttons.
        first = qMax(0, _row.indexAtMinimum(_scrollOffset));
        last = qMin(n - 1, _row.indexAtMinimum(_scrollOffset + width()));
    }
    for (int i = first; i <= last; ++i) {
        if (i == _current)
            continue;
        QStyleOptionTab tab;
        initTabOption(&tab, i);
        painter.drawControl(QStyle::CE_TabBarTab, tab);
    }
    if (_current >= 0) {
        QStyleOptionTab tab;
        initTabOption(&tab, _current);
        painter.drawControl(QStyle::CE_TabBarTab, tab);
    }

    if (_fit != Fit::Scrolled)
        return;
    if (_scrollOffset > 0) {
        QStyleOptionTab tear;
        // The pixel just left of the view belongs to the tab that is cut or hidden there, and the
        // mark is drawn with its state.
        initTabOption(&tear, _row.indexAtMinimum(_scrollOffset - 1));
        // The style places the mark within the rectangle it is given, so the option first gets the
        // whole bar and then the mark's own place.
        tear.rect = rect();
        tear.rect = style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &tear, this);
        painter.drawPrimitive(QStyle::PE_IndicatorTabTearLeft, tear);
    }
    if (_row.totalMinimumWidth() > _scrollOffset + viewWidth()) {
        QStyleOptionTab tear;
        initTabOption(&tear, n - 1);
        tear.rect = rect();
        tear.rect = style()->subElementRect(QStyle::SE_TabBarTearIndicatorRight, &tear, this);
        painter.drawPrimitive(QStyle::PE_IndicatorTabTearRight, tear);
    }
}
