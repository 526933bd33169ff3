/*
 * Keeps pages in slots that hold their place until the next pack, so an index is translated to a
 * slot at each use. The three trees cover the same slots: the counts turn indexes into slots and
 * back, the others add up widths. Changes to a slot reach the trees as differences, while pack
 * rebuilds slots, hash and trees together.
 */
#include "tab_row.h"

#include <QtGlobal>

void TabRow::Sums::rebuild(const QVector<int> &values)
{
    const int capacity = values.size();
    tree.fill(0, capacity + 1);
    for (int i = 1; i <= capacity; ++i)
        tree[i] += values[i - 1];
    // Each node hands its finished sum to the next node covering it, node 6 to node 8, so the
    // build takes linear time.
    for (int i = 1; i <= capacity; ++i) {
        const int up = i + (i & -i);
        if (up <= capacity)
            tree[up] += tree[i];
    }
}

void TabRow::Sums::add(int slot, int amount)
{
    // The tree doesn't grow here: a slot at or past its capacity would lose its amount.
    for (int i = slot + 1; i < tree.size(); i += i & -i)
        tree[i] += amount;
}

int TabRow::Sums::before(int slot) const
{
    int sum = 0;
    for (int i = slot; i > 0; i -= i & -i)
        sum += tree[i];
    return sum;
}

int TabRow::Sums::firstPast(int target) const
{
    const int capacity = tree.size() - 1;
    int step = 1;
    while (step * 2 <= capacity)
        step *= 2;
    int position = 0;
    for (; step > 0; step /= 2) {
        // With counts 1, 0, 1, 1 and target 1, only step 2 is taken, giving slot 2; `<=` is what
        // carries the search past the empty slot 1.
        if (position + step <= capacity && tree[position + step] <= target) {
            position += step;
            target -= tree[position];
        }
    }
    return position;
}

// Packs the pages into the first slots, drops the empty ones and makes room for `capacity` slots.
void TabRow::pack(int capacity)
{
    QVector<Slot> packed;
    packed.reserve(capacity);
    _slotOf.clear();
    for (Slot &entry : _slots) {
        if (!entry.page)
            continue;
        _slotOf.insert(entry.page, packed.size());
        packed.append(std::move(entry));
    }
    _slots = std::move(packed);

    QVector<int> counts(capacity, 0);
    QVector<int> widths(capacity, 0);
    QVector<int> minimumWidths(capacity, 0);
    for (int i = 0; i < _slots.size(); ++i) {
        counts[i] = 1;
        widths[i] = _slots[i].width;
        minimumWidths[i] = _slots[i].minimumWidth;
    }
    _counts.rebuild(counts);
    _widths.rebuild(widths);
    _minimumWidths.rebuild(minimumWidths);
}

void TabRow::append(QWidget *page, const QString &text, int width, int minimumWidth)
{
    // A tree has one element more than its capacity, so 16 full slots meet 17 elements here; a new
    // row, its trees still empty, packs first too.
    if (_slots.size() + 1 >= _counts.tree.size())
        pack(qMax(16, 2 * (_pages + 1)));
    const int at = _slots.size();
    _slots.append({page, text, width, minimumWidth});
    _slotOf.insert(page, at);
    _counts.add(at, 1);
    _widths.add(at, width);
    _minimumWidths.add(at, minimumWidth);
    ++_pages;
}

void TabRow::remove(int index)
{
    const int at = slot(index);
    Slot &entry = _slots[at];
    // The widths leave the trees before the slot is cleared; it then adds zero to all three, so
    // append can use its place again.
    _counts.add(at, -1);
    _widths.add(at, -entry.width);
    _minimumWidths.add(at, -entry.minimumWidth);
    _slotOf.remove(entry.page);
    entry = Slot();
    --_pages;
    // Empty slots at the end are given back at once; the others once they outnumber the pages.
    while (!_slots.isEmpty() && !_slots.constLast().page)
        _slots.removeLast();
    if (_slots.size() - _pages > _pages + 64)
        pack(_counts.tree.size() - 1);
}

int TabRow::slot(int index) const
{
    Q_ASSERT(index >= 0 && index < _pages);
    return _counts.firstPast(index);
}

int TabRow::indexOf(const QWidget *page) const
{
    const auto found = _slotOf.constFind(page);
    return found == _slotOf.constEnd() ? -1 : _counts.before(found.value());
}

void TabRow::setText(int index, const QString &text, int width, int minimumWidth)
{
    const int at = slot(index);
    Slot &entry = _slots[at];
    _widths.add(at, width - entry.width);
    _minimumWidths.add(at, minimumWidth - entry.minimumWidth);
    entry.text = text;
    entry.width = width;
    entry.minimumWidth = minimumWidth;
}

int TabRow::widthBefore(int index) const
{
    return index >= _pages ? _widths.before(_slots.size()) : _widths.before(slot(index));
}

int TabRow::minimumWidthBefore(int index) const
{
    return index >= _pages ? _minimumWidths.before(_slots.size()) : _minimumWidths.before(slot(index));
}

int TabRow::indexAtMinimum(int x) const
{
    if (x < 0)
        return -1;
    if (x >= totalMinimumWidth())
        return _pages;
    // With smallest widths 50 and 60, x = 50 passes slot 0 and gives index 1.
    return _counts.before(_minimumWidths.firstPast(x));
}
