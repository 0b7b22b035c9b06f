#pragma once

// Signed repositories of videos for the stream and cache tests: targets
// "videos/*.mp4" of any bytes and their ".stream.json" indexes, right, with
// any field changed, or absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "repository/signed_repository.hpp"
#include "support/catalog_repo.hpp"
#include "support/https_server.hpp"

namespace zode::test {

// `size` bytes (at least 12) that pass the cache's MP4 check ("ftyp" at bytes
// 4 to 7), followed by a pattern that differs with `seed`.
Bytes mp4_like(std::size_t size, unsigned seed = 0);

// The index the publisher signs for `bytes`: an object in key order.
nlohmann::ordered_json stream_index(const std::string& artifact, BytesView bytes);

class VideoRepoBuilder {
public:
    // An empty catalog under dir/repo.
    explicit VideoRepoBuilder(std::filesystem::path dir);

    // The video target and its right index.
    void add_video(const std::string& artifact, const Bytes& bytes);
    // The video target and the index target with this text (none when nullopt).
    void add_video(const std::string& artifact, const Bytes& bytes, const std::optional<std::string>& index);

    // Signs everything; later publications get new metadata versions.
    void publish();
    // The repository read from its folder (refresh with allow_local).
    SignedRepository open_local(const std::filesystem::path& cache_dir) const;
    // The repository over HTTPS from `server`, which serves the folder under "/tuf/".
    SignedRepository open_https(HttpsServer& server, const std::filesystem::path& cache_dir) const;
    // The path on which `server` is asked for the blocks of `artifact`.
    std::string https_target_path(const std::string& artifact) const;

    CatalogRepoBuilder repo;
};

}  // namespace zode::test
