#include "ui/connectwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "discovery/nearbyform.h"
#include "ui/binding.h"
#include "ui/controls.h"
#include "ui/factsbeside.h"
#include "ui/fittedlabel.h"
#include "ui/heldenterfilter.h"
#include "ui/recentoffer.h"
#include "ui/rowdelegate.h"

namespace qb::ui {

namespace {

const QColor lavender(185, 183, 204);
// Rows hold name TAB address, or file TAB name TAB address: the widest address fits.
const QString addressSample = QStringLiteral("255.255.255.255");

QLabel* namedLabel(QWidget* parent, const char* name, const char* caption) {
    QLabel* l = label(parent, caption);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

// What the latest search is doing, in the words of the label beside the results: the search
// text, and what it did.
struct SearchProgress {
    QString searched, rest;
};

SearchProgress searchProgress(const core::ConnectForm& f, const TextForm& text) {
    if (f.searchedFor.get().empty()) return {};
    const int sent = f.searchSentTo.get(), found = f.searchResults.get();
    return {text.decode(f.searchedFor.get()), QStringLiteral("\": sent to %1 connection%2, %3 "
                                                             "result%4 so far")
                                                  .arg(sent)
                                                  .arg(sent == 1 ? "" : "s")
                                                  .arg(found)
                                                  .arg(found == 1 ? "" : "s")};
}

// Each row of the results tells, when pointed at, the search it answers and, when the lane
// told it, the file's size: the narrow window has no room for a column of its own. The size
// comes after the row's search, so the tooltip is set again as it comes.
void markRowsWithSearch(QListWidget* rows, core::ListBox& searchFor, core::ListBox& sizes,
                        TextForm text) {
    QPointer<QListWidget> p(rows);
    auto mark = [p, &searchFor, &sizes, text](int i) {
        QListWidgetItem* row = p ? p->item(i) : nullptr;
        if (!row || i >= searchFor.count()) return;
        QString tip =
            QStringLiteral("Found by the search for \"%1\"").arg(text.decode(searchFor.item(i)));
        if (i < sizes.count() && !sizes.item(i).empty())
            tip += QStringLiteral(", ") + factsText(sizes.item(i));
        row->setToolTip(tip);
    };
    for (core::ListBox* list : {&searchFor, &sizes})
        list->onChange([mark](core::ListBox::Change c, int i) {
            if (c == core::ListBox::Change::Added) mark(i);
        });
}

QHBoxLayout* boxAndButton(QLineEdit* box, QPushButton* b) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(box, 1);
    row->addWidget(b);
    return row;
}

}  // namespace

ConnectWindow::ConnectWindow(node::Node& node, QWidget* parent)
    : QWidget(parent, Qt::Window), node_(node), form_(node.frmConnect()) {
    setObjectName(QStringLiteral("frmConnect"));
    setWindowTitle(QStringLiteral("Connect and Search"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, lavender);
    pal.setColor(QPalette::Button, lavender);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(openSize);

    txtConnection_ = new QLineEdit(this);
    txtConnection_->setObjectName(QStringLiteral("txtConnection"));
    bindText(txtConnection_, form_.txtConnection, wireText(node));
    HeldEnterFilter::install(txtConnection_);
    offerFromList(txtConnection_, form_.recentAddresses);
    txtConnection_->setToolTip(
        QStringLiteral("The addresses you connected to lately are offered as you type; Down "
                       "shows them all."));
    QPushButton* cmdConnectTo = button(this, "cmdConnectTo", "Connect", nullptr);
    auto* lstConnections = new QListWidget(this);
    lstConnections->setObjectName(QStringLiteral("lstConnections"));
    bindList(lstConnections, form_.lstConnections, wireText(node));
    showRowsInColumns(lstConnections, 2, addressSample);
    QPushButton* cmdRemove = button(this, "CmdRemove", "Remove Selected", nullptr);

    txtSearch_ = new QLineEdit(this);
    txtSearch_->setObjectName(QStringLiteral("txtSearch"));
    bindText(txtSearch_, form_.txtSearch, typedText(node, "txtSearch"));
    HeldEnterFilter::install(txtSearch_);
    QPushButton* cmdSearch = button(this, "cmdSearch", "Search...", nullptr);
    auto* lstSearch = new QListWidget(this);
    lstSearch->setObjectName(QStringLiteral("lstSearch"));
    bindList(lstSearch, form_.lstSearch, wireText(node));
    showRowsInColumns(lstSearch, 3, addressSample);
    markRowsWithSearch(lstSearch, form_.lstSearchFor, form_.lstSearchFacts, wireText(node));
    QPushButton* command1 = button(this, "Command1", "Connect to  file sorce", nullptr);
    QPushButton* cmdDownloadResult =
        button(this, "cmdDownloadResult", "Download Result",
               "Download the selected result: connects to the node that has it when needed. A "
               "double-click on a result does the same.");
    // A long search text loses its middle rather than widening the window or cutting what
    // the search did at its edge; the tooltip holds the whole line.
    auto* progress = new FittedLabel(this);
    progress->setObjectName(QStringLiteral("lblSearchProgress"));
    {
        QPointer<FittedLabel> p(progress);
        auto show = [p, &f = form_, text = wireText(node)] {
            if (!p) return;
            const SearchProgress now = searchProgress(f, text);
            if (now.searched.isEmpty())
                p->setLine({}, {}, {});
            else
                p->setLine(QStringLiteral("\""), now.searched, now.rest);
        };
        show();
        form_.searchedFor.onChange([show](const std::string&) { show(); });
        form_.searchSentTo.onChange([show](const int&) { show(); });
        form_.searchResults.onChange([show](const int&) { show(); });
    }

    QPushButton* cmdClose = button(this, "cmdClose", "Close", nullptr);
    QFont bold = cmdClose->font();
    bold.setBold(true);
    cmdClose->setFont(bold);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(namedLabel(this, "Label3", "Enter new IP address to connect to "));
    left->addLayout(boxAndButton(txtConnection_, cmdConnectTo));
    left->addSpacing(4);
    left->addWidget(namedLabel(this, "Label1", "Name and IP of Favorite connections"));
    left->addWidget(lstConnections, 1);
    left->addWidget(cmdRemove, 0, Qt::AlignLeft);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(namedLabel(this, "Label2", "Do a Search for:"));
    right->addLayout(boxAndButton(txtSearch_, cmdSearch));
    right->addSpacing(4);
    right->addWidget(namedLabel(this, "Label4", "Matches found, Location name, and IP"));
    right->addWidget(lstSearch, 1);
    auto* resultButtons = new QHBoxLayout;
    resultButtons->setSpacing(4);
    resultButtons->addWidget(command1);
    resultButtons->addWidget(cmdDownloadResult);
    resultButtons->addStretch(1);
    right->addLayout(resultButtons);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(12);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // The search's line across the window: beside the button it had too little room.
    grid->addWidget(progress, 1, 0, 1, 2);
    grid->addWidget(nearbyPart(), 2, 0, 1, 2);
    grid->addWidget(cmdClose, 3, 0, 1, 2, Qt::AlignHCenter);
    // The results hold three columns, the favourites two.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);

    connect(cmdConnectTo, &QPushButton::clicked, this, [this] { node_.cmdConnectTo_Click(); });
    connect(txtConnection_, &QLineEdit::returnPressed, this,
            [this] { node_.txtConnection_KeyPress(13); });
    connect(cmdSearch, &QPushButton::clicked, this, &ConnectWindow::cmdSearch_Click);
    connect(txtSearch_, &QLineEdit::returnPressed, this, [this] { node_.txtSearch_KeyPress(13); });
    // A result clicked, or reached with the arrow keys, stands for the address at the same
    // index. The list's binding has taken the new row into the form before this runs.
    connect(lstSearch, &QListWidget::itemSelectionChanged, this,
            [this] { node_.lstSearch_Click(form_.lstSearch.selected()); });
    connect(command1, &QPushButton::clicked, this, &ConnectWindow::Command1_Click);
    connect(cmdDownloadResult, &QPushButton::clicked, this,
            [this] { node_.cmdDownloadResult_Click(); });
    connect(lstSearch, &QListWidget::itemDoubleClicked, this,
            [this, lstSearch](QListWidgetItem* item) {
                node_.lstSearch_DblClick(lstSearch->row(item));
            });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { node_.CmdRemove_Click(); });
    // A favourite picked with the mouse or, while the list has the focus, with the keys; the
    // list's own moves as entries come and go pick nothing.
    connect(lstConnections, &QListWidget::itemClicked, this,
            [this, lstConnections](QListWidgetItem* item) {
                node_.lstConnections_Click(lstConnections->row(item));
            });
    connect(lstConnections, &QListWidget::currentRowChanged, this, [this, lstConnections](int row) {
        if (lstConnections->hasFocus() && row >= 0) node_.lstConnections_Click(row);
    });
    connect(cmdClose, &QPushButton::clicked, this, &ConnectWindow::close_Click);

    QPointer<ConnectWindow> self(this);
    form_.visible.onChange([self](const bool&) {
        if (self) self->follow(self->form_.visible.get());
    });
    follow(form_.visible.get());
}

// The nodes heard on this network: a row connects by double-click or by its button, through
// the same path as an address typed.
QWidget* ConnectWindow::nearbyPart() {
    auto& nearby = node_.frmNearby();
    auto* part = new QWidget(this);
    part->setObjectName(QStringLiteral("fraNearby"));
    part->setFixedHeight(nearbyHeight);
    auto* lstNearby = new QListWidget(part);
    lstNearby->setObjectName(QStringLiteral("lstNearby"));
    bindList(lstNearby, nearby.lstNearby, wireText(node_));
    showRowsInColumns(lstNearby, 3, QStringLiteral("connected"));
    QPushButton* cmdNearby = button(part, "cmdNearbyConnect", "Connect to Nearby", nullptr);
    QCheckBox* chkDiscovery = checkBox(part, "chkDiscovery", "Find nodes nearby");
    bindCheck(chkDiscovery, nearby.chkDiscovery);
    auto* interfaces = new QLineEdit(part);
    interfaces->setObjectName(QStringLiteral("txtDiscoveryInterfaces"));
    interfaces->setPlaceholderText(QStringLiteral("every interface"));
    interfaces->setToolTip(QStringLiteral("The network interfaces to look on, e.g. eth0, wlan0"));
    interfaces->setText(QString::fromStdString(nearby.txtDiscoveryInterfaces.get()));
    // Taken when the edit is done, not at every key: each change opens the socket anew.
    connect(interfaces, &QLineEdit::editingFinished, this, [&nearby, interfaces] {
        nearby.txtDiscoveryInterfaces = interfaces->text().trimmed().toStdString();
    });
    QPointer<QLineEdit> box(interfaces);
    nearby.txtDiscoveryInterfaces.onChange([box](const std::string& v) {
        if (box && box->text().toStdString() != v) box->setText(QString::fromStdString(v));
    });
    auto* hint = new QLabel(part);
    hint->setObjectName(QStringLiteral("lblNearbyHint"));
    hint->setWordWrap(true);
    bindLabel(hint, nearby.lblNearbyHint, wireText(node_));

    auto* settings = new QHBoxLayout;
    settings->addWidget(chkDiscovery);
    settings->addWidget(label(part, "on"));
    settings->addWidget(interfaces, 1);
    settings->addWidget(cmdNearby);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    column->addWidget(namedLabel(part, "lblNearby", "Nodes nearby: name, address and port"));
    column->addWidget(lstNearby, 1);
    column->addWidget(hint);
    column->addLayout(settings);

    connect(lstNearby, &QListWidget::itemDoubleClicked, this,
            [this, lstNearby](QListWidgetItem* item) {
                node_.lstNearby_DblClick(lstNearby->row(item));
            });
    connect(cmdNearby, &QPushButton::clicked, this,
            [this, &nearby] { node_.lstNearby_DblClick(nearby.lstNearby.selected()); });
    return part;
}

// Setting the field keeps the form in step with the window. The calls after it also serve a window
// that is already open, bringing it to the front, and a box name that is not found leaves the
// focus where it was.
void ConnectWindow::showWithFocus(const QString& boxName) {
    form_.visible = true;
    show();
    raise();
    activateWindow();
    if (QWidget* box = findChild<QWidget*>(boxName)) box->setFocus(Qt::OtherFocusReason);
}

void ConnectWindow::unload() {
    // Set before hiding. From here on follow() does nothing and closeEvent() lets the close
    // through, and the form's visible field is left as it was.
    unloading_ = true;
    hide();
}

void ConnectWindow::follow(bool visible) {
    if (unloading_) return;
    // Acts only when the window and the field disagree, so a repeated value does nothing.
    if (visible && !isVisible()) show();
    if (!visible && isVisible()) hide();
}

void ConnectWindow::closeEvent(QCloseEvent* e) {
    if (unloading_) {
        e->accept();
        return;
    }
    // The close box does what "Close" does; the window is hidden, never destroyed.
    e->ignore();
    close_Click();
}

void ConnectWindow::close_Click() {
    node_.cmdClose_Click();
    // Runs after the node has handled the close, so the callback sees the state that left behind.
    // It may be unset.
    if (onClosed) onClosed();
}

void ConnectWindow::Command1_Click() { node_.frmConnect_Command1_Click(); }

void ConnectWindow::cmdSearch_Click() { node_.cmdSearch_Click(); }

}  // namespace qb::ui
