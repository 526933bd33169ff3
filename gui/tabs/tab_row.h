#pragma once

#include <QHash>
#include <QString>
#include <QVector>

class QWidget;

// The pages of the central tab widget in their order, each with its tab's text and the two widths
// its tab can take (the width its whole text needs and the smallest, with the text cut short).
// Finding a page by its index or its widget, the sum of the widths before a tab, the tab under a
// position and taking a page out all cost O(log n), so that thousands of pages cost each close
// no more than a few: a page taken out leaves an empty slot behind until the empty slots
// outnumber the pages, when the row is packed again; three Fenwick trees over the slots count
// the pages and add up both widths.
class TabRow
{
public:
    int count() const { return _pages; }
    void append(QWidget *page, const QString &text, int width, int minimumWidth);
    void remove(int index);

    QWidget *page(int index) const { return _slots[slot(index)].page; }
    // -1 when `page` is not in the row.
    int indexOf(const QWidget *page) const;
    const QString &text(int index) const { return _slots[slot(index)].text; }
    void setText(int index, const QString &text, int width, int minimumWidth);

    int width(int index) const { return _slots[slot(index)].width; }
    int minimumWidth(int index) const { return _slots[slot(index)].minimumWidth; }
    // The widths of the tabs before `index` (0 <= index <= count()) added up.
    int widthBefore(int index) const;
    int minimumWidthBefore(int index) const;
    int totalWidth() const { return widthBefore(_pages); }
    int totalMinimumWidth() const { return minimumWidthBefore(_pages); }
    // The tab over `x` when the tabs lie side by side at their smallest widths from 0 on: the
    // last tab starting at or before `x`; -1 when x < 0 or no page is there, count() past the end.
    int indexAtMinimum(int x) const;

private:
    struct Slot
    {
        QWidget *page = nullptr;
        QString text;
        int width = 0;
        int minimumWidth = 0;
    };
    // One Fenwick tree: a prefix sum over the slots, changed at one slot.
    struct Sums
    {
        QVector<int> tree;
        void rebuild(const QVector<int> &values);
        void add(int slot, int amount);
        int before(int slot) const;
        // The first slot from which the sum up to it and including it passes `target`.
        int firstPast(int target) const;
    };

    int slot(int index) const;
    void pack(int capacity);

    QVector<Slot> _slots;
    QHash<const QWidget *, int> _slotOf;
    Sums _counts;
    Sums _widths;
    Sums _minimumWidths;
    int _pages = 0;
};
