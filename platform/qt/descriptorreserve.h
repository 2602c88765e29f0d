#pragma once
// A descriptor held back for the moment all the others are gone, so that the listener can
// still take a waiting connection far enough to close it: the peer hears at once that the node
// is full, instead of waiting in the system's queue for a node that no longer accepts.

namespace qb::platform::qt {

class DescriptorReserve {
public:
    DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;
    ~DescriptorReserve();

    // Takes and closes the connections waiting on the listening descriptor, at most
    // refusalsPerCallMax of them, with the reserve's room. Returns how many it closed.
    int refuseWaiting(int listeningDescriptor);
    bool held() const { return fd_ >= 0; }

private:
    void take();
    void give();
    int fd_ = -1;
};

// Raises the process's soft limit of open descriptors to its hard limit: a node with many
// peers needs one descriptor for each. Returns the soft limit in force afterwards.
long raiseDescriptorLimit();

}  // namespace qb::platform::qt
