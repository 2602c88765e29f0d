#include "ui/sharepage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/binding.h"
#include "ui/controls.h"
#include "ui/folderchooser.h"
#include "ui/rowdelegate.h"

namespace qb::ui {

SharePage::SharePage(node::Node& node, QWidget* parent) : QWidget(parent), node_(node) {
    core::MainForm& form = node_.frmMain();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);

    QGroupBox* folder = frame(this, "Folder to share Files from");
    auto* folderBox = new QVBoxLayout(folder);
    folderBox->setContentsMargins(6, 4, 6, 6);
    auto* dir2 = new FolderChooser(
        form.Dir2, [this](const std::string& f) { return node_.setShareFolder(f); },
        folder->title(), folder);
    dir2->setObjectName(QStringLiteral("Dir2"));
    auto* file3 = new QListWidget(folder);
    file3->setObjectName(QStringLiteral("File3"));
    bindList(file3, form.File3, wireText(node));
    showRowsInColumns(file3);
    folderBox->addWidget(dir2);
    folderBox->addWidget(file3, 1);

    QGroupBox* sharing = frame(this, "File Sharing");
    auto* sharingBox = new QVBoxLayout(sharing);
    QRadioButton* share = option(sharing, "optShare_0", "Share files");
    QRadioButton* noShare = option(sharing, "optShare_1", "No file sharing");
    sharingBox->addWidget(share);
    sharingBox->addWidget(noShare);
    bindOptions({share, noShare}, form.optShare);

    QGroupBox* uploading = frame(this, "File Uploading");
    auto* uploadingBox = new QVBoxLayout(uploading);
    QCheckBox* chkUpload = checkBox(uploading, "ChkUpload", "Permit uploads to this directory?");
    uploadingBox->addWidget(chkUpload);
    bindCheck(chkUpload, form.ChkUpload);

    QPushButton* cmdUpload = button(this, "cmdUpload", "Upload Selected",
                                    "If connection allows uploading, you can send them a file.");
    auto* right = new QVBoxLayout;
    right->addWidget(sharing);
    right->addWidget(uploading);
    right->addStretch(1);
    right->addWidget(cmdUpload);

    row->addWidget(folder, 1);
    row->addLayout(right, 1);

    connect(cmdUpload, &QPushButton::clicked, this, [this] { node_.cmdUpload_Click(); });
}

}  // namespace qb::ui
