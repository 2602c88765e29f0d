// The node's identity over the real key store: its key and ID across restarts, the pins of
// its peers, the short code of a connection, and files that cannot be used.

#include "identity/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "identity/nodeid.h"
#include "platform/openssl/opensslkeystore.h"

namespace qb::identity {
namespace {

namespace fs = std::filesystem;

// A data folder of its own for each node of a test, removed at the end.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qb-identity-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string folder(const std::string& name) {
        fs::create_directories(root_ / name);
        return (root_ / name).string() + "/";
    }
    // One start of a node in folder; what it told its user goes to told.
    std::unique_ptr<Identity> start(const std::string& dataFolder) {
        return std::make_unique<Identity>(
            keys_, dataFolder, [this](const std::string& text) { told.push_back(text); });
    }
    // The certificate of a node, DER, as TLS would hand it up.
    std::string certificateDer(const Identity& node) {
        std::string pem = node.credentials()->certificatePem;
        std::string body;
        std::istringstream lines(pem);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("-----", 0) != 0) body += line;
        }
        return decodeBase64(body);
    }
    static std::string decodeBase64(const std::string& text) {
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned buffer = 0;
        int bits = 0;
        for (char c : text) {
            if (c == '=') break;
            buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
            bits += 6;
            if (bits >= 8) {
                out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
                bits -= 8;
            }
        }
        return out;
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    platform::openssl::OpenSslKeyStore keys_;
    std::vector<std::string> told;
    fs::path root_;
};

TEST_F(IdentityTest, TheIdSurvivesARestartAndTheFilesAreTheOwnersOnly) {
    const std::string ann = folder("ann");
    std::string id;
    {
        auto node = start(ann);
        ASSERT_NE(node->credentials(), nullptr);
        id = node->nodeId();
        EXPECT_TRUE(parseNodeId(id).has_value()) << id;
    }
    auto again = start(ann);
    EXPECT_EQ(again->nodeId(), id);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(modeOf(ann + "node.key"), 0600u);

    auto bob = start(folder("bob"));
    EXPECT_NE(bob->nodeId(), id);
    ASSERT_EQ(again->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::FirstContact);
    EXPECT_EQ(modeOf(ann + PinStore::fileName), 0600u);
    // Nothing of the key is ever in the pins: they hold public keys only.
    std::ifstream pins(ann + PinStore::fileName);
    const std::string pinBytes((std::istreambuf_iterator<char>(pins)), {});
    EXPECT_EQ(pinBytes.find("PRIVATE"), std::string::npos);
}

TEST_F(IdentityTest, BothSidesPinEachOtherAndShowTheSameShortCode) {
    auto ann = start(folder("ann"));
    auto bob = start(folder("bob"));
    const core::PeerCheck annSees = ann->checkPeer(bob->nodeId(), certificateDer(*bob));
    const core::PeerCheck bobSees = bob->checkPeer("", certificateDer(*ann));
    EXPECT_EQ(annSees.verdict, core::PeerVerdict::FirstContact);
    EXPECT_EQ(bobSees.verdict, core::PeerVerdict::FirstContact);
    EXPECT_EQ(annSees.nodeId, bob->nodeId());
    EXPECT_EQ(bobSees.nodeId, ann->nodeId());
    EXPECT_EQ(annSees.shortCode, bobSees.shortCode);
    EXPECT_EQ(annSees.shortCode.size(), 9u) << annSees.shortCode;

    // Met again: known, then checked once the users compared the code.
    EXPECT_EQ(ann->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::Known);
    EXPECT_TRUE(ann->markChecked(bob->nodeId()));
    auto annAgain = start(folder("ann"));
    EXPECT_EQ(annAgain->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::Checked);
}

TEST_F(IdentityTest, AChangedKeyForAPinnedIdIsDetectedUntilTheOldOneIsForgotten) {
    auto ann = start(folder("ann"));
    auto bob = start(folder("bob"));
    auto mallory = start(folder("mallory"));
    ASSERT_EQ(ann->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::FirstContact);

    // Someone else's key where Bob was expected, pinned or not.
    const core::PeerCheck changed = ann->checkPeer(bob->nodeId(), certificateDer(*mallory));
    EXPECT_EQ(changed.verdict, core::PeerVerdict::KeyChanged);
    EXPECT_EQ(changed.nodeId, mallory->nodeId());
    auto carol = start(folder("carol"));
    EXPECT_EQ(ann->checkPeer(carol->nodeId(), certificateDer(*mallory)).verdict,
              core::PeerVerdict::KeyChanged);
    EXPECT_EQ(ann->pins().find(carol->nodeId()), nullptr);

    // Bob's data folder lost: he comes back with a new key. It stays refused across a
    // restart of Ann's, until she forgets the old one on purpose.
    const std::string oldBob = bob->nodeId();
    fs::remove(folder("bob") + "node.key");
    bob = start(folder("bob"));
    ASSERT_NE(bob->nodeId(), oldBob);
    ann = start(folder("ann"));
    EXPECT_EQ(ann->checkPeer(oldBob, certificateDer(*bob)).verdict, core::PeerVerdict::KeyChanged);
    EXPECT_TRUE(ann->forget(oldBob));
    EXPECT_FALSE(ann->forget(oldBob));
    ann = start(folder("ann"));
    EXPECT_EQ(ann->pins().find(oldBob), nullptr);
    EXPECT_EQ(ann->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::FirstContact);
}

TEST_F(IdentityTest, AKeyFileThatCannotBeUsedLeavesTheLaneUnencryptedAndIsSaidOnce) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"garbage", "not a key at all\n"},
        {"cut short", "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49\n"},
        // Sound, but on a curve the node neither makes nor presents.
        {"a P-384 key with its certificate",
         "-----BEGIN PRIVATE KEY-----\n"
         "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDCBvIehh6poHvZebTig\n"
         "b/MZCoHQkEExenWBO8V963wozf1cP2hgM3DXcdrMYShcKkqhZANiAATHvUr4GjOZ\n"
         "NmtegLelgBnTKLrgP2S+tSH5a3X8EbQLey4HkDq75ohFy2SVqZcxPGnilmPVIha7\n"
         "n47FrsSN2BHbcqiNMlqxaMFJyEo1CdT2EKdILwStmjJrEwTt3OlazUo=\n"
         "-----END PRIVATE KEY-----\n"
         "-----BEGIN CERTIFICATE-----\n"
         "MIIBqTCCATCgAwIBAgIUav94SE4Y7Hwo+16beFba0EsDZCkwCgYIKoZIzj0EAwIw\n"
         "DDEKMAgGA1UEAwwBeDAeFw0yNzAxMDIxNjE4MjZaFw0yNzAxMDMxNjE4MjZaMAwx\n"
         "CjAIBgNVBAMMAXgwdjAQBgcqhkjOPQIBBgUrgQQAIgNiAATHvUr4GjOZNmtegLel\n"
         "gBnTKLrgP2S+tSH5a3X8EbQLey4HkDq75ohFy2SVqZcxPGnilmPVIha7n47FrsSN\n"
         "2BHbcqiNMlqxaMFJyEo1CdT2EKdILwStmjJrEwTt3OlazUqjUzBRMB0GA1UdDgQW\n"
         "BBSTCATMAoy2OgKds+6tz7bxdSPtYjAfBgNVHSMEGDAWgBSTCATMAoy2OgKds+6t\n"
         "z7bxdSPtYjAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA2cAMGQCMC9N1Whx\n"
         "0JGicQHE3Gq5nttyYFKhaTyB5X/kdTvzjP1xxLn5Khke19/OO0Ho+VupygIwH6TN\n"
         "E+A9NVl38daCv846vWC1RodCeSpSTGHkdEVoFiwEKdiUv6thkSK+kq9n5wGK\n"
         "-----END CERTIFICATE-----\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        const std::string dataFolder = folder(c.what);
        {
            std::ofstream out(dataFolder + "node.key", std::ios::binary);
            out << c.bytes;
        }
        auto node = start(dataFolder);
        EXPECT_EQ(node->credentials(), nullptr);
        EXPECT_TRUE(node->nodeId().empty());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("stays unencrypted"), std::string::npos) << told[0];
        EXPECT_EQ(told[0], node->keyProblem());
        // The file is left for the user to recover, not replaced by a new identity.
        std::ifstream in(dataFolder + "node.key", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.bytes);
    }
    // A key of another node beside a certificate that is not its own.
    told.clear();
    auto ann = start(folder("ann"));
    auto bob = start(folder("bob"));
    const std::string mixed = folder("mixed");
    {
        std::ofstream out(mixed + "node.key", std::ios::binary);
        out << ann->credentials()->privateKeyPem << bob->credentials()->certificatePem;
    }
    EXPECT_EQ(start(mixed)->credentials(), nullptr);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(IdentityTest, APinsFileThatIsNotOneIsNeitherUsedNorWrittenOver) {
    const std::string ann = folder("ann");
    {
        std::ofstream out(ann + PinStore::fileName);
        out << "something else\n";
    }
    auto node = start(ann);
    auto bob = start(folder("bob"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(node->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::FirstContact);
    EXPECT_EQ(node->checkPeer("", certificateDer(*bob)).verdict, core::PeerVerdict::Known);
    std::ifstream in(ann + PinStore::fileName);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "something else\n");
}

TEST(NodeId, ItsCheckLettersCatchAWrongLetterAndASwap) {
    platform::Sha256 digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 37);
    const std::string id = formatNodeId(digest);
    ASSERT_EQ(id.size(), 8u * 7 + 7) << id;
    EXPECT_EQ(parseNodeId(id), digest);
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(parseNodeId(lower), digest);

    for (std::size_t at = 0; at < id.size(); ++at) {
        if (id[at] == '-') continue;
        std::string wrong = id;
        wrong[at] = wrong[at] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(parseNodeId(wrong).has_value()) << wrong;
        if (at + 1 < id.size() && id[at + 1] != '-' && id[at + 1] != id[at]) {
            std::string swapped = id;
            std::swap(swapped[at], swapped[at + 1]);
            EXPECT_FALSE(parseNodeId(swapped).has_value()) << swapped;
        }
    }
    EXPECT_FALSE(parseNodeId(id.substr(1)).has_value());
    EXPECT_FALSE(parseNodeId("").has_value());
}

TEST(NodeId, ItIsWrittenAsTheLaneDocumentDescribes) {
    // The example in docs/protocol.md.
    platform::Sha256 digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(i * 73 + 11);
    }
    EXPECT_EQ(formatNodeId(digest),
              "BNKJ3ZR-PPDAQUY-U444UXH-PQAJKKY-N6ILLWX-4EFDGXO-DFR234B-2QTHRAW");
}

TEST(NodeId, TheCheckLetterFollowsLuhnModThirtyTwo) {
    // Worked by hand, from the right, the first value doubled, a doubled value's base-32
    // digits added: "BA" is 2*0 + 1 = 1, so its check is 32 - 1 = 31, the letter 7; "77" is
    // (1 + 30) + 31 = 62, 30 modulo 32, so its check is 2, the letter C.
    const std::vector<std::pair<std::string, char>> cases = {
        {"A", 'A'}, {"B", '6'}, {"BA", '7'}, {"7", 'B'}, {"77", 'C'},
    };
    for (const auto& [letters, check] : cases) {
        EXPECT_EQ(luhn32CheckLetter(letters), check) << letters;
    }
    EXPECT_FALSE(luhn32CheckLetter("0").has_value());
}

TEST(ShortCode, ItDoesNotDependOnWhichSideComputesIt) {
    EXPECT_EQ(shortCodeInput("abc", "abd"), shortCodeInput("abd", "abc"));
    // The lengths keep two pairs that join to the same bytes apart.
    EXPECT_NE(shortCodeInput("ab", "c"), shortCodeInput("a", "bc"));
    platform::Sha256 digest{};
    digest[7] = 7;
    EXPECT_EQ(formatShortCode(digest), "0000 0007");
}

}  // namespace
}  // namespace qb::identity
