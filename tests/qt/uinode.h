#pragma once
// A node with its windows and no network, for the window tests.

#include <QApplication>
#include <QTabWidget>
#include <QWidget>

#include "node/node.h"
#include "offlineservices.h"
#include "ui/mainwindow.h"
#include "ui/qtview.h"

namespace qb::qttest {

struct UiNode {
    OfflineServices services;
    ui::QtView view;
    node::Node node{services.with(view), {"/tmp/quinbarrow-ui-test/", "/tmp"}};
    ui::MainWindow window{node};

    core::MainForm& form() { return node.frmMain(); }

    template <typename W = QWidget>
    W* find(const char* name) const {
        return window.findChild<W*>(QString::fromUtf8(name));
    }
    QTabWidget* tabs() const { return find<QTabWidget>("SSTab1"); }
    // The page index that holds the control, or -1.
    int pageOf(const QWidget* w) const {
        for (int i = 0; i < tabs()->count(); ++i)
            if (tabs()->widget(i)->isAncestorOf(w)) return i;
        return -1;
    }
};

}  // namespace qb::qttest
