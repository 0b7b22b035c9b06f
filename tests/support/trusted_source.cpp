#include "support/trusted_source.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.hpp"
#include "support/tuf_repo.hpp"

namespace zode::test {

namespace fs = std::filesystem;

json::Value test_notification_key(std::string_view seed) {
    Bytes modulus;
    for (int block = 0; modulus.size() < 256; ++block) modulus += sha256_raw(std::string(seed) + char('A' + block));
    modulus.resize(256);
    modulus[0] = static_cast<char>(static_cast<unsigned char>(modulus[0]) | 0x80);
    return {{"e", 65537}, {"key_id", hex_lower(sha256_raw(modulus)).substr(0, 16)}, {"n", hex_lower(modulus)}};
}

Source make_test_source(const TestSourceOptions& options) {
    const fs::path scratch = make_unique_dir(fs::temp_directory_path(), "zode-source-");
    std::string root;
    {
        TufRepoBuilder builder(scratch);
        builder.expires["root"] = options.expires;
        root = builder.root_bytes();
    }
    fs::remove_all(scratch);
    return Source{
        .schema = 1,
        .repository = options.repository,
        .root_json = root,
        .root_sha256 = hex_lower(sha256_raw(root)),
        .notifications_public = test_notification_key(),
    };
}

Bytes source_trailer(std::string_view text, std::uint32_t length) {
    Bytes trailer;
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>((length >> (8 * i)) & 0xff);
    trailer += sha256_raw(text);
    trailer += std::string_view("REVODU-SOURCE-1\0", 16);
    return trailer;
}

Bytes source_record(std::string_view text) {
    return Bytes(text) + source_trailer(text, static_cast<std::uint32_t>(text.size()));
}

}  // namespace zode::test
