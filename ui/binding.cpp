/*
 * Ties widgets to fields with one recurring pattern: an apply closure copies the field into the
 * widget, runs once at binding time, and is registered to run at each later change. Where the user
 * can edit, a widget signal carries the value back, unless the shared guard says the binding
 * itself is writing. Closures hold the widget through a QPointer, which turns null when it is
 * destroyed, but hold the field by plain reference, so the field must outlive them. Labels and the
 * enabled state go one way, from field to widget.
 */
#include "ui/binding.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <memory>

#include "node/node.h"
#include "ui/selectionfollower.h"
#include "ui/text.h"

namespace qb::ui {

namespace {

// Set while the binding itself writes to the widget, so the widget's change signal is not
// taken for the user's edit.
using Guard = std::shared_ptr<bool>;

// Restores the earlier value instead of false, so nested updates stay guarded: the outer one saves
// false, an inner one saves true and puts true back, and the flag drops when the outer one ends.
// Being a destructor, it also covers early returns.
class Applying {
public:
    explicit Applying(const Guard& g) : g_(g), was_(*g) { *g_ = true; }
    ~Applying() { *g_ = was_; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    // A reference, not a share in ownership: the guard passed in must outlive this object. The
    // callers pass one held by the running closure or by the bind function.
    const Guard& g_;
    bool was_;
};

}  // namespace

TextForm wireText(const node::Node&) { return TextForm::utf8(); }

// The callback runs long after this returns, so it keeps its own copy of control, while node is
// held by reference and must outlive the form.
TextForm typedText(node::Node& node, std::string control) {
    return TextForm::typed(node.codePage(), [&node, control](std::u32string unheld) {
        node.textNotHeld(control, std::move(unheld));
    });
}

// Compares encoded bytes, not the shown characters, to decide whether the box needs rewriting. An
// edit that already matches the field therefore keeps its cursor position, while a listener that
// changes the field to something else still gets its text into the box.
void bindText(QLineEdit* w, core::Field<std::string>& f, TextForm text) {
    auto guard = std::make_shared<bool>(false);
    QPointer<QLineEdit> p(w);
    auto apply = [p, &f, guard, text] {
        if (!p) return;
        // What the user typed stays as typed while the field holds it, "?" and all.
        if (text.encode(p->text()) == f.get()) return;
        Applying a(guard);
        p->setText(text.decode(f.get()));
        text.shown();
    };
    apply();
    f.onChange([apply](const std::string&) { apply(); });
    QObject::connect(w, &QLineEdit::textChanged, w, [&f, guard, text](const QString& t) {
        if (!*guard) f.set(text.encode(t, true));
    });
}

void bindLines(QPlainTextEdit* w, core::Field<std::string>& f, TextForm text) {
    auto guard = std::make_shared<bool>(false);
    QPointer<QPlainTextEdit> p(w);
    auto apply = [p, &f, guard, text] {
        if (!p) return;
        if (text.encodeLines(p->toPlainText()) == f.get()) return;
        Applying a(guard);
        p->setPlainText(text.decodeLines(f.get()));
        // setPlainText leaves the cursor at the start; typing should go on after the text.
        p->moveCursor(QTextCursor::End);
        text.shown();
    };
    apply();
    f.onChange([apply](const std::string&) { apply(); });
    // This signal carries no text, unlike the one of QLineEdit, so the content is read from the
    // widget.
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [p, &f, guard, text] {
        if (!*guard && p) f.set(text.encodeLines(p->toPlainText(), true));
    });
}

void bindLabel(QLabel* w, core::Field<std::string>& f, TextForm text) {
    QPointer<QLabel> p(w);
    // By default a label guesses whether its text is markup; a name such as "<b>x</b>" must show
    // as written.
    w->setTextFormat(Qt::PlainText);
    auto apply = [p, &f, text] {
        if (p) p->setText(text.decode(f.get()));
    };
    apply();
    f.onChange([apply](const std::string&) { apply(); });
}

void bindEnabled(QWidget* w, core::Field<bool>& f) {
    QPointer<QWidget> p(w);
    auto apply = [p, &f] {
        if (p) p->setEnabled(f.get());
    };
    apply();
    f.onChange([apply](const bool&) { apply(); });
}

void bindCheck(QCheckBox* w, core::Field<int>& f) {
    // A box holds 0 (unticked) or 1 (ticked); 2 is the greyed state a stored value may ask for.
    auto guard = std::make_shared<bool>(false);
    QPointer<QCheckBox> p(w);
    w->setTristate(false);
    auto apply = [p, &f, guard] {
        if (!p) return;
        // Other values show greyed too: a field holding 5 keeps its 5, because the guard blocks
        // the write back, until the user changes the box.
        const int v = f.get();
        const Qt::CheckState s = v == 0   ? Qt::Unchecked
                                 : v == 1 ? Qt::Checked
                                          : Qt::PartiallyChecked;
        if (p->checkState() == s) return;
        Applying a(guard);
        p->setCheckState(s);
    };
    apply();
    f.onChange([apply](const int&) { apply(); });
    // Qt numbers the states differently, with 1 for partial and 2 for ticked, so s cannot be
    // stored as it comes.
    QObject::connect(w, &QCheckBox::stateChanged, w, [&f, guard](int s) {
        if (*guard) return;
        f.set(s == Qt::Checked ? 1 : s == Qt::Unchecked ? 0 : 2);
    });
}

// The position in the vector is the value stored, so reordering the buttons changes what a saved
// number means. A value outside the range, such as -1, leaves no button ticked.
void bindOptions(const std::vector<QRadioButton*>& options, core::Field<int>& f) {
    auto guard = std::make_shared<bool>(false);
    std::vector<QPointer<QRadioButton>> ps(options.begin(), options.end());
    auto apply = [ps, &f, guard] {
        const int v = f.get();
        Applying a(guard);
        for (int i = 0; i < static_cast<int>(ps.size()); ++i) {
            QRadioButton* b = ps[static_cast<std::size_t>(i)];
            if (!b || b->isChecked() == (i == v)) continue;
            // Auto-exclusive buttons refuse to untick the checked one on their own.
            const bool exclusive = b->autoExclusive();
            // Going from 2 to 0, button 0 is ticked while 2 still is, and the loop unticks 2 at
            // its turn.
            b->setAutoExclusive(false);
            b->setChecked(i == v);
            b->setAutoExclusive(exclusive);
        }
    };
    apply();
    f.onChange([apply](const int&) { apply(); });
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        QRadioButton* b = options[static_cast<std::size_t>(i)];
        // One choice toggles two buttons; only the one going on may write its index.
        QObject::connect(b, &QRadioButton::toggled, b, [i, &f, guard](bool on) {
            if (on && !*guard) f.set(i);
        });
    }
}

void bindList(QListWidget* w, core::ListBox& list, TextForm text) {
    auto guard = std::make_shared<bool>(false);
    QPointer<QListWidget> p(w);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list widget moves its selection on its own when rows come and go; the field's
    // selection is the one that counts.
    auto* follower = new SelectionFollower(w, [p, &list] {
        // The row is checked against the widget's own count, and no selection gives an invalid
        // index.
        const int i = list.selected();
        return p && i >= 0 && i < p->count() ? p->model()->index(i, 0) : QModelIndex();
    });
    // Neither checks the widget nor sets the guard; callers must do both first.
    auto rebuild = [p, &list, text] {
        p->clear();
        QStringList texts;
        texts.reserve(list.count());
        for (const auto& s : list.items()) texts << text.decode(s);
        p->addItems(texts);
    };
    {
        Applying a(guard);
        rebuild();
        follower->follow();
    }
    QPointer<SelectionFollower> f(follower);
    list.onChange([p, f, &list, guard, rebuild, text](core::ListBox::Change c, int at) {
        if (!p || !f) return;
        Applying a(guard);
        switch (c) {
            case core::ListBox::Change::Added:
                p->insertItem(at, text.decode(list.item(at)));
                break;
            case core::ListBox::Change::Removed:
                // takeItem hands the row over to the caller, hence the delete; for a row that does
                // not exist it gives null, which delete accepts.
                delete p->takeItem(at);
                break;
            case core::ListBox::Change::Reset:
                // A valid row is rewritten in place; any other position, such as -1, refills the
                // whole list.
                if (at >= 0 && at < p->count() && at < list.count())
                    p->item(at)->setText(text.decode(list.item(at)));
                else
                    rebuild();
                break;
            case core::ListBox::Change::Selection:
                break;
        }
        // Runs after every kind of change and still under the guard, so the selection Qt moved by
        // itself is put right without reaching the list.
        f->follow();
    });
    QObject::connect(w, &QListWidget::itemSelectionChanged, w, [p, &list, guard] {
        if (*guard || !p) return;
        const auto rows = p->selectionModel()->selectedRows();
        // Clearing the selection is passed on as -1.
        list.select(rows.isEmpty() ? -1 : rows.first().row());
    });
}

void bindPage(QTabWidget* w, core::Field<int>& f) {
    auto guard = std::make_shared<bool>(false);
    QPointer<QTabWidget> p(w);
    auto apply = [p, &f, guard] {
        if (!p || p->currentIndex() == f.get()) return;
        // An index with no page is ignored: with three pages, 3 or -1 leaves the current one
        // showing and the field as it is.
        if (f.get() < 0 || f.get() >= p->count()) return;
        Applying a(guard);
        p->setCurrentIndex(f.get());
    };
    apply();
    f.onChange([apply](const int&) { apply(); });
    QObject::connect(w, &QTabWidget::currentChanged, w, [&f, guard](int i) {
        if (!*guard) f.set(i);
    });
}

}  // namespace qb::ui
