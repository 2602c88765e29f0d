#pragma once
// The key store over OpenSSL's libcrypto: an ECDSA P-256 key and a self-signed certificate in
// one owner-only file of the node's data folder.

#include "platform/keystore.h"

namespace qb::platform::openssl {

class OpenSslKeyStore : public KeyStore {
public:
    // The most a file of the store may hold; anything longer is not one of its files.
    static constexpr std::size_t privateFileBytesMax = 4 * 1024 * 1024;

    KeyLoad loadOrMake(const std::string& folder) override;
    std::optional<std::string> publicKeyOfCertificate(std::string_view certificateDer) override;
    Sha256 sha256(std::string_view bytes) override;
    Read readPrivateFile(const std::string& path) override;
    bool writePrivateFile(const std::string& path, std::string_view bytes) override;
};

}  // namespace qb::platform::openssl
