#pragma once

#include <QWidget>

class QLabel;
class VariableModel;

// Stand-in for the content of the "Workspace" dock until the workspace browser lands: it takes
// the calls the main window makes (the model, the ready state, the column widths) and shows a
// short note.
class VariableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VariableWidget(QWidget *parent = nullptr);

    void setModel(VariableModel *model) { _model = model; }
    VariableModel *model() const { return _model; }
    void setReady(bool ready) { _ready = ready; }
    bool isReady() const { return _ready; }
    bool loadFromText(const QString &fileName);

public slots:
    void updateItem(int index);
    void saveGeometry();
    void restoreGeometry();
    void loadSlot();
    void saveAllSlot();
    void clearSlot();

private:
    VariableModel *_model = nullptr;
    bool _ready = true;
};
