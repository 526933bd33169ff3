// The row of pages behind the tab bar, against a plain list doing the same by brute force:
// seeded runs of appends, removals anywhere (the first, the last, the middle, down to empty and
// up again, so that the row packs itself and grows many times) and changed texts; after each
// step every index, page, width sum and position lookup must agree.
#include "gui_test_support.h"
#include "page_tab_bar.h"
#include "tab_row.h"

#include <QFontMetrics>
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

// Titles cut short in the middle: both ends kept, the end one character longer when the kept
// ones are odd, a character outside the basic plane whole or not at all; at a width, as many
// characters as fit.
TEST(TabTitleTest, TitlesAreCutShortInTheMiddle)
{
    qrl_test::gui_application();
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString dots = metrics.inFont(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e"); // one character, two halves
    const struct
    {
        QString text;
        int kept;
        QString shown;
    } rows[] = {
        {"Graph: #29", 7, "Gra" + dots + " #29"},
        {"Graph: #129", 7, "Gra" + dots + "#129"},
        {"Graph: #129", 6, "Gra" + dots + "129"},
        {"Graph: #129", 1, dots + "9"},
        {"Graph: #129", 0, dots},
        {"Command Window", 7, "Com" + dots + "ndow"},
        {"/home/user/scripts/demo.l", 10, "/home" + dots + "emo.l"},
        {"short", 7, "short"},
        {"Graph: #5", 9, "Graph: #5"},
        {clef + clef + clef, 3, dots + clef},
        {clef + clef + clef, 4, clef + dots + clef},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " keeping " + std::to_string(row.kept));
        EXPECT_EQ(elide_middle_keeping(metrics, row.text, row.kept), row.shown);
        // At the width of what it shows, as much shows (unless the whole text is narrower, as a
        // character the font lacks may be); a pixel less, less.
        const int width = metrics.horizontalAdvance(row.shown);
        if (row.shown == row.text || metrics.horizontalAdvance(row.text) > width) {
            EXPECT_EQ(elide_middle(metrics, row.text, width), row.shown);
            if (row.kept > 0) {
                EXPECT_NE(elide_middle(metrics, row.text, width - 1), row.shown);
            }
        }
    }
}

} // namespace
