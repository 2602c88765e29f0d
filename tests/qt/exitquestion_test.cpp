// Ending the program from its window with changed preferences: the close box and File, Exit
// ask once, and only Save that worked or Don't Save let it end; the status line says what the
// saves wrote.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "eventloop.h"
#include "ui/statusbar.h"
#include "windowhost.h"

namespace qb::qttest {
namespace {

namespace fs = std::filesystem;

// Both fixtures look for a free port on this loopback address and then start their host on it.
constexpr const char* hostIP = "127.0.0.91";

// Binary mode keeps the bytes as they stand, so that a test can compare the CR LF line ends. A
// file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

enum class Way { CloseBox, MenuExit };

// Runs each test once per Way. A test ticks a box to make the preferences differ, calls end() to
// try to leave, answers the question and then looks at the window, the node and the file on disk.
class ExitQuestion : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown(), where
        // resetting a null host_ does nothing.
        ASSERT_TRUE(root_.isValid());
        const int port = freePortOn({QHostAddress(QString::fromUtf8(hostIP))});
        ASSERT_NE(port, 0);
        host_ = std::make_unique<WindowHost>(hostIP, "Ann", root_.path().toStdString(), port);
        prefs_ = host_->dir / "app" / "preferences.cfg";
    }
    void TearDown() override { host_.reset(); }

    // The user ends the program the way the test is about; the question on screen, or null
    // once the event loop has had its chance to show one.
    QMessageBox* end() {
        if (GetParam() == Way::CloseBox)
            host_->window->close();
        else
            host_->find<QAction>("mnuExit")->trigger();
        // Running out of time is no failure here: when no question comes, the wait takes its full
        // 500 ms and the caller judges the pointer it gets.
        spinUntil([&] { return host_->view.currentBox() && host_->view.currentBox()->isVisible(); },
                  500);
        return host_->view.currentBox();
    }
    // Needs both signs of life: a visible window whose node has stopped listening in slot 0 does
    // not count as running, nor does a listening node with a hidden window.
    bool running() const {
        return host_->window->isVisible() &&
               host_->node->state().slotState(0) == platform::kStateListening;
    }
    // A click toggles the box, so one tick makes the preferences differ and a second on the same
    // box would put it back.
    void tick(const char* box) { QTest::mouseClick(host_->find<QCheckBox>(box), Qt::LeftButton); }

    QTemporaryDir root_;
    std::unique_ptr<WindowHost> host_;
    fs::path prefs_;
};

TEST_P(ExitQuestion, UnchangedPreferencesEndAtOnce) {
    EXPECT_EQ(end(), nullptr);
    EXPECT_FALSE(host_->window->isVisible());
    EXPECT_TRUE(host_->view.questions.empty());
}

TEST_P(ExitQuestion, CancelKeepsTheProgramAndDontSaveEndsItLeavingTheFile) {
    // Taken before the tick, so that both Cancel and Don't Save can be held against the same
    // bytes.
    const std::string saved = readFile(prefs_);
    tick("ChkIPs");
    QMessageBox* box = end();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Save the changed preferences before quitting?"));
    QStringList captions;
    // Button texts may carry & as a shortcut marker, and the button order follows the desktop's
    // style; stripping and sorting make the comparison independent of both.
    for (QAbstractButton* b : box->buttons()) captions << b->text().remove(u'&');
    captions.sort();
    EXPECT_EQ(captions, (QStringList{"Cancel", "Don't Save", "Save"}));
    host_->answerBox(box, "Cancel");
    // Gives an end that was only put off until later its chance to happen before running() is
    // asked.
    spinFor(50);
    EXPECT_TRUE(running());
    EXPECT_EQ(readFile(prefs_), saved);

    box = end();
    ASSERT_NE(box, nullptr) << "a later try asks again";
    host_->answerBox(box, "Don't Save");
    ASSERT_TRUE(spinUntil([&] { return !host_->window->isVisible(); }, 2000));
    EXPECT_EQ(readFile(prefs_), saved);
    // One question for each of the two tries: neither answer brought up another.
    EXPECT_EQ(host_->view.questions.size(), 2u);
}

TEST_P(ExitQuestion, SaveWritesThePreferencesAndEnds) {
    tick("ChkTime");
    QMessageBox* box = end();
    ASSERT_NE(box, nullptr);
    QAbstractButton* save = box->button(QMessageBox::Save);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !host_->window->isVisible(); }, 2000));
    const std::string file = readFile(prefs_);
    // Compares only what comes before the first #TRUE#: the quoted name, the port and three number
    // lines. The port is read from the node because each run picks a free one.
    EXPECT_EQ(file.substr(0, file.find("#TRUE#")),
              "\"Ann\"\r\n" + std::to_string(host_->node->state().connectionPort) +
                  "\r\n0\r\n0\r\n1\r\n");
    // The failing save in the next test puts its message into boxes, so an empty list means that
    // no such message came up.
    EXPECT_TRUE(host_->view.boxes.empty());
}

TEST_P(ExitQuestion, ASaveThatFailsShowsItsBoxAndTheProgramGoesOn) {
    // A folder where the file should be: it can be neither read nor replaced.
    fs::remove(prefs_);
    fs::create_directory(prefs_);
    tick("ChkTransfers");
    QMessageBox* box = end();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Save), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !host_->view.boxes.empty(); }, 2000));
    // Only the start is compared, as what follows depends on the temporary folder.
    EXPECT_TRUE(host_->view.boxes[0].starts_with("Quinbarrow could not save the preferences in "));
    spinFor(50);
    EXPECT_TRUE(running());
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitQuestion, ::testing::Values(Way::CloseBox, Way::MenuExit),
                         [](const auto& info) {
                             return info.param == Way::CloseBox ? "CloseBox" : "MenuExit";
                         });

class StatusLine : public ::testing::Test {
protected:
    // line_ points into the window that host_ owns, so it is valid only while host_ lives.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        const int port = freePortOn({QHostAddress(QString::fromUtf8(hostIP))});
        ASSERT_NE(port, 0);
        host_ = std::make_unique<WindowHost>(hostIP, "Ann", root_.path().toStdString(), port);
        app_ = (host_->dir / "app").string();
        line_ = host_->find<QLabel>("StatusBar1_message");
        host_->showPage("Settings/Log");
    }
    // The panels are all there, side by side, under the line.
    void expectPanels() const {
        for (int n = 1; n <= 4; ++n) {
            QLabel* panel = host_->find<QLabel>(qPrintable(QStringLiteral("StatusBar1_%1").arg(n)));
            EXPECT_TRUE(panel->isVisible()) << n;
            // Both positions are mapped to the window first, since y() values relative to
            // different parents could not be compared.
            EXPECT_GT(panel->mapTo(host_->window.get(), QPoint()).y(),
                      line_->mapTo(host_->window.get(), QPoint()).y())
                << n;
        }
        // A message in the line must leave the panel's own text alone.
        EXPECT_EQ(host_->find<QLabel>("StatusBar1_2")->text(),
                  QStringLiteral("Connections open: 0"));
    }

    // Declared before host_ and so destroyed after it: this fixture has no TearDown(), and the
    // folder must outlast the host working in it.
    QTemporaryDir root_;
    std::unique_ptr<WindowHost> host_;
    std::string app_;
    QLabel* line_ = nullptr;
};

TEST_F(StatusLine, SavingPreferencesAndTheLogSaysWhatWentWhere) {
    EXPECT_TRUE(line_->text().isEmpty());
    host_->click("cmdSave");
    const QString prefs =
        QString::fromStdString("Preferences saved to " + app_ + "/preferences.cfg.");
    // The tool tip holds the whole message, while the visible text may have lost its middle to fit
    // the width.
    EXPECT_EQ(line_->toolTip(), prefs);
    EXPECT_TRUE(line_->isVisible());
    expectPanels();

    host_->click("Command6");
    host_->click("cmdSaveLog");
    const QString said = line_->toolTip();
    const QString start = QString::fromStdString("Log saved to " + app_ + "/Log_");
    ASSERT_TRUE(said.startsWith(start)) << said.toStdString();
    ASSERT_TRUE(said.endsWith(QStringLiteral(" and cleared."))) << said.toStdString();
    // start ends in the four characters "Log_", so stepping back four keeps them in the name. With
    // "Log_7 and cleared." left after mid(), chopped() drops the 13 characters of " and cleared."
    // and leaves "Log_7".
    const QString name = said.mid(start.size() - 4).chopped(int(qstrlen(" and cleared.")));
    EXPECT_TRUE(fs::is_regular_file(fs::path(app_) / name.toStdString())) << name.toStdString();
    expectPanels();
    EXPECT_TRUE(host_->view.boxes.empty());
}

TEST_F(StatusLine, ALongMessageLosesItsMiddleAndTheWindowKeepsItsSize) {
    const QSize before = host_->window->size();
    // The path need not exist: the message is set directly below and nothing is saved.
    const std::string longPath = app_ + std::string(300, 'x') + "/preferences.cfg";
    host_->node->frmMain().statusMessage = "Preferences saved to " + longPath + ".";
    spinFor(20);
    EXPECT_EQ(host_->window->size(), before);
    EXPECT_TRUE(line_->text().startsWith(QStringLiteral("Preferences saved to ")));
    EXPECT_TRUE(line_->text().endsWith(QStringLiteral("preferences.cfg.")))
        << line_->text().toStdString();
    // Measured in the label's own font, the shortened text must fit inside the label; the checks
    // above show that both its ends survived.
    EXPECT_LE(line_->fontMetrics().horizontalAdvance(line_->text()), line_->contentsRect().width());
    EXPECT_EQ(line_->toolTip().toStdString(), "Preferences saved to " + longPath + ".");
    expectPanels();
}

}  // namespace
}  // namespace qb::qttest
