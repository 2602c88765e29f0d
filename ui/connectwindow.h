#pragma once
// The Connect and Search window: connect by address or from a favourite, search the network
// and connect to a node that has the file. Made hidden at start-up and only ever hidden
// afterwards, because its lists hold the favourites and the results for the whole run.

#include <QWidget>
#include <functional>

#include "core/node.h"

class QLineEdit;

namespace qb::ui {

class ConnectWindow : public QWidget {
    Q_OBJECT
public:
    // Design size in pixels at 96 dots per inch (7515 by 3630 in 1/1440 inch).
    static constexpr QSize designSize{501, 242};
    // The nodes nearby and their settings, below what the design holds.
    static constexpr int nearbyHeight = 170;
    static constexpr QSize openSize{designSize.width(), designSize.height() + nearbyHeight};

    explicit ConnectWindow(core::Node& node, QWidget* parent = nullptr);

    // Shows the window in front with the focus in the named box ("txtConnection" or
    // "txtSearch").
    void showWithFocus(const QString& boxName);

    // Runs after "Close" or the close box has hidden the window: the main window comes back.
    std::function<void()> onClosed;

    // The end of the program: the window goes for good.
    void unload();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void follow(bool visible);
    void close_Click();
    void Command1_Click();
    void cmdSearch_Click();
    QWidget* nearbyPart();

    core::Node& node_;
    core::ConnectForm& form_;
    QLineEdit* txtConnection_;
    QLineEdit* txtSearch_;
    bool unloading_ = false;
};

}  // namespace qb::ui
