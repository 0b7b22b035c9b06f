#pragma once

// Signing keys made at test time, for signature tests and signed fixtures
// (TUF repositories, catalogs): each key signs and gives its public half in
// the form TUF metadata carries it.

#include <memory>
#include <string>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "core/signature.hpp"

namespace zode::test {

enum class PssSalt { Digest /* 32 bytes */, Max };

class TestKey {
public:
    // A fresh key: Ed25519, ECDSA P-256 or RSA (2048 bits, or `rsa_bits`).
    static TestKey generate(SignatureScheme scheme, int rsa_bits = 2048);

    [[nodiscard]] SignatureScheme scheme() const { return scheme_; }
    // As verify_signature takes it: 64 hex characters for Ed25519, a PEM
    // "PUBLIC KEY" otherwise.
    [[nodiscard]] const std::string& public_key() const { return public_key_; }
    // TUF names: keytype "ed25519" / "ecdsa" / "rsa" and scheme "ed25519" /
    // "ecdsa-sha2-nistp256" / "rsassa-pss-sha256".
    [[nodiscard]] std::string keytype() const;
    [[nodiscard]] std::string scheme_name() const;
    // {"keytype": ..., "scheme": ..., "keyval": {"public": ...}}
    [[nodiscard]] json::Value tuf_key() const;
    // SHA-256 hex of the canonical form of tuf_key().
    [[nodiscard]] std::string key_id() const;

    // The raw signature (DER for ECDSA); RSA signs with PSS, MGF1-SHA-256.
    [[nodiscard]] std::string sign(BytesView message, PssSalt salt = PssSalt::Digest) const;

private:
    SignatureScheme scheme_ = SignatureScheme::Ed25519;
    std::shared_ptr<void> key_;  // EVP_PKEY
    std::string public_key_;
};

}  // namespace zode::test
