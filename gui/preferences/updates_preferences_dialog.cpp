/*
 * Shows and stores the two update settings. The constructor fills the controls through load(), and
 * save() writes them back when the preferences are accepted. The version line carries the state
 * between the two: clearing it in setRecheckSlot() is what later makes save() remove the stored
 * version.
 */
#include "updates_preferences_dialog.h"
#include "settings_file.h"

#include "constants.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString updatesEnabledKey = QStringLiteral("updates_enabled");
const QString lastCheckedVersionKey = QStringLiteral("last_checked_version");

} // namespace

UpdatesPreferencesDialog::UpdatesPreferencesDialog(QWidget *parent)
    : PreferencesPage(parent)
{
    setObjectName(QStringLiteral("UpdatesPreferencesDialog"));
    resize(323, 69);

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("verticalLayout"));
    _checkBox = new QCheckBox(tr("&Check updates on program startup"), this);
    _checkBox->setObjectName(QStringLiteral("checkBox"));
    pageLayout->addWidget(_checkBox);

    auto *versionRow = new QHBoxLayout;
    versionRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"font-size:8pt;\">%1</span>")
                       .arg(tr("Last checked version:").toHtmlEscaped()));
    _lineEdit = new QLineEdit(this);
    _lineEdit->setObjectName(QStringLiteral("lineEdit"));
    // Disabled, so the user cannot type a version; the text comes from load() and is cleared by
    // the button.
    _lineEdit->setEnabled(false);
    _pushButton = new QPushButton(tr("Check &again"), this);
    _pushButton->setObjectName(QStringLiteral("pushButton"));
    versionRow->addWidget(label);
    versionRow->addWidget(_lineEdit);
    versionRow->addWidget(_pushButton);
    pageLayout->addLayout(versionRow);
    pageLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Has to follow the creation of the check box and the line, which it fills.
    load();
    connect(_pushButton, &QPushButton::clicked, this, &UpdatesPreferencesDialog::setRecheckSlot);
}

// The box shows what the launcher will do: it checks unless the value is a number that is 0
// (a missing or unreadable value counts as switched on, as the launcher then stores 1).
void UpdatesPreferencesDialog::load()
{
    const SettingsFile settings(organizationName, applicationName);
    bool isNumber = false;
    // A stored 0 clears the box and 1 or 5 ticks it; a text such as "abc" does not convert and
    // ticks it as well.
    const uint enabled = settings.value(updatesEnabledKey).toUInt(&isNumber);
    _checkBox->setChecked(!isNumber || enabled != 0);
    _lineEdit->setText(settings.value(lastCheckedVersionKey).toString());
}

void UpdatesPreferencesDialog::save()
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue(updatesEnabledKey, _checkBox->isChecked() ? 1u : 0u);
    // An empty line means either that none was stored or that the user cleared it; contains()
    // limits the removal to the second case.
    if (_lineEdit->text().isEmpty() && settings.contains(lastCheckedVersionKey))
        settings.remove(lastCheckedVersionKey);
}

void UpdatesPreferencesDialog::setRecheckSlot()
{
    _lineEdit->clear();
    _pushButton->setEnabled(false);
}
