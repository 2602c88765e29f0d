/*
 * Lays out two equal halves: the download folder with its files on the left, a peer's listing with
 * its request button on the right. The constructor does all the work, tying each list and label to
 * a field of the main form and handing clicks to the node. The page keeps only a reference to the
 * node, which must outlive it.
 */
#include "ui/downloadpage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/binding.h"
#include "ui/controls.h"
#include "ui/factsbeside.h"
#include "ui/folderchooser.h"
#include "ui/rowdelegate.h"

namespace qb::ui {

DownloadPage::DownloadPage(node::Node& node, QWidget* parent) : QWidget(parent), node_(node) {
    core::MainForm& form = node_.frmMain();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);

    QGroupBox* folder = frame(this, "Folder to Download Files into");
    auto* folderBox = new QVBoxLayout(folder);
    folderBox->setContentsMargins(6, 4, 6, 6);
    // A picked folder goes through the node instead of being written to Dir1 here; the chooser
    // shows whatever path Dir1 then holds, so a refused folder leaves the old one.
    auto* dir1 = new FolderChooser(
        form.Dir1, [this](const std::string& f) { return node_.setDownloadFolder(f); },
        folder->title(), folder);
    dir1->setObjectName(QStringLiteral("Dir1"));
    auto* file1 = new QListWidget(folder);
    file1->setObjectName(QStringLiteral("File1"));
    // Names from the local disk are read as UTF-8, unlike the peer's rows below, which go through
    // wireText.
    bindList(file1, form.File1, TextForm::utf8());
    showRowsInColumns(file1);
    folderBox->addWidget(dir1);
    folderBox->addWidget(file1, 1);
    QPushButton* command1 = button(this, "Command1", "Show Hosts Files",
                                   "Look into connections file sharing directory.");
    auto* left = new QVBoxLayout;
    left->addWidget(folder, 1);
    left->addWidget(command1);

    QGroupBox* host = frame(this, "Host download folder");
    auto* hostBox = new QVBoxLayout(host);
    hostBox->setContentsMargins(6, 4, 6, 6);
    auto* lblFilesFrom = new QLabel(host);
    lblFilesFrom->setObjectName(QStringLiteral("lblFilesFrom"));
    bindLabel(lblFilesFrom, form.lblFilesFrom, wireText(node));
    // Whose files they are and what to do with them, whole, on as many lines as it takes.
    lblFilesFrom->setWordWrap(true);
    hostBox->addWidget(lblFilesFrom);
    auto* lstFiles = new QListWidget(host);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    bindList(lstFiles, form.lstFiles, wireText(node));
    RowDelegate* columns = showRowsInColumns(lstFiles, 3, QStringLiteral("12/31/2099"));
    columns->setBesideRole(factsRole);
    // Facts are matched to rows by index, and an entry with no row yet is dropped, so the row must
    // be added first. An entry "\t" plus seconds shows "?" and the day.
    showFactsBeside(lstFiles, form.lstFilesFacts);
    hostBox->addWidget(lstFiles);
    QPushButton* cmdRequestFile = button(this, "cmdRequestFile", "Request Selected File",
                                         "Select file above, and press this button to download.");
    auto* right = new QVBoxLayout;
    right->addWidget(host, 1);
    right->addWidget(cmdRequestFile);

    row->addLayout(left, 1);
    row->addLayout(right, 1);

    connect(command1, &QPushButton::clicked, this, [this] { node_.Command1_Click(); });
    connect(cmdRequestFile, &QPushButton::clicked, this, [this] { node_.cmdRequestFile_Click(); });
    // The row number is all the node gets, so the widget must keep the order of form.lstFiles;
    // sorting it here would pick another file.
    connect(lstFiles, &QListWidget::itemDoubleClicked, this,
            [this, lstFiles](QListWidgetItem* i) { node_.lstFiles_DblClick(lstFiles->row(i)); });
}

}  // namespace qb::ui
