#pragma once
// A one-line label whose line is never cut at its edge: of a text in three parts, the middle
// one (a peer's or the user's free text) loses its own middle as far as needed for the whole
// line to fit; the parts around it (what the line tells) stay whole. The tooltip holds the
// line whole.

#include <QLabel>
#include <QString>

namespace qb::ui {

class FittedLabel : public QLabel {
    Q_OBJECT
public:
    explicit FittedLabel(QWidget* parent = nullptr);

    void setLine(const QString& before, const QString& shortened, const QString& after);
    QString wholeLine() const { return before_ + shortened_ + after_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString before_, shortened_, after_;
};

}  // namespace qb::ui
