#include "ui/qtview.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "ui/text.h"

namespace qb::ui {

namespace {

// A box wraps its text at spaces only: a long run without one (a peer's bytes, a path) would
// make it as wide as the run. Such runs get a break opportunity that shows nothing.
constexpr int unbrokenRunCharsMax = 40;

QString breakableText(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / unbrokenRunCharsMax);
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > unbrokenRunCharsMax) {
            out += QChar(0x200B);  // zero-width space
            run = 1;
        }
        out += c;
    }
    return out;
}

}  // namespace

QtView::QtView(QObject* parent) : QObject(parent) {}

QtView::~QtView() {
    if (current_) {
        current_->disconnect(this);
        delete current_;
    }
}

void QtView::messageBox(const std::string& text, platform::BoxOrigin origin) {
    if (queue_.push(PendingBox{text, origin, {}})) schedule();
}

void QtView::question(const std::string& text, std::function<void(bool yes)> answer) {
    if (!answer) answer = [](bool) {};
    if (queue_.push(PendingBox{text, platform::BoxOrigin::User, std::move(answer)})) schedule();
}

void QtView::saveQuestion(const std::string& text,
                          std::function<void(platform::SaveAnswer)> answer) {
    if (!answer) answer = [](platform::SaveAnswer) {};
    if (queue_.push(PendingBox{text, platform::BoxOrigin::User, {}, std::move(answer)})) schedule();
}

void QtView::replaceQuestion(const std::string& text,
                             std::function<void(platform::ReplaceAnswer)> answer) {
    using platform::ReplaceAnswer;
    using platform::SaveAnswer;
    auto asSave = [answer = std::move(answer)](SaveAnswer a) {
        if (answer)
            answer(a == SaveAnswer::Save       ? ReplaceAnswer::Replace
                   : a == SaveAnswer::DontSave ? ReplaceAnswer::KeepBoth
                                               : ReplaceAnswer::Cancel);
    };
    PendingBox box{text, platform::BoxOrigin::User, {}, std::move(asSave)};
    box.replace = true;
    if (queue_.push(std::move(box))) schedule();
}

void QtView::schedule() {
    if (scheduled_ || current_) return;
    scheduled_ = true;
    // Shown from the event loop, after the handler that asked has returned.
    QTimer::singleShot(0, this, &QtView::showNext);
}

void QtView::showNext() {
    scheduled_ = false;
    if (current_) return;
    std::optional<PendingBox> next = queue_.pop();
    if (!next) return;
    const bool isSave = next->isSaveQuestion();
    const bool isQuestion = next->isQuestion() && !isSave;
    const QMessageBox::StandardButtons buttons =
        isSave       ? (QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)
        : isQuestion ? (QMessageBox::Yes | QMessageBox::No)
                     : QMessageBox::Ok;
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Quinbarrow"),
                        breakableText(TextForm::utf8().decode(next->text)), buttons, boxParent_);
    box->setObjectName(QStringLiteral("QuinbarrowBox"));
    // The text is shown as it stands; a message holding "<" is no markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The rest of the program stays usable while a box is up.
    box->setWindowModality(Qt::NonModal);
    if (isQuestion) {
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);  // Esc and the close box both answer No
    }
    if (isSave) {
        // Each desktop style words Discard its own way; the question's answers are these.
        box->button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
        if (next->replace) {
            box->button(QMessageBox::Save)->setText(QStringLiteral("Replace"));
            box->button(QMessageBox::Discard)->setText(QStringLiteral("Keep Both"));
        }
        // Enter loses nothing: for a file that is there, it stays.
        box->setDefaultButton(next->replace ? QMessageBox::Discard : QMessageBox::Save);
        box->setEscapeButton(QMessageBox::Cancel);  // Esc and the close box both answer Cancel
    }
    for (QAbstractButton* b : box->buttons()) b->setIcon(QIcon());
    currentAnswer_ = std::move(next->answer);
    currentSaveAnswer_ = std::move(next->saveAnswer);
    current_ = box;
    connect(box, &QMessageBox::finished, this, &QtView::finished);
    box->show();
}

void QtView::finished(int result) {
    current_ = nullptr;
    std::function<void(bool)> answer = std::move(currentAnswer_);
    std::function<void(platform::SaveAnswer)> saveAnswer = std::move(currentSaveAnswer_);
    currentAnswer_ = nullptr;
    currentSaveAnswer_ = nullptr;
    if (answer) answer(result == QMessageBox::Yes);
    if (saveAnswer)
        saveAnswer(result == QMessageBox::Save      ? platform::SaveAnswer::Save
                   : result == QMessageBox::Discard ? platform::SaveAnswer::DontSave
                                                    : platform::SaveAnswer::Cancel);
    schedule();
}

QWidget* QtView::control(const std::string& controlName) {
    const QString name = QString::fromStdString(controlName);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* w = top->objectName() == name ? top : top->findChild<QWidget*>(name);
        if (w) return w;
    }
    return nullptr;
}

void QtView::setFocus(const std::string& controlName) {
    QWidget* w = control(controlName);
    if (!w) return;
    // The control takes the focus where it stands; the page it is on is not changed.
    w->setFocus(Qt::OtherFocusReason);
    QWidget* window = w->window();
    if (window->isVisible() && QApplication::activeWindow() &&
        QApplication::activeWindow() != window && !current_) {
        window->raise();
        window->activateWindow();
    }
}

bool QtView::isTextEntry(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
    return false;
}

void QtView::offerFocus(const std::string& controlName) {
    QWidget* w = control(controlName);
    // A control on a page not shown would take the keys unseen, or turn the page.
    if (!w || !w->isVisible() || !w->isEnabled()) return;
    // The window's own focus, whether or not it is the active one: when the user comes back
    // to it, the keys go where they went before.
    const QWidget* holder = w->window()->focusWidget();
    if (holder && holder != w && isTextEntry(holder)) return;
    w->setFocus(Qt::OtherFocusReason);
}

}  // namespace qb::ui
