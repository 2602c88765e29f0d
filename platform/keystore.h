#pragma once
// The node's own key pair and the few operations on keys its identity needs: made, kept and
// read in the node's data folder, readable by the folder's owner only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::platform {

// The node's key pair as TLS presents it: the private key and a self-signed certificate of its
// public key, both PEM; and the public key alone (SubjectPublicKeyInfo, DER), which names the
// node.
struct OwnKey {
    std::string privateKeyPem;
    std::string certificatePem;
    std::string publicKeyDer;
};

enum class KeyOrigin {
    Loaded,    // read from the folder
    Made,      // none was there: made now and saved
    Unusable,  // the files are there but cannot be read or do not fit together
    NotSaved,  // none was there, and a new one could not be made or saved
};

struct KeyLoad {
    KeyOrigin origin = KeyOrigin::Unusable;
    std::optional<OwnKey> key;  // present for Loaded and Made only
    std::string problem;        // what went wrong, in words for the user; never key material
};

using Sha256 = std::array<std::uint8_t, 32>;

class KeyStore {
public:
    // The file of the data folder that holds the key and its certificate.
    static constexpr const char* keyFileName = "node.key";

    virtual ~KeyStore() = default;

    // The key kept in folder (ending in "/"); on the first start, a new one, saved there. Files
    // that are there but unusable are left alone, so that a user can still recover them.
    virtual KeyLoad loadOrMake(const std::string& folder) = 0;
    // The public key (SubjectPublicKeyInfo, DER) a certificate (DER) carries; none when the
    // bytes are no certificate.
    virtual std::optional<std::string> publicKeyOfCertificate(std::string_view certificateDer) = 0;
    virtual Sha256 sha256(std::string_view bytes) = 0;

    // A small file of the node's own beside the key, readable by its owner only. Reading
    // tells a missing file (empty optional, found false) from one that cannot be read.
    struct Read {
        bool found = false;
        std::optional<std::string> bytes;
    };
    virtual Read readPrivateFile(const std::string& path) = 0;
    // Replaces the file whole, or leaves it as it was; false on failure.
    virtual bool writePrivateFile(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace qb::platform
