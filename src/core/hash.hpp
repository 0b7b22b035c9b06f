#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zode {

// Byte strings are held in std::string throughout; these are views of them.
using Bytes = std::string;
using BytesView = std::string_view;

// The largest file hashed whole: packages and releases.
inline constexpr std::uint64_t kMaxHashedFile = 134'217'728;  // 128 MiB

// Streaming SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(BytesView data);
    void update(const void* data, std::size_t size);
    // The 32-byte digest; the object may not be used afterwards.
    std::array<std::uint8_t, 32> finish();
    // 64 lower-case hexadecimal characters.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha256_raw(BytesView data);   // 32 bytes
std::string sha512_raw(BytesView data);   // 64 bytes
std::string hex_lower(BytesView bytes);
// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(BytesView bytes);
// Decodes hexadecimal of either case; nullopt on odd length or a non-hex character.
std::optional<std::string> hex_decode(std::string_view hex);
// True for exactly 64 lower-case hexadecimal characters.
bool is_sha256_hex(std::string_view text);
// True for exactly 64 hexadecimal characters of either case.
bool is_sha256_hex_any_case(std::string_view text);

}  // namespace zode
