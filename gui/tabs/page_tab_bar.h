#pragma once

#include "tab_row.h"

#include <QWidget>

class QFontMetrics;
class QStyleOptionTab;
class QToolButton;

// The characters a tab keeps of its text at its smallest, both ends together.
constexpr int tabTextKeptAtLeast = 7;

// `text` cut short in the middle to fit `width` pixels: as many characters of both ends as fit
// around an ellipsis, one more of the end than of the start when they can't be even (a title's
// number is at its end: "Graph: #129" becomes "Gra…#129"), never a character in halves. The whole
// text when it fits; the ellipsis alone when not even a character of each end does.
QString elide_middle(const QFontMetrics &metrics, const QString &text, int width);
// `text` cut short to keep `kept` of its characters, as elide_middle cuts it.
QString elide_middle_keeping(const QFontMetrics &metrics, const QString &text, int kept);

// The tab bar of the central tab widget, made for thousands of pages: it keeps the pages in
// their order with the widths of their tabs (TabRow), so that a page that comes or goes, a
// change of the current page and a paint cost the tabs in sight and O(log n) more, where the
// toolkit's tab bar lays every tab out again each time.
//
// It draws and behaves as the toolkit's bar does under a tab widget, tabs on top with their
// texts cut short in the middle to what fits (elide_middle) and the whole text as each tab's tool
// tip: the tabs take the widths their texts need while they fit; when they do not, they shrink
// alike down to their smallest widths, which still show both ends of a text ("Gra…#129"), and past
// that they keep those and scroll, with the two scroll buttons at the right end and tear marks
// where tabs are cut. A click on a tab, the wheel and the arrow keys change the current tab; when
// the current tab goes, the one to its right (or the new last one) becomes current.
class PageTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit PageTabBar(QWidget *parent = nullptr);

    int count() const { return _row.count(); }
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    // The new tab goes last; the first tab becomes current.
    int addTab(QWidget *page, const QString &text);
    void removeTab(int index);
    QWidget *page(int index) const;
    int indexOf(const QWidget *page) const;
    QString tabText(int index) const;
    void setTabText(int index, const QString &text);
    // Where the tab at `index` is drawn, scrolled; empty for an index out of range.
    QRect tabRect(int index) const;
    // The tab under `position`, -1 if none.
    int tabAt(const QPoint &position) const;
    // The text the tab at `index` shows now: its whole text, or the text cut short to its width.
    QString shownText(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Fit { Whole, Squeezed, Scrolled };
    struct Widths
    {
        int width;
        int minimumWidth;
    };

    Widths measure(const QString &text);
    void initTabOption(QStyleOptionTab *option, int index) const;
    // Works out how the tabs fit the bar's width and places the scroll buttons; O(log n) unless
    // the tabs are squeezed, which only as many as fit side by side at their smallest can be.
    void layoutTabs();
    // Scrolls the least that shows the tab at `index` whole.
    void makeVisible(int index);
    void scrollBy(bool right);
    // The part of the bar where tabs show: all of it but the scroll buttons.
    int viewWidth() const;
    void setScrollOffset(int offset);
    void changed();

    // Where the text of the tab that `option` describes is drawn.
    QRect textRect(const QStyleOptionTab &option) const;

    TabRow _row;
    int _current = -1;
    int _tabHeight = 0;
    Fit _fit = Fit::Whole;
    // Where each tab starts (and the last one ends) while they are squeezed.
    QVector<int> _squeezed;
    int _scrollOffset = 0;
    // The width of the tear mark at the left edge, which a tab scrolled in from the left clears.
    int _tearWidth = 0;
    QToolButton *_scrollLeft;
    QToolButton *_scrollRight;
};
