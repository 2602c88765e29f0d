#include "ui/settingspage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/binding.h"
#include "ui/controls.h"

namespace qb::ui {

namespace {

// Puts a caption close above a field. The returned layout has no parent yet, so the caller must
// add it to another layout, which then owns it.
QLayout* captioned(QWidget* parent, const char* caption, QWidget* field) {
    auto* box = new QVBoxLayout;
    box->setSpacing(1);
    box->addWidget(label(parent, caption));
    box->addWidget(field);
    return box;
}

}  // namespace

SettingsPage::SettingsPage(core::Node& node, QWidget* parent) : QWidget(parent), node_(node) {
    core::MainForm& form = node_.frmMain();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    auto* txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    bindText(txtName, form.txtName, typedText(node, "txtName"));
    bindEnabled(txtName, form.txtNameEnabled);
    auto* txtLocalIP = new QLineEdit(this);
    txtLocalIP->setObjectName(QStringLiteral("txtLocalIP"));
    bindText(txtLocalIP, form.txtLocalIP, wireText(node));
    grid->addLayout(captioned(this, "Your Name", txtName), 0, 0);
    grid->addLayout(captioned(this, "Local IP", txtLocalIP), 0, 1);

    QGroupBox* logging = frame(this, "Logging");
    auto* loggingGrid = new QGridLayout(logging);
    loggingGrid->setContentsMargins(6, 4, 6, 6);
    QCheckBox* chkTransfers = checkBox(logging, "ChkTransfers", "Log Transfers");
    QCheckBox* chkIPs = checkBox(logging, "ChkIPs", "Log Name/IP");
    QCheckBox* chkTime = checkBox(logging, "ChkTime", "Log Time");
    bindCheck(chkTransfers, form.ChkTransfers);
    bindCheck(chkIPs, form.ChkIPs);
    bindCheck(chkTime, form.ChkTime);
    auto* lstLogging = new QListWidget(logging);
    lstLogging->setObjectName(QStringLiteral("lstLogging"));
    bindList(lstLogging, form.lstLogging, wireText(node));
    loggingGrid->addWidget(chkTransfers, 0, 0);
    loggingGrid->addWidget(chkIPs, 1, 0);
    loggingGrid->addWidget(chkTime, 2, 0);
    loggingGrid->addWidget(lstLogging, 0, 1, 4, 1);
    loggingGrid->setRowStretch(3, 1);
    loggingGrid->setColumnStretch(1, 1);

    QGroupBox* options = frame(this, "Logging options");
    auto* optionsBox = new QVBoxLayout(options);
    optionsBox->setContentsMargins(6, 4, 6, 6);
    optionsBox->setSpacing(3);
    QPushButton* command6 = button(options, "Command6", "Start Logging", nullptr);
    QPushButton* command5 = button(options, "Command5", "Stop Logging", nullptr);
    QPushButton* cmdSaveLog = button(options, "cmdSaveLog", "Save && Clear Log", nullptr);
    bindEnabled(cmdSaveLog, form.cmdSaveLogEnabled);
    optionsBox->addWidget(command6);
    optionsBox->addWidget(command5);
    optionsBox->addWidget(cmdSaveLog);
    connect(command6, &QPushButton::clicked, this, [this] { node_.Command6_Click(); });
    connect(command5, &QPushButton::clicked, this, [this] { node_.Command5_Click(); });
    connect(cmdSaveLog, &QPushButton::clicked, this, [this] { node_.cmdSaveLog_Click(); });

    QGroupBox* preferences = frame(this, "Preferences");
    auto* preferencesBox = new QVBoxLayout(preferences);
    preferencesBox->setContentsMargins(6, 4, 6, 6);
    preferencesBox->setSpacing(3);
    QPushButton* cmdLoadPreferences =
        button(preferences, "cmdLoadPreferences", "Load Preferences", nullptr);
    QPushButton* cmdSave = button(preferences, "cmdSave", "Save Current Preferences", nullptr);
    preferencesBox->addWidget(cmdLoadPreferences);
    preferencesBox->addWidget(cmdSave);
    connect(cmdLoadPreferences, &QPushButton::clicked, this,
            [this] { node_.cmdLoadPreferences_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { node_.cmdSave_Click(); });
    preferencesBox->addStretch(1);

    // Below the log, where the page has room: kept on its own as soon as it changes, apart
    // from the preferences the buttons save.
    QCheckBox* chkNotify = checkBox(this, "chkNotify", "Desktop notifications");
    chkNotify->setToolTip(QStringLiteral(
        "While the window is in the background, chat lines, welcome texts, ended transfers and "
        "played voice clips are told to the desktop."));
    bindCheck(chkNotify, form.chkNotify);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(logging, 1);
    left->addWidget(chkNotify);
    grid->addLayout(left, 1, 0, 2, 1);
    grid->addWidget(options, 1, 1);
    grid->addWidget(preferences, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);
}

}  // namespace qb::ui
