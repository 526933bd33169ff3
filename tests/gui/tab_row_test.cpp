// The row of pages behind the tab bar, against a plain list doing the same by brute force:
// seeded runs of appends, removals anywhere (the first, the last, the middle, down to empty and
// up again, so that the row packs itself and grows many times) and changed texts; after each
// step every index, page, width sum and position lookup must agree.
#include "tab_row.h"

#include <QRandomGenerator>
#include <QVector>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Tab
{
    QWidget *page;
    QString text;
    int width;
    int minimumWidth;
};

// Pages stand in by distinct addresses that the row only compares, never follows.
QWidget *fake_page(std::vector<char> &block, int serial)
{
    return reinterpret_cast<QWidget *>(block.data() + serial);
}

void expect_same(const TabRow &row, const QVector<Tab> &model, const std::vector<QWidget *> &gone)
{
    ASSERT_EQ(row.count(), model.size());
    int before = 0;
    int minimumBefore = 0;
    for (int i = 0; i < model.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(row.page(i), model[i].page);
        ASSERT_EQ(row.indexOf(model[i].page), i);
        ASSERT_EQ(row.text(i), model[i].text);
        ASSERT_EQ(row.width(i), model[i].width);
        ASSERT_EQ(row.minimumWidth(i), model[i].minimumWidth);
        ASSERT_EQ(row.widthBefore(i), before);
        ASSERT_EQ(row.minimumWidthBefore(i), minimumBefore);
        // The first, an inner and the last position of the tab find it.
        for (int x : {minimumBefore, minimumBefore + model[i].minimumWidth / 2,
                      minimumBefore + model[i].minimumWidth - 1})
            ASSERT_EQ(row.indexAtMinimum(x), i) << x;
        before += model[i].width;
        minimumBefore += model[i].minimumWidth;
    }
    EXPECT_EQ(row.totalWidth(), before);
    EXPECT_EQ(row.totalMinimumWidth(), minimumBefore);
    EXPECT_EQ(row.widthBefore(model.size()), before);
    EXPECT_EQ(row.indexAtMinimum(-1), -1);
    EXPECT_EQ(row.indexAtMinimum(minimumBefore), model.size());
    for (QWidget *page : gone)
        ASSERT_EQ(row.indexOf(page), -1);
}

TEST(TabRowTest, AgreesWithAPlainListThroughAppendsRemovalsAndNewTexts)
{
    for (quint32 seed : {1u, 7u, 36u}) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        std::vector<char> block(100000);
        TabRow row;
        QVector<Tab> model;
        std::vector<QWidget *> gone;
        int serial = 0;
        auto append = [&] {
            const Tab tab{fake_page(block, serial), QStringLiteral("Graph: #%1").arg(serial),
                          60 + random.bounded(200), 1 + random.bounded(60)};
            ++serial;
            row.append(tab.page, tab.text, tab.width, tab.minimumWidth);
            model.append(tab);
        };
        auto remove = [&](int index) {
            gone.push_back(model[index].page);
            row.remove(index);
            model.remove(index);
        };
        for (int round = 0; round < 6; ++round) {
            // Grow to a few hundred pages, then take most of them out in an order that mixes
            // the first, the last and any page between.
            const int target = 50 + random.bounded(400);
            while (model.size() < target)
                append();
            expect_same(row, model, gone);
            const int keep = round % 2 == 0 ? 0 : random.bounded(20);
            int step = 0;
            while (model.size() > keep) {
                const int kind = step++ % 3;
                const int index = kind == 0   ? 0
                                  : kind == 1 ? model.size() - 1
                                              : random.bounded(model.size());
                remove(index);
                if (step % 37 == 0) {
                    ASSERT_NO_FATAL_FAILURE(expect_same(row, model, gone));
                    if (!model.isEmpty()) {
                        const int changed = random.bounded(model.size());
                        model[changed].text = QStringLiteral("renamed %1").arg(step);
                        model[changed].width = 60 + random.bounded(200);
                        model[changed].minimumWidth = 1 + random.bounded(60);
                        row.setText(changed, model[changed].text, model[changed].width,
                                    model[changed].minimumWidth);
                    }
                }
            }
            ASSERT_NO_FATAL_FAILURE(expect_same(row, model, gone));
        }
    }
}

} // namespace
