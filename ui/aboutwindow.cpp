/*
 * Builds the window entirely in its constructor and keeps no state of its own afterwards. The
 * widgets are made first, as children of the window, and the layout at the end decides where each
 * one shows. The identity line and the callback for the keys button come from the caller, so
 * nothing here reads the node.
 */
#include "ui/aboutwindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls.h"

namespace qb::ui {

namespace {

const QColor darkBlue(0, 0, 128);
const QColor lightBlue(128, 128, 255);

// Changes a copy of the label's own palette, so just the text colour differs. White is needed
// because the window behind is dark blue.
QLabel* note(QWidget* parent, const char* text) {
    QLabel* l = label(parent, text);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

}  // namespace

AboutWindow::AboutWindow(const QString& identity, std::function<void()> knownKeys, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About form"));
    // Qt deletes the object on close, so it must be created with new, and a pointer kept by the
    // caller dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);  // "OK" unloads the window
    QPalette pal = palette();
    pal.setColor(QPalette::Window, darkBlue);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(420, 300);

    QLabel* title = label(this, "Quinbarrow ver. 1.1b");
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setMinimumHeight(56);
    QFont big = title->font();
    // Scales whatever font the label starts with: 10 points become 22.
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    title->setFont(big);
    // Each arg fills the lowest marker left, so the order must be red, green, blue; here it gives
    // rgb(128, 128, 255).
    title->setStyleSheet(
        QStringLiteral("QLabel { background-color: black; color: rgb(%1, %2, %3);"
                       " border: 2px solid white; border-radius: 14px; padding: 6px; }")
            .arg(lightBlue.red())
            .arg(lightBlue.green())
            .arg(lightBlue.blue()));

    QLabel* warning =
        label(this,
              "This version will work with previous versions, but previous versions will "
              "have problems with the internet.  Please tell others to update.");
    warning->setWordWrap(true);
    // A child label leaves its background unpainted by default; without this the black text would
    // stand on the dark blue.
    warning->setAutoFillBackground(true);
    QPalette white = warning->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    warning->setPalette(white);
    warning->setMargin(4);

    QPushButton* ok = button(this, "cmdOK", "OK", nullptr);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    column->addWidget(title);
    column->addSpacing(8);
    column->addWidget(note(this, "This version will now:"));
    column->addWidget(note(this, "* Search successfully for files over the internet."));
    column->addWidget(note(this, "* Run from folders and root directories."));
    column->addWidget(note(this, "* Save favorites list correctly."));
    // Takes the spare height, keeping the notes at the top and the rows below at the lower edge.
    column->addStretch(1);
    QLabel* id = note(this, "");
    id->setObjectName(QStringLiteral("lblIdentity"));
    id->setText(identity);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(id, 1);
    // An empty function tests false, and the row then holds the identity alone. The test has to
    // come before the move below.
    if (knownKeys) {
        QPushButton* keys = button(this, "cmdKnownKeys", "Known keys",
                                   "The keys of the nodes met on the encrypted lane: see, or "
                                   "forget one on purpose.");
        connect(keys, &QPushButton::clicked, this, std::move(knownKeys));
        idRow->addWidget(keys, 0, Qt::AlignBottom);
    }
    column->addLayout(idRow);
    column->addSpacing(4);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(warning, 1);
    bottom->addSpacing(8);
    bottom->addWidget(ok, 0, Qt::AlignBottom);
    column->addLayout(bottom);
}

}  // namespace qb::ui
