#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QTabBar>

// The tab bar of the central tab widget, for thousands of pages. Every page that comes or goes
// lays the whole bar out again, asking the size of every tab twice: the sizes are kept by the
// tab's text, so that a layout measures only texts it has not seen before (the first, last and
// current tab are measured each time, as a style may draw them apart; a change of font or style
// forgets every size). Painting prepares only the tabs in sight, where the toolkit's own paint
// prepares (and elides the text of) every tab each time.
class PageTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit PageTabBar(QWidget *parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool measuredApart(int index) const;
    // The most texts a table keeps before it starts again.
    int sizeLimit() const;

    mutable QHash<QString, QSize> _sizes;
    mutable QHash<QString, QSize> _minimumSizes;
};
