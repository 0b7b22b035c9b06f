#include "support/tuf_keys.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace zode::test {

namespace {

EVP_PKEY* generate_pkey(TufKeyType type) {
    EVP_PKEY* key = nullptr;
    switch (type) {
        case TufKeyType::Ed25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
        case TufKeyType::EcdsaP256: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
        case TufKeyType::RsaPss: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}); break;
    }
    if (!key) throw std::runtime_error("key generation failed");
    return key;
}

std::string public_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

TufTestKey TufTestKey::generate(TufKeyType type) {
    TufTestKey k;
    k.type_ = type;
    EVP_PKEY* key = generate_pkey(type);
    k.pkey_ = std::shared_ptr<void>(key, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
    std::string public_value;
    switch (type) {
        case TufKeyType::Ed25519: {
            std::string raw(32, '\0');
            size_t size = raw.size();
            EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size);
            public_value = hex_lower(raw);
            k.tuf_key_ = {{"keytype", "ed25519"}, {"scheme", "ed25519"}};
            break;
        }
        case TufKeyType::EcdsaP256:
            public_value = public_pem(key);
            k.tuf_key_ = {{"keytype", "ecdsa"}, {"scheme", "ecdsa-sha2-nistp256"}};
            break;
        case TufKeyType::RsaPss:
            public_value = public_pem(key);
            k.tuf_key_ = {{"keytype", "rsa"}, {"scheme", "rsassa-pss-sha256"}};
            break;
    }
    k.tuf_key_["keyval"] = {{"public", public_value}};
    k.keyid_ = hex_lower(sha256_raw(json::canonical(k.tuf_key_).value()));
    return k;
}

Bytes TufTestKey::sign(BytesView message) const {
    auto* key = static_cast<EVP_PKEY*>(pkey_.get());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    const EVP_MD* md = type_ == TufKeyType::Ed25519 ? nullptr : EVP_sha256();
    if (EVP_DigestSignInit(ctx, &pctx, md, nullptr, key) != 1) throw std::runtime_error("sign init failed");
    if (type_ == TufKeyType::RsaPss) {
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    size_t size = 0;
    auto* data = reinterpret_cast<const unsigned char*>(message.data());
    EVP_DigestSign(ctx, nullptr, &size, data, message.size());
    Bytes sig(size, '\0');
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size, data, message.size()) != 1)
        throw std::runtime_error("signing failed");
    sig.resize(size);
    EVP_MD_CTX_free(ctx);
    return sig;
}

}  // namespace zode::test
