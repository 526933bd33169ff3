#include "bar_graph.h"

#include <cmath>

bool BarGraph::setData(const Vector &data)
{
    if (data.type() != DOUBLE_TYPE || data.count() == 0)
        return false;
    _data = data;
    if (_data.columnCount() == 1 && _data.rowCount() > 1)
        _data.setSize(1, _data.rowCount());
    const double *elements = _data.doubleArray();
    const unsigned n = _data.count();
    for (unsigned i = 0; i < n; ++i) {
        const double v = elements[i];
        if (!std::isfinite(v))
            return false;
        if (i == 0) {
            _min = _max = v;
        } else if (v > _max) {
            _max = v;
        } else if (v < _min) {
            _min = v;
        }
    }
    widen();
    return true;
}

bool BarGraph::setBaseline(double baseline)
{
    if (!std::isfinite(baseline))
        return false;
    _baseline = baseline;
    widen();
    return true;
}

// Data all on the baseline still gets a range to draw.
void BarGraph::widen()
{
    if (_min == _max && _max == _baseline) {
        const double raised = _max + _max / 10;
        double top = raised > 0 ? raised : _max + 0.1;
        // Far from 0 the step of 0.1 is lost to rounding: the next double up serves. Past the
        // largest double there is none: the range then reaches down instead.
        if (top == _max)
            top = std::nextafter(_max, HUGE_VAL);
        if (std::isinf(top))
            _min = std::nextafter(_max, -HUGE_VAL);
        else
            _max = top;
    }
}
