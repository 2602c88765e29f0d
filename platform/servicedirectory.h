#pragma once
// DNS-SD on the local network through a daemon of the system: this node's service published,
// and the others of its type found and resolved.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qb::platform {

using TxtRecord = std::vector<std::pair<std::string, std::string>>;

struct ServiceFound {
    std::string instance;  // the instance name the service goes by
    std::string address;   // dotted IPv4
    int port = 0;
    TxtRecord txt;
};

class ServiceDirectory {
public:
    virtual ~ServiceDirectory() = default;

    // Publishes (or publishes anew, in place of the last) instance of type on port.
    virtual void publish(const std::string& instance, const std::string& type, int port,
                         const TxtRecord& txt) = 0;
    virtual void unpublish() = 0;
    // Looks for services of type until stopBrowsing; each one resolved is told by onFound.
    virtual void browse(const std::string& type) = 0;
    virtual void stopBrowsing() = 0;

    std::function<void(const ServiceFound&)> onFound;
    std::function<void(const std::string& instance)> onGone;
    // The daemon or the bus it is reached by is not there (why says which): nothing is
    // published or found until the next publish or browse.
    std::function<void(const std::string& why)> onUnavailable;
};

}  // namespace qb::platform
