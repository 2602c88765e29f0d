#pragma once
// What the transfers report to the transfers list: a row for each request, offer and file, its
// progress and its end, and the transcript's and log's line for an end without the file. With
// no list to report to (setRecords not called), every row is 0 and nothing is reported.

#include <cstdint>
#include <string>

#include "core/context.h"
#include "sharing/transferrecords.h"

namespace qb::sharing {

class TransferRows {
public:
    using Direction = TransferRecord::Direction;

    explicit TransferRows(core::Context& ctx) : ctx_(ctx) {}

    void setRecords(TransferRecords* records) { records_ = records; }
    const TransferRecord* find(int row) const { return records_ ? records_->find(row) : nullptr; }

    // A row for a request or offer of slot s that waits for the peer.
    int waiting(int s, const std::string& name, Direction d);
    // The row a file continues: the one its request or offer began (handoff), or a new one.
    int open(int s, const std::string& name, Direction d);
    // The row of the request or offer now being answered, 0 for none: a file opened for it
    // takes it up (open); what is left of it when the answer fails ends with fail.
    int& handoff() { return handoff_; }

    void setTotal(int row, std::int64_t bytes);
    void progress(int row, std::size_t bytes);
    // The row ends with its file (a download's saved at savedPath); row becomes 0.
    void finish(int& row, const std::string& savedPath = {});
    // The row ends without the file: it and the transcript say why; row becomes 0. Nothing
    // happens for row 0.
    void fail(int& row, const std::string& reason);
    // The user cancelled the row's transfer.
    void cancel(int row);
    // The row continues a transfer cut off before, of which bytes are there already: the
    // transcript's line for it, empty when there is no row. The row of the try that was cut
    // off may take it over: row becomes the one the transfer goes on under.
    std::string resume(int& row, std::int64_t bytes);

    // A line of the activity log about a transfer (when "Log Transfers" is ticked).
    void log(const std::string& text);
    // A line in the transcript, logged as a transfer too.
    void tell(const std::string& line);

private:
    int begin(int s, const std::string& name, Direction d, TransferRecord::State state);

    core::Context& ctx_;
    TransferRecords* records_ = nullptr;
    int handoff_ = 0;
};

}  // namespace qb::sharing
