#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cctype>

#include "core/signature.hpp"
#include "support/keys.hpp"

namespace zode {
namespace {

using test::PssSalt;
using test::TestKey;

// Keys are slow to make (RSA): one pair per scheme for the whole binary.
const TestKey& key(SignatureScheme scheme, int which = 0) {
    static const TestKey keys[3][2] = {
        {TestKey::generate(SignatureScheme::Ed25519), TestKey::generate(SignatureScheme::Ed25519)},
        {TestKey::generate(SignatureScheme::EcdsaP256Sha256), TestKey::generate(SignatureScheme::EcdsaP256Sha256)},
        {TestKey::generate(SignatureScheme::RsaPssSha256), TestKey::generate(SignatureScheme::RsaPssSha256)},
    };
    return keys[static_cast<int>(scheme)][which];
}

constexpr SignatureScheme kSchemes[] = {SignatureScheme::Ed25519, SignatureScheme::EcdsaP256Sha256,
                                        SignatureScheme::RsaPssSha256};
const std::string kMessage = R"({"signed":{"_type":"root","version":1}})";

TEST(VerifySignature, GoodBadAndWrongKeyForEachScheme) {
    for (auto scheme : kSchemes) {
        SCOPED_TRACE(key(scheme).scheme_name());
        const auto& signer = key(scheme);
        auto signature = signer.sign(kMessage);
        auto good = verify_signature(scheme, signer.public_key(), signature, kMessage);
        EXPECT_TRUE(good) << good.error().full_text();

        auto other_message = verify_signature(scheme, signer.public_key(), signature, kMessage + " ");
        ASSERT_FALSE(other_message);
        EXPECT_EQ(other_message.error().full_text(), "Подпись не подходит");

        std::string flipped = signature;
        flipped[flipped.size() / 2] ^= 0x01;
        EXPECT_FALSE(verify_signature(scheme, signer.public_key(), flipped, kMessage));
        EXPECT_FALSE(verify_signature(scheme, signer.public_key(), signature.substr(1), kMessage));
        EXPECT_FALSE(verify_signature(scheme, signer.public_key(), "", kMessage));

        auto wrong_key = verify_signature(scheme, key(scheme, 1).public_key(), signature, kMessage);
        ASSERT_FALSE(wrong_key);
        EXPECT_EQ(wrong_key.error().full_text(), "Подпись не подходит");
    }
}

TEST(VerifySignature, EmptyAndBinaryMessages) {
    const std::string binary("\0\xff\x80zode", 7);
    for (auto scheme : kSchemes) {
        for (const std::string& message : {std::string(), binary}) {
            auto signature = key(scheme).sign(message);
            EXPECT_TRUE(verify_signature(scheme, key(scheme).public_key(), signature, message));
        }
    }
}

TEST(VerifySignature, RsaPssSaltLengthComesFromTheSignature) {
    const auto& signer = key(SignatureScheme::RsaPssSha256);
    for (auto salt : {PssSalt::Digest, PssSalt::Max}) {
        auto signature = signer.sign(kMessage, salt);
        EXPECT_TRUE(verify_signature(SignatureScheme::RsaPssSha256, signer.public_key(), signature, kMessage));
    }
}

TEST(VerifySignature, MalformedOrMismatchedKeysAreErrors) {
    const auto& ed = key(SignatureScheme::Ed25519);
    const auto& ec = key(SignatureScheme::EcdsaP256Sha256);
    const auto& rsa = key(SignatureScheme::RsaPssSha256);
    auto ed_sig = ed.sign(kMessage);
    auto upper = ed.public_key();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_signature(SignatureScheme::Ed25519, upper, ed_sig, kMessage));

    struct Case {
        const char* what;
        SignatureScheme scheme;
        std::string key;
        std::string signature;
    } cases[] = {
        {"short hex", SignatureScheme::Ed25519, ed.public_key().substr(2), ed_sig},
        {"non-hex", SignatureScheme::Ed25519, "zz" + ed.public_key().substr(2), ed_sig},
        {"pem for ed25519", SignatureScheme::Ed25519, ec.public_key(), ed_sig},
        {"garbage pem", SignatureScheme::EcdsaP256Sha256, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         ec.sign(kMessage)},
        {"hex for ecdsa", SignatureScheme::EcdsaP256Sha256, ed.public_key(), ec.sign(kMessage)},
        {"rsa key for ecdsa", SignatureScheme::EcdsaP256Sha256, rsa.public_key(), rsa.sign(kMessage)},
        {"ecdsa key for rsa", SignatureScheme::RsaPssSha256, ec.public_key(), ec.sign(kMessage)},
        {"empty", SignatureScheme::RsaPssSha256, "", rsa.sign(kMessage)},
    };
    for (auto& c : cases) {
        auto result = verify_signature(c.scheme, c.key, c.signature, kMessage);
        ASSERT_FALSE(result) << c.what;
        EXPECT_NE(result.error().full_text(), "Подпись не подходит") << c.what;
    }
}

TEST(VerifySignature, OtherCurvesAreRefused) {
    // A P-384 key is a valid PEM key, but not of the scheme.
    EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
    ASSERT_NE(p384, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, p384);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(p384);
    auto result = verify_signature(SignatureScheme::EcdsaP256Sha256, pem, std::string(70, 'x'), kMessage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text(), "Ключ не является ключом ECDSA P-256");
}

TEST(TestKeys, TufForm) {
    const auto& ed = key(SignatureScheme::Ed25519);
    EXPECT_EQ(ed.public_key().size(), 64u);
    EXPECT_EQ(ed.tuf_key()["keyval"]["public"], ed.public_key());
    EXPECT_EQ(ed.key_id(), hex_lower(sha256_raw(json::canonical(ed.tuf_key()).value())));
    EXPECT_NE(ed.key_id(), key(SignatureScheme::Ed25519, 1).key_id());
    EXPECT_TRUE(key(SignatureScheme::RsaPssSha256).public_key().starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(key(SignatureScheme::EcdsaP256Sha256).scheme_name(), "ecdsa-sha2-nistp256");
}

}  // namespace
}  // namespace zode
