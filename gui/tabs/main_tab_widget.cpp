#include "main_tab_widget.h"

MainTabWidget::MainTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
}

bool MainTabWidget::closePage(int index)
{
    if (index <= 0 || index >= count())
        return false;
    QWidget *page = widget(index);
    removeTab(index);
    delete page;
    return true;
}

void MainTabWidget::switchToNextTab()
{
    if (count() > 1)
        setCurrentIndex((currentIndex() + 1) % count());
}

void MainTabWidget::switchToPreviousTab()
{
    if (count() > 1)
        setCurrentIndex((currentIndex() + count() - 1) % count());
}
