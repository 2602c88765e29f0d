#include "sharing/transferrows.h"

#include <utility>

#include "core/filenames.h"

namespace qb::sharing {

int TransferRows::begin(int s, const std::string& name, Direction d, TransferRecord::State state) {
    ctx_.st.loadSlotRecord(s - 1);
    return records_->begin(name, ctx_.st.curName, d, name == core::clipFileName, s, state);
}

int TransferRows::waiting(int s, const std::string& name, Direction d) {
    if (!records_) return 0;
    return begin(s, name, d, TransferRecord::State::Waiting);
}

int TransferRows::open(int s, const std::string& name, Direction d) {
    const int waited = std::exchange(handoff_, 0);
    if (!records_) return 0;
    if (waited != 0 && records_->find(waited)) {
        records_->run(waited);
        return waited;
    }
    return begin(s, name, d, TransferRecord::State::Running);
}

void TransferRows::setTotal(int row, std::int64_t bytes) {
    if (records_ && row != 0) records_->setTotal(row, bytes);
}

void TransferRows::progress(int row, std::size_t bytes) {
    if (records_ && row != 0) records_->progress(row, bytes);
}

void TransferRows::finish(int& row, const std::string& savedPath) {
    const int id = std::exchange(row, 0);
    if (records_ && id != 0) records_->finish(id, savedPath);
}

void TransferRows::fail(int& row, const std::string& reason) {
    const int id = std::exchange(row, 0);
    if (!records_ || id == 0) return;
    records_->fail(id, reason);
    if (const TransferRecord* r = records_->find(id)) tell(TransferRecords::endLine(*r));
}

void TransferRows::cancel(int row) {
    records_->cancel(row);
    tell(TransferRecords::endLine(*records_->find(row)));
}

std::string TransferRows::resume(int& row, std::int64_t bytes) {
    if (!records_ || row == 0) return {};
    row = records_->resume(row, bytes);
    return TransferRecords::resumeLine(*records_->find(row));
}

void TransferRows::log(const std::string& text) {
    ctx_.view.addLogLine(ctx_.form.ChkTransfers, text);
}

void TransferRows::tell(const std::string& line) {
    ctx_.view.plainTranscriptLine(line);
    log(line);
}

}  // namespace qb::sharing
