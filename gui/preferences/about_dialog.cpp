/*
 * Builds a small fixed dialog in code: a logo on the left, and on the right the program's name,
 * its version and a close button. The constructor leaves a placeholder in the version label, so
 * setVersionText() has to run before the dialog is shown, as MainWindow::showAbout() does.
 */
#include "about_dialog.h"

#include "constants.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(tr("About"));
    resize(540, 125);

    // Made with the dialog as parent, the grid becomes its layout; the layouts added below pass to
    // it, while the widgets belong to the dialog.
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto *logoColumn = new QVBoxLayout;
    logoColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    _logoLabel = new QLabel(this);
    _logoLabel->setObjectName(QStringLiteral("label"));
    // A missing picture leaves the cell empty.
    _logoLabel->setPixmap(QPixmap(QStringLiteral(":/icons/logo.png")));
    logoColumn->addWidget(_logoLabel);
    // The expanding spacer takes up spare height, which keeps the logo at the top.
    logoColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    grid->addLayout(logoColumn, 0, 0);

    auto *textColumn = new QVBoxLayout;
    textColumn->setObjectName(QStringLiteral("verticalLayout_3"));
    auto *nameBlock = new QVBoxLayout;
    nameBlock->setObjectName(QStringLiteral("verticalLayout"));
    auto *nameLabel = new QLabel(tr("Quadrel"), this);
    nameLabel->setObjectName(QStringLiteral("label_2"));
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    _versionLabel = new QLabel(tr("Version xxx.yyy"), this);
    _versionLabel->setObjectName(QStringLiteral("versionLabel"));
    nameBlock->addWidget(nameLabel);
    nameBlock->addWidget(_versionLabel);
    textColumn->addLayout(nameBlock);
    textColumn->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    _closeButton = new QPushButton(tr("Close"), this);
    _closeButton->setObjectName(QStringLiteral("closeButton"));
    buttonRow->addWidget(_closeButton);
    textColumn->addLayout(buttonRow);
    grid->addLayout(textColumn, 0, 1, 1, 2);

    // Closing by the button gives the result Rejected, as the Escape key does; showAbout() ignores
    // it.
    connect(_closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces the whole placeholder text, so repeated calls do no harm.
void AboutDialog::setVersionText()
{
    _versionLabel->setText(tr("Version ") + applicationVersion);
}
