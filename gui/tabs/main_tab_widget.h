#pragma once

#include <QTabWidget>

// The central tab widget: the console is always page 0 ("Command Window"); editor, viewer and
// graph pages follow it. Until those pages land it holds the console alone and offers the
// calls the window makes.
class MainTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit MainTabWidget(QWidget *parent = nullptr);

    void setRunEnabled(bool enabled) { _runEnabled = enabled; }
    bool isRunEnabled() const { return _runEnabled; }
    // Asks the page at `index` to close; false when it refused.
    bool closePage(int index);

public slots:
    void switchToNextTab();
    void switchToPreviousTab();

private:
    bool _runEnabled = true;
};
