#pragma once

#include "graph.h"

#include "vector.h"

// A pie of non-negative values, slice by slice clockwise from twelve o'clock.
class PieGraph : public Graph
{
public:
    PieGraph() = default;

    bool gridAvailable() const override { return false; }
    bool plotFeaturesAvailable() const override { return false; }
    bool labelsAvailable() const override { return true; }
    void setLabels(const QStringList &labels) override { _labels = labels; }
    unsigned dataCount() const override { return _data.count(); }
    bool xLabelAvailable() const override { return false; }
    bool yLabelAvailable() const override { return false; }
    void paint(QPainter *painter, const QRect &rect) override;

    // Stores the values; false for a negative, NaN or infinite one. Zeros and no values at all
    // are accepted.
    bool setData(const Vector &data);

    const Vector &data() const { return _data; }
    const QStringList &labels() const { return _labels; }

private:
    Vector _data;
    QStringList _labels;
};
