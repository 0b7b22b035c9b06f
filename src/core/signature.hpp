#pragma once

// Signature checks of repository metadata. Keys come as TUF gives them:
// ed25519 as 64 hex characters of the raw public key; ecdsa P-256 and RSA as
// a PEM "PUBLIC KEY" (SubjectPublicKeyInfo).

#include <string_view>

#include "core/error.hpp"
#include "core/hash.hpp"

namespace zode {

enum class SignatureScheme { Ed25519, EcdsaP256Sha256, RsaPssSha256 };

// Gives success only when `signature` is a valid signature of `message` by
// `public_key`. A malformed key is an error; a signature that does not verify
// is an error too ("Подпись не подходит").
Status verify_signature(SignatureScheme scheme, std::string_view public_key, BytesView signature, BytesView message);

}  // namespace zode
