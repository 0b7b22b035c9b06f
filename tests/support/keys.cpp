#include "support/keys.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace zode::test {

namespace {

EVP_PKEY* pkey_of(const std::shared_ptr<void>& key) { return static_cast<EVP_PKEY*>(key.get()); }

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

std::string pem_public_key(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(bio && PEM_write_bio_PUBKEY(bio.get(), key) == 1, "PEM_write_bio_PUBKEY");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestKey TestKey::generate(SignatureScheme scheme, int rsa_bits) {
    TestKey key;
    key.scheme_ = scheme;
    EVP_PKEY* raw = nullptr;
    switch (scheme) {
        case SignatureScheme::Ed25519: raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
        case SignatureScheme::EcdsaP256Sha256: raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
        case SignatureScheme::RsaPssSha256:
            raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(rsa_bits));
            break;
    }
    check(raw != nullptr, "keygen");
    key.key_ = std::shared_ptr<void>(raw, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
    if (scheme == SignatureScheme::Ed25519) {
        std::string public_raw(32, '\0');
        std::size_t length = public_raw.size();
        check(EVP_PKEY_get_raw_public_key(raw, reinterpret_cast<unsigned char*>(public_raw.data()), &length) == 1,
              "EVP_PKEY_get_raw_public_key");
        key.public_key_ = hex_lower(public_raw);
    } else {
        key.public_key_ = pem_public_key(raw);
    }
    return key;
}

namespace {
struct TufNames {
    const char* keytype;
    const char* scheme;
};
// Indexed by SignatureScheme.
constexpr TufNames kTufNames[] = {
    {"ed25519", "ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsassa-pss-sha256"}};
}  // namespace

std::string TestKey::keytype() const { return kTufNames[static_cast<int>(scheme_)].keytype; }

std::string TestKey::scheme_name() const { return kTufNames[static_cast<int>(scheme_)].scheme; }

json::Value TestKey::tuf_key() const {
    return json::Value{{"keytype", keytype()}, {"scheme", scheme_name()}, {"keyval", {{"public", public_key_}}}};
}

std::string TestKey::key_id() const {
    auto canonical = json::canonical(tuf_key());
    check(canonical.has_value(), "canonical key");
    return hex_lower(sha256_raw(*canonical));
}

std::string TestKey::sign(BytesView message, PssSalt salt) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    check(ctx != nullptr, "EVP_MD_CTX_new");
    EVP_PKEY_CTX* pctx = nullptr;
    const EVP_MD* digest = scheme_ == SignatureScheme::Ed25519 ? nullptr : EVP_sha256();
    check(EVP_DigestSignInit(ctx.get(), &pctx, digest, nullptr, pkey_of(key_)) == 1, "EVP_DigestSignInit");
    if (scheme_ == SignatureScheme::RsaPssSha256) {
        check(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) == 1 &&
                  EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt == PssSalt::Max ? RSA_PSS_SALTLEN_MAX : 32) == 1,
              "PSS parameters");
    }
    auto data = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t length = 0;
    check(EVP_DigestSign(ctx.get(), nullptr, &length, data, message.size()) == 1, "EVP_DigestSign size");
    std::string signature(length, '\0');
    check(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                         message.size()) == 1,
          "EVP_DigestSign");
    signature.resize(length);
    return signature;
}

}  // namespace zode::test
