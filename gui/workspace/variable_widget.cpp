#include "variable_widget.h"

#include "variable_model.h"

#include <QLabel>
#include <QVBoxLayout>

VariableWidget::VariableWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("The workspace browser comes here."), this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(note);
}

bool VariableWidget::loadFromText(const QString &fileName)
{
    return _model && _model->loadFromText(fileName);
}

void VariableWidget::updateItem(int)
{
}

void VariableWidget::saveGeometry()
{
}

void VariableWidget::restoreGeometry()
{
}

void VariableWidget::loadSlot()
{
}

void VariableWidget::saveAllSlot()
{
}

void VariableWidget::clearSlot()
{
    if (_ready && _model)
        _model->clearVariables();
}
