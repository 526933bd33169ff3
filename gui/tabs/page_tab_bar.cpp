#include "page_tab_bar.h"

#include <QEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolButton>

PageTabBar::PageTabBar(QWidget *parent) : QTabBar(parent)
{
}

namespace {

// The size kept for `text` in `sizes`, measured when it is not there yet; the table is emptied
// first when it holds more than `limit` texts, so that it never outgrows the pages open by much.
template <typename Measure>
QSize kept_size(QHash<QString, QSize> &sizes, const QString &text, int limit, Measure measure)
{
    const auto known = sizes.constFind(text);
    if (known != sizes.constEnd())
        return known.value();
    if (sizes.size() > limit)
        sizes.clear();
    const QSize size = measure();
    sizes.insert(text, size);
    return size;
}

} // namespace

bool PageTabBar::measuredApart(int index) const
{
    return index == 0 || index == count() - 1 || index == currentIndex();
}

int PageTabBar::sizeLimit() const
{
    return 4 * count() + 64;
}

QSize PageTabBar::tabSizeHint(int index) const
{
    if (measuredApart(index))
        return QTabBar::tabSizeHint(index);
    return kept_size(_sizes, tabText(index), sizeLimit(), [this, index] { return QTabBar::tabSizeHint(index); });
}

// The bar measures the tab with its text elided through tabSizeHint, which keeps that size by
// the elided text.
QSize PageTabBar::minimumTabSizeHint(int index) const
{
    if (measuredApart(index))
        return QTabBar::minimumTabSizeHint(index);
    return kept_size(_minimumSizes, tabText(index), sizeLimit(),
                     [this, index] { return QTabBar::minimumTabSizeHint(index); });
}

void PageTabBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        _sizes.clear();
        _minimumSizes.clear();
    }
    QTabBar::changeEvent(event);
}

// The tab bar's base line, the tabs in sight with the current one drawn last (on top), and the
// tear marks where tabs lie beyond a scroll button.
void PageTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const int current = currentIndex();
    const QRect shown = rect();

    if (drawBase()) {
        QStyleOptionTabBarBase base;
        base.initFrom(this);
        base.shape = shape();
        base.documentMode = documentMode();
        QStyleOptionTab overlapOption;
        overlapOption.shape = shape();
        const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, &overlapOption, this);
        if (overlap > 0)
            base.rect = QRect(0, height() - overlap, width(), overlap);
        for (int i = 0; i < count(); ++i)
            base.tabBarRect |= tabRect(i);
        base.selectedTabRect = tabRect(current);
        painter.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
    }

    bool cutLeft = false;
    bool cutRight = false;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        const QRect area = tabRect(i);
        if (area.right() < shown.left()) {
            cutLeft = true;
            continue;
        }
        if (area.left() > shown.right()) {
            cutRight = true;
            continue;
        }
        if (i == current)
            continue;
        QStyleOptionTab tab;
        initStyleOption(&tab, i);
        if (!(tab.state & QStyle::State_Enabled))
            tab.palette.setCurrentColorGroup(QPalette::Disabled);
        painter.drawControl(QStyle::CE_TabBarTab, tab);
    }
    QStyleOptionTab tab;
    if (current >= 0 && isTabVisible(current) && tabRect(current).intersects(shown)) {
        initStyleOption(&tab, current);
        if (!(tab.state & QStyle::State_Enabled))
            tab.palette.setCurrentColorGroup(QPalette::Disabled);
        painter.drawControl(QStyle::CE_TabBarTab, tab);
    } else if (count() > 0) {
        initStyleOption(&tab, 0);
    }

    const auto *left = findChild<QToolButton *>(QStringLiteral("ScrollLeftButton"));
    const auto *right = findChild<QToolButton *>(QStringLiteral("ScrollRightButton"));
    if (cutLeft && left && left->isVisible()) {
        QStyleOptionTab tear = tab;
        tear.rect = rect();
        tear.rect = style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &tear, this);
        painter.drawPrimitive(QStyle::PE_IndicatorTabTearLeft, tear);
    }
    if (cutRight && right && right->isVisible()) {
        QStyleOptionTab tear = tab;
        tear.rect = rect();
        tear.rect = style()->subElementRect(QStyle::SE_TabBarTearIndicatorRight, &tear, this);
        painter.drawPrimitive(QStyle::PE_IndicatorTabTearRight, tear);
    }
}
