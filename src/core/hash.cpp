#include "core/hash.hpp"

// The digests' own functions, not EVP: the first EVP call loads OpenSSL's
// configuration and its providers, several milliseconds that every start
// would pay for the digest of the trusted root.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "core/ascii.hpp"

namespace zode {

struct Sha256::State {
    SHA256_CTX ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->ctx); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(BytesView data) { update(data.data(), data.size()); }
void Sha256::update(const void* data, std::size_t size) { SHA256_Update(&state_->ctx, data, size); }

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    SHA256_Final(out.data(), &state_->ctx);
    return out;
}

std::string Sha256::finish_hex() {
    auto digest = finish();
    return hex_lower(BytesView(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// SHA256() and SHA512() themselves go through EVP.
std::string sha256_raw(BytesView data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data.data(), data.size());
    SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &ctx);
    return out;
}

std::string sha512_raw(BytesView data) {
    std::string out(SHA512_DIGEST_LENGTH, '\0');
    SHA512_CTX ctx;
    SHA512_Init(&ctx);
    SHA512_Update(&ctx, data.data(), data.size());
    SHA512_Final(reinterpret_cast<unsigned char*>(out.data()), &ctx);
    return out;
}

std::string hex_lower(BytesView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> hex_decode(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool is_sha256_hex_any_case(std::string_view text) { return is_sha256_hex(ascii_lower(text)); }

std::string sha256_hex(BytesView bytes) { return hex_lower(sha256_raw(bytes)); }

}  // namespace zode
