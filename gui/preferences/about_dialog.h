#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: the logo, the product's name and its version.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // The version line: "Version " and the program's version.
    void setVersionText();

    QLabel *logoLabel() const { return _logoLabel; }
    QLabel *versionLabel() const { return _versionLabel; }
    QPushButton *closeButton() const { return _closeButton; }

private:
    QLabel *_logoLabel = nullptr;
    QLabel *_versionLabel = nullptr;
    QPushButton *_closeButton = nullptr;
};
