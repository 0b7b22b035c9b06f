#pragma once

// Signing keys of the three kinds a TUF repository may use, made fresh with
// OpenSSL, in the form TUF metadata lists them.

#include <memory>
#include <string>

#include "core/hash.hpp"
#include "core/json.hpp"

namespace zode::test {

enum class TufKeyType { Ed25519, EcdsaP256, RsaPss };

class TufTestKey {
public:
    static TufTestKey generate(TufKeyType type);

    [[nodiscard]] TufKeyType type() const { return type_; }
    // {"keytype", "scheme", "keyval": {"public"}} as the root lists it.
    [[nodiscard]] const json::Value& tuf_key() const { return tuf_key_; }
    // SHA-256 of the canonical form of `tuf_key`.
    [[nodiscard]] const std::string& keyid() const { return keyid_; }
    // The raw signature (DER for ECDSA) of `message`.
    [[nodiscard]] Bytes sign(BytesView message) const;

private:
    TufKeyType type_ = TufKeyType::Ed25519;
    std::shared_ptr<void> pkey_;  // EVP_PKEY
    json::Value tuf_key_;
    std::string keyid_;
};

}  // namespace zode::test
