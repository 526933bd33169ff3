#pragma once

#include "graph.h"

#include "vector.h"

// Groups of vertical bars from a baseline: the data's columns are the groups, its rows the
// bars of every group.
class BarGraph : public Graph
{
public:
    BarGraph() = default;

    bool gridAvailable() const override { return true; }
    bool plotFeaturesAvailable() const override { return false; }
    bool labelsAvailable() const override { return true; }
    void setLabels(const QStringList &labels) override { _labels = labels; }
    unsigned dataCount() const override { return _data.columnCount(); }
    bool xLabelAvailable() const override { return true; }
    bool yLabelAvailable() const override { return true; }
    bool baselineAvailable() const override { return true; }
    // False for an infinite or NaN value, which changes nothing.
    bool setBaseline(double baseline) override;
    void paint(QPainter *painter, const QRect &rect) override;

    // Stores the values (a column becomes one row of one-bar groups); false for no values or
    // any infinite or NaN value.
    bool setData(const Vector &data);

    const Vector &data() const { return _data; }
    const QStringList &labels() const { return _labels; }
    double minimum() const { return _min; }
    double maximum() const { return _max; }
    double baseline() const { return _baseline; }

private:
    void widen();

    Vector _data;
    QStringList _labels;
    double _max = 0;
    double _min = 0;
    double _baseline = 0;
};
