/*
 * Keeps a node's key pair in one PEM file, the private key first and its certificate after it, and
 * hands it out as text. loadOrMake reads the file through readPrivateFile, then either parses what
 * is there or makes a new pair and saves it through writePrivateFile. Both ways end in ownKey, so
 * a loaded key and a fresh one come out in the same form. The store holds no state between calls;
 * what must last is in the file.
 */
#include "platform/openssl/opensslkeystore.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace qb::platform::openssl {

namespace {

// The free function is part of the type, so the pointers below store no deleter of their own and
// release their OpenSSL object on early returns too.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;

// The certificate only carries the public key into TLS; a peer is known by that key, pinned,
// never by the certificate's dates or issuer. So it does not expire: an expiry would change a
// node's identity on a date and make every peer refuse it. RFC 5280 names this value for a
// certificate with no end.
constexpr const char* notAfterNever = "99991231235959Z";
constexpr const char* commonName = "Quinbarrow node";

std::string bioText(BIO* bio) {
    // BIO_get_mem_data gives a pointer into the BIO's own buffer, so the text is copied before the
    // BIO goes.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> publicKeyDer(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself; the caller then owns it, hence
    // the OPENSSL_free after the copy.
    const int n = i2d_PUBKEY(key, &der);
    if (n <= 0) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

// BN_bin2bn reads big-endian, so bytes[0] is the top byte: 0xff there becomes 0x7f, and the serial
// has at most 127 bits.
bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7f;  // a positive number
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

Cert selfSigned(EVP_PKEY* key) {
    Cert cert(X509_new());
    Name name(X509_NAME_new());
    // Version value 2 means X.509 v3, as the field counts from zero. Subject and issuer get the
    // same name because the key signs its own certificate. Signing must stay last: the signature
    // covers the fields set before it, and a later change would make it wrong.
    if (!cert || !name || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), notAfterNever) != 1 ||
        X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0) != 1 ||
        X509_set_subject_name(cert.get(), name.get()) != 1 ||
        X509_set_issuer_name(cert.get(), name.get()) != 1 ||
        X509_set_pubkey(cert.get(), key) != 1 || X509_sign(cert.get(), key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

// The only kind of key the store makes, and the one the TLS side takes.
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    std::size_t length = 0;
    // OpenSSL reports this curve as prime256v1 even for a key made under the name "P-256", so
    // comparing with the name makeKey uses would refuse the store's own keys.
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 &&
           std::string_view(group, length) == "prime256v1";
}

// The key and its certificate as the store gives them out.
std::optional<OwnKey> ownKey(EVP_PKEY* key, X509* cert) {
    Bio keyPem(BIO_new(BIO_s_mem()));
    Bio certPem(BIO_new(BIO_s_mem()));
    // The null cipher writes the private key unencrypted; on disk it is the owner-only mode set by
    // writePrivateFile that guards it.
    if (!keyPem || !certPem ||
        PEM_write_bio_PrivateKey(keyPem.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certPem.get(), cert) != 1) {
        return std::nullopt;
    }
    auto spki = publicKeyDer(key);
    if (!spki) return std::nullopt;
    return OwnKey{bioText(keyPem.get()), bioText(certPem.get()), std::move(*spki)};
}

std::optional<OwnKey> makeKey() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) return std::nullopt;
    Cert cert = selfSigned(key.get());
    if (!cert) return std::nullopt;
    return ownKey(key.get(), cert.get());
}

// The key and certificate of the store's file, checked to belong together.
std::optional<OwnKey> parseKeyFile(const std::string& bytes) {
    // The BIO reads straight from bytes without copying, so bytes must outlive it. The cast to int
    // holds because readPrivateFile returns at most 4 MiB.
    Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!in) return std::nullopt;
    // Both reads move through the same BIO, and each skips blocks of another kind. The key must
    // therefore come first in the file, the order in which loadOrMake writes it.
    Pkey key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    if (!key || !isP256(key.get())) return std::nullopt;
    Cert cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!cert || X509_check_private_key(cert.get(), key.get()) != 1) return std::nullopt;
    return ownKey(key.get(), cert.get());
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take less than it is offered: if it takes 1000 of 3000 bytes, the next turn
        // offers the other 2000. A return of 0 counts as failure, so the loop cannot spin.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

KeyLoad OpenSslKeyStore::loadOrMake(const std::string& folder) {
    const std::string path = folder + keyFileName;
    const Read read = readPrivateFile(path);
    if (read.found) {
        if (!read.bytes) return {KeyOrigin::Unusable, std::nullopt, "it cannot be read"};
        auto key = parseKeyFile(*read.bytes);
        if (!key) return {KeyOrigin::Unusable, std::nullopt, "it holds no usable key"};
        return {KeyOrigin::Loaded, std::move(key), {}};
    }
    auto key = makeKey();
    if (!key) return {KeyOrigin::NotSaved, std::nullopt, "a key could not be made"};
    // The key is given out only once it is saved; otherwise the node would show peers an identity
    // that is lost at the next start.
    if (!writePrivateFile(path, key->privateKeyPem + key->certificatePem)) {
        return {KeyOrigin::NotSaved, std::nullopt, "it could not be saved"};
    }
    return {KeyOrigin::Made, std::move(key), {}};
}

std::optional<std::string> OpenSslKeyStore::publicKeyOfCertificate(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return std::nullopt;
    // The certificate still owns this key, so it is not wrapped in Pkey, which would free it a
    // second time.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (!key) return std::nullopt;
    return publicKeyDer(key);
}

Sha256 OpenSslKeyStore::sha256(std::string_view bytes) {
    Sha256 out{};
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

KeyStore::Read OpenSslKeyStore::readPrivateFile(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a pipe that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Only ENOENT means missing. A link or a denied permission counts as found, so loadOrMake
    // reports Unusable instead of making a new key.
    if (fd < 0) return {errno != ENOENT, std::nullopt};
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    // The checks look at the open descriptor, not the path, so they concern the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > privateFileBytesMax) {
        return {true, std::nullopt};
    }
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {true, std::nullopt};
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the limit is checked again on what was really read.
        if (bytes.size() > privateFileBytesMax) return {true, std::nullopt};
    }
    return {true, std::move(bytes)};
}

bool OpenSslKeyStore::writePrivateFile(const std::string& path, std::string_view bytes) {
    // Written beside the file and renamed over it, so that a failure leaves the old one whole;
    // made owner-only from the start, so the bytes are never readable by others.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL fails if the name exists, which is why a leftover from an interrupted write is
    // unlinked first.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600. fsync
    // comes before the rename, so that the real name is not given to data still waiting to reach
    // the disk.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qb::platform::openssl
