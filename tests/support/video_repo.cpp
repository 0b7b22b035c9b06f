#include "support/video_repo.hpp"

#include <stdexcept>

namespace zode::test {

Bytes mp4_like(std::size_t size, unsigned seed) {
    if (size < 12) throw std::invalid_argument("an MP4 start needs 12 bytes");
    Bytes out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 4093 + seed * 101) & 0xff);
    out.replace(0, 12, std::string("\0\0\0\x18" "ftypisom", 12));
    return out;
}

nlohmann::ordered_json stream_index(const std::string& artifact, BytesView bytes) {
    constexpr std::size_t kBlock = 262'144;
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) chunks.push_back(hex_lower(sha256_raw(bytes.substr(at, kBlock))));
    return {{"schema", 1},
            {"artifact", artifact},
            {"length", bytes.size()},
            {"sha256", hex_lower(sha256_raw(bytes))},
            {"chunk_size", kBlock},
            {"chunks", chunks}};
}

VideoRepoBuilder::VideoRepoBuilder(std::filesystem::path dir) : repo(std::move(dir)) {}

void VideoRepoBuilder::add_video(const std::string& artifact, const Bytes& bytes) {
    add_video(artifact, bytes, stream_index(artifact, bytes).dump());
}

void VideoRepoBuilder::add_video(const std::string& artifact, const Bytes& bytes,
                                 const std::optional<std::string>& index) {
    repo.tuf.targets[artifact] = bytes;
    if (index)
        repo.tuf.targets[artifact + ".stream.json"] = *index;
    else
        repo.tuf.targets.erase(artifact + ".stream.json");
}

void VideoRepoBuilder::publish() { repo.publish(); }

SignedRepository VideoRepoBuilder::open_local(const std::filesystem::path& cache_dir) const {
    auto opened = refresh_catalog(repo.url(), repo.trusted_root, cache_dir, true);
    if (!opened) throw std::runtime_error("refresh: " + opened.error().full_text());
    return *opened;
}

SignedRepository VideoRepoBuilder::open_https(HttpsServer& server, const std::filesystem::path& cache_dir) const {
    server.serve_directory("/tuf/", repo.tuf.dir);
    trust_certificate_authority_for_tests(server.ca_pem());
    auto opened = refresh_catalog(server.origin() + "/tuf/", repo.trusted_root, cache_dir, false);
    if (!opened) throw std::runtime_error("refresh: " + opened.error().full_text());
    return *opened;
}

std::string VideoRepoBuilder::https_target_path(const std::string& artifact) const {
    return "/tuf/" + repo.tuf.target_path(artifact);
}

}  // namespace zode::test
