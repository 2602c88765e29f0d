#pragma once
// A file written as QtFileWriter writes it that takes its name only when nothing else has
// that name by then: it is put in place under a hidden name of its own beside the final one,
// and from there moves to the final name without replacing.

#include <QString>
#include <memory>

#include "platform/qt/qtfilewriter.h"

namespace qb::platform::qt {

class QtNewFileWriter : public FileWriter {
public:
    QtNewFileWriter(const QString& path, std::shared_ptr<BackgroundFlush> flush);

    bool open() { return inner_.open(); }
    bool write(std::string_view bytes) override { return inner_.write(bytes); }
    // False, with the final path as it was, when something has taken it.
    bool commit() override;
    void discard() override { inner_.discard(); }

private:
    QString final_;
    QString beside_;
    QtFileWriter inner_;
};

}  // namespace qb::platform::qt
