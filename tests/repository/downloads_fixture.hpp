#pragma once

// One signed repository of a package and a video, read from its folder and,
// for the HTTP cases, from the loopback server; and the table that holds a
// video block of the folder to the rule its whole target is read by.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "repository/downloads.hpp"
#include "support/catalog_repo.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

inline Bytes pattern(std::size_t size) {
    Bytes out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return out;
}

inline const std::string kVideo = "videos/clip.mp4";
inline const Bytes kVideoBytes = pattern(300'000);

// What stands at the video's place in the local folder, and what each way of
// reading it gives.
struct LocalVideoCase {
    const char* why;
    std::function<void(const std::filesystem::path& file)> make;  // the video's file in the folder
    bool whole_read;          // the whole target is read and verified
    std::string block_error;  // of the last 1,000 bytes' block; empty: the signed bytes
};

class Downloads : public testing::Test {
protected:
    Downloads() {
        repo.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, pattern(5'000), "Альфа");
        repo.tuf.targets[kVideo] = kVideoBytes;
        repo.tuf.targets["empty.bin"] = "";
        repo.tuf.targets["index/fits.stream.json"] = Bytes(262'144, '{');
        repo.tuf.targets["index/over.stream.json"] = Bytes(262'145, '{');
        repo.publish();
    }

    SignedRepository local() {
        auto r = refresh_catalog(repo.url(), repo.trusted_root, tmp / "data", true);
        EXPECT_TRUE(r.has_value()) << r.error().full_text();
        return r.value_or(SignedRepository{});
    }

    SignedRepository remote() {
        server.serve_directory("/tuf/", repo.tuf.dir);
        trust_certificate_authority_for_tests(server.ca_pem());
        auto r = refresh_catalog(server.origin() + "/tuf/", repo.trusted_root, tmp / "data", false);
        EXPECT_TRUE(r.has_value()) << r.error().full_text();
        return r.value_or(SignedRepository{});
    }

    // Replaces what the repository serves for a target, leaving it signed as it was.
    void serve_instead(const std::string& name, const Bytes& bytes) {
        std::ofstream(repo.tuf.dir / repo.tuf.target_path(name), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::filesystem::path video_file() const { return repo.tuf.dir / repo.tuf.target_path(kVideo); }

    // Each case on the signed video as published, put back after it.
    void check_local_video(const std::vector<LocalVideoCase>& cases) {
        namespace fs = std::filesystem;
        SignedRepository r = local();
        const fs::path file = video_file();
        const fs::path kept = tmp / "published.mp4";
        fs::rename(file, kept);
        const std::uint64_t offset = kVideoBytes.size() - 1'000;
        for (const LocalVideoCase& c : cases) {
            c.make(file);
            auto whole = fetch_target_to_memory(r, kVideo, kVideoDownloadLimit);
            EXPECT_EQ(whole.has_value(), c.whole_read) << c.why << ": " << (whole ? "read" : whole.error().full_text());
            std::atomic<bool> cancel{false};
            auto block = fetch_video_range(r, kVideo, offset, 1'000, cancel);
            // Every case is told, and the published file put back, whatever fails.
            if (!block)
                EXPECT_EQ(block.error().full_text(), c.block_error) << c.why;
            else if (!c.block_error.empty())
                ADD_FAILURE() << c.why << ": read, not \"" << c.block_error << "\"";
            else
                EXPECT_EQ(*block, kVideoBytes.substr(offset)) << c.why;
            fs::remove_all(file);
        }
        fs::rename(kept, file);
    }

    TempDir tmp;
    CatalogRepoBuilder repo{tmp.path()};
    HttpsServer server;
};

}  // namespace zode::test
