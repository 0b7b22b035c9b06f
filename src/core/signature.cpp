#include "core/signature.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace zode {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const unsigned char* bytes(BytesView view) { return reinterpret_cast<const unsigned char*>(view.data()); }

// OpenSSL keeps its failures in a per-thread queue; none of them may be left
// for the next caller to trip over.
struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
};

Result<Pkey> ed25519_key(std::string_view hex) {
    auto raw = hex_decode(hex);
    if (hex.size() != 64 || !raw) return fail("Неверный открытый ключ ed25519: ожидается 64 шестнадцатеричных знака");
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(*raw), raw->size()));
    if (!key) return fail("Неверный открытый ключ ed25519");
    return key;
}

Result<Pkey> pem_key(std::string_view pem, const char* scheme_name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio || pem.size() > 1 << 20) return fail_f("Неверный открытый ключ {}", scheme_name);
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return fail_f("Неверный открытый ключ {}: ожидается PEM «PUBLIC KEY»", scheme_name);
    return key;
}

Result<Pkey> ecdsa_key(std::string_view pem) {
    auto key = ZODE_TRY(pem_key(pem, "ECDSA"));
    char group[64] = {};
    std::size_t length = 0;
    if (!EVP_PKEY_is_a(key.get(), "EC") ||
        !EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) || std::string_view(group) != "prime256v1")
        return fail("Ключ не является ключом ECDSA P-256");
    return key;
}

Result<Pkey> rsa_key(std::string_view pem) {
    auto key = ZODE_TRY(pem_key(pem, "RSA"));
    if (!EVP_PKEY_is_a(key.get(), "RSA") && !EVP_PKEY_is_a(key.get(), "RSA-PSS"))
        return fail("Ключ не является ключом RSA");
    return key;
}

// Checking a signature needs nothing of the system's OpenSSL configuration
// (engines and policies are for TLS, which libcurl sets up with its own
// library), and reading it would cost every start several milliseconds.
void start_crypto() {
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    (void)started;
}

}  // namespace

Status verify_signature(SignatureScheme scheme, std::string_view public_key, BytesView signature, BytesView message) {
    start_crypto();
    ClearErrors clear;
    Pkey key;
    switch (scheme) {
        case SignatureScheme::Ed25519: key = ZODE_TRY(ed25519_key(public_key)); break;
        case SignatureScheme::EcdsaP256Sha256: key = ZODE_TRY(ecdsa_key(public_key)); break;
        case SignatureScheme::RsaPssSha256: key = ZODE_TRY(rsa_key(public_key)); break;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return fail("Не удалось проверить подпись");
    // Ed25519 hashes inside the scheme; the others sign a SHA-256 digest.
    const EVP_MD* digest = scheme == SignatureScheme::Ed25519 ? nullptr : EVP_sha256();
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyInit(ctx.get(), &pctx, digest, nullptr, key.get()) != 1)
        return fail("Не удалось проверить подпись");
    if (scheme == SignatureScheme::RsaPssSha256) {
        // Signers differ in their salt length (32 bytes or the maximum): take it from the signature.
        if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)
            return fail("Не удалось проверить подпись");
    }
    if (EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) != 1)
        return fail("Подпись не подходит");
    return {};
}

}  // namespace zode
