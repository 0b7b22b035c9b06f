
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "repository/downloads.hpp"
#include "repository/downloads_fixture.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using test::Downloads;
using test::kVideo;
using test::kVideoBytes;
using test::pattern;

TEST_F(Downloads, SignedTargetInfo) {
    SignedRepository r = local();
    const std::string exceeds = "Файл превышает ограничение размера";
    struct Case {
        std::string name;
        std::uint64_t limit;
        std::string error;
    };
    for (const Case& c : {
             Case{kVideo, kVideoDownloadLimit, ""},
             Case{kVideo, kVideoBytes.size(), ""},
             Case{kVideo, kVideoBytes.size() - 1, exceeds},
             Case{"empty.bin", kVideoDownloadLimit, exceeds},
             Case{"index/fits.stream.json", kStreamIndexDownloadLimit, ""},
             Case{"index/over.stream.json", kStreamIndexDownloadLimit, exceeds},
             Case{"videos/other.mp4", kVideoDownloadLimit, "Файл отсутствует в подписанном списке"},
             Case{"videos/../clip.mp4", kVideoDownloadLimit, "Недопустимый путь: videos/../clip.mp4"},
             Case{"nul/clip.mp4", kVideoDownloadLimit, "Зарезервированное имя: nul/clip.mp4"},
         }) {
        auto info = signed_target_info(r, c.name, c.limit);
        if (c.error.empty()) {
            ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().full_text();
            EXPECT_EQ(info->length, repo.tuf.targets.at(c.name).size());
            EXPECT_EQ(info->sha256, sha256_hex(repo.tuf.targets.at(c.name)));
        } else {
            ASSERT_FALSE(info.has_value()) << c.name;
            EXPECT_EQ(info.error().full_text(), c.error) << c.name;
        }
    }
    EXPECT_TRUE(has_signed_target(r, kVideo));
    EXPECT_TRUE(has_signed_target(r, "empty.bin"));  // no length rule here
    EXPECT_FALSE(has_signed_target(r, "videos/other.mp4"));
    EXPECT_FALSE(has_signed_target(r, "videos/../clip.mp4"));
}

TEST_F(Downloads, WholeTargetsIntoMemoryBufferAndFile) {
    SignedRepository r = local();
    auto bytes = fetch_target_to_memory(r, kVideo, kVideoDownloadLimit);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().full_text();
    EXPECT_EQ(*bytes, kVideoBytes);

    Bytes buffer = "до";
    ASSERT_TRUE(fetch_target_to_buffer(r, kVideo, kVideoDownloadLimit, buffer).has_value());
    EXPECT_EQ(buffer, "до" + kVideoBytes);

    auto path = tmp / "clip.part";
    auto file = platform::create_new_file(path, 0600);
    ASSERT_TRUE(file) << file.error().full_text();
    ASSERT_TRUE(fetch_target_to_file(r, kVideo, kVideoDownloadLimit, *file).has_value());
    file->close();
    EXPECT_EQ(test::read_text(path), kVideoBytes);

    auto package = download_package(r, r.catalog.mods.at(0));
    ASSERT_TRUE(package.has_value()) << package.error().full_text();
    EXPECT_EQ(*package, pattern(5'000));
}

TEST_F(Downloads, ServedBytesMustBeTheSignedOnes) {
    const Bytes signed_package = pattern(5'000);
    struct Case {
        const char* name;
        Bytes served;
        std::string error;
    };
    Bytes changed = signed_package;
    changed[4'321] ^= 0x20;
    for (const Case& c : {Case{"one_byte_longer", signed_package + "x", "Файл превышает ограничение размера"},
                          Case{"one_byte_shorter", signed_package.substr(1), "Файл загружен не полностью"},
                          Case{"one_byte_changed", changed, "Хеш файла отличается от подписанного каталога"}}) {
        serve_instead("packages/marivento.alpha_1.0.0.mtmod", c.served);
        SignedRepository r = local();
        auto package = download_package(r, r.catalog.mods.at(0));
        ASSERT_FALSE(package.has_value()) << c.name;
        EXPECT_EQ(package.error().full_text(), c.error) << c.name;

        // Nothing past the signed length reaches the sink.
        auto path = tmp / (std::string(c.name) + ".part");
        auto file = platform::create_new_file(path, 0600);
        ASSERT_TRUE(file) << file.error().full_text();
        auto written = fetch_target_to_file(r, r.catalog.mods.at(0).artifact, kPackageDownloadLimit, *file);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().full_text(), c.error) << c.name;
        EXPECT_LE(std::filesystem::file_size(path), signed_package.size()) << c.name;
    }
}

TEST_F(Downloads, MissingServedFileAndLimits) {
    SignedRepository r = local();
    auto small = fetch_target_to_memory(r, kVideo, 1'000);
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error().full_text(), "Файл превышает ограничение размера");

    std::filesystem::remove(repo.tuf.dir / repo.tuf.target_path(kVideo));
    auto gone = fetch_target_to_memory(r, kVideo, kVideoDownloadLimit);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().short_text(), "Файл не найден");
}

TEST_F(Downloads, PackageMustMatchItsRelease) {
    SignedRepository r = local();
    ModRelease release = r.catalog.mods.at(0);
    release.bytes += 1;
    auto longer = download_package(r, release);
    ASSERT_FALSE(longer.has_value());
    EXPECT_EQ(longer.error().full_text(), "Каталог не соответствует подписанному пакету");
    release = r.catalog.mods.at(0);
    release.artifact = "packages/other.mtmod";
    auto unsigned_package = download_package(r, release);
    ASSERT_FALSE(unsigned_package.has_value());
    EXPECT_EQ(unsigned_package.error().full_text(), "Пакет отсутствует в подписанном списке");
}

TEST_F(Downloads, LocalVideoRanges) {
    SignedRepository r = local();
    const std::uint64_t size = kVideoBytes.size();
    const std::string bad = "Неверный диапазон видео";
    struct Case {
        std::uint64_t offset, length;
        std::string error;
    };
    std::atomic<bool> cancel{false};
    for (const Case& c : {Case{0, 1, ""}, Case{0, kMaxVideoBlock, ""}, Case{size - 10, 10, ""},
                          Case{size - kMaxVideoBlock, kMaxVideoBlock, ""}, Case{size - 10, 11, bad},
                          Case{size, 1, bad}, Case{0, 0, bad}, Case{0, kMaxVideoBlock + 1, bad},
                          Case{UINT64_MAX, 2, bad}, Case{UINT64_MAX - 5, 6, bad}}) {
        auto block = fetch_video_range(r, kVideo, c.offset, c.length, cancel);
        if (c.error.empty()) {
            ASSERT_TRUE(block.has_value()) << c.offset << "+" << c.length << ": " << block.error().full_text();
            EXPECT_EQ(*block, kVideoBytes.substr(c.offset, c.length));
        } else {
            ASSERT_FALSE(block.has_value()) << c.offset << "+" << c.length;
            EXPECT_EQ(block.error().full_text(), c.error);
        }
    }
    for (const char* name : {"videos/clip.MP4", "clips/clip.mp4", ".mp4", "videos"}) {
        auto refused = fetch_video_range(r, name, 0, 1, cancel);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().full_text(), "Недопустимый поток видео") << name;
    }
    // A local folder is read only where local reading was allowed; no other
    // scheme than HTTPS is ever asked for a block.
    SignedRepository not_local = r;
    not_local.allow_local = false;
    auto refused = fetch_video_range(not_local, kVideo, 0, 1, cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "Видео требует HTTPS");

    cancel = true;
    auto closed = fetch_video_range(r, kVideo, 0, 1, cancel);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().full_text(), "Просмотр закрыт");
}

// A block of the local folder is read as the whole video is; a file shorter
// than the signed video fails with the file system's word for it, not as a
// transfer cut short.
TEST_F(Downloads, ALocalVideoBlockIsReadAsItsWholeTargetIs) {
    namespace fs = std::filesystem;
    const fs::path published = tmp / "published.mp4";
    auto write = [](const fs::path& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    check_local_video({
        {"the published file", [&](const fs::path& file) { fs::copy_file(published, file); }, true, ""},
        {"the file a byte shorter than signed",
         [&](const fs::path& file) { write(file, kVideoBytes.substr(0, kVideoBytes.size() - 1)); }, false,
         "Файл короче ожидаемого"},
        {"a folder in its place", [](const fs::path& file) { fs::create_directory(file); }, false, "Не обычный файл"},
    });
}

TEST_F(Downloads, OverHttps) {
    SignedRepository r = remote();
    auto package = download_package(r, r.catalog.mods.at(0));
    ASSERT_TRUE(package.has_value()) << package.error().full_text();
    EXPECT_EQ(*package, pattern(5'000));

    serve_instead("packages/marivento.alpha_1.0.0.mtmod", pattern(5'000) + "x");
    auto longer = download_package(r, r.catalog.mods.at(0));
    ASSERT_FALSE(longer.has_value());
    EXPECT_EQ(longer.error().short_text(), "Файл превышает ограничение размера");
}

TEST_F(Downloads, VideoRangesOverHttps) {
    SignedRepository r = remote();
    const std::uint64_t size = kVideoBytes.size();
    const std::string path = "/tuf/targets/" + sha256_hex(kVideoBytes) + "." + kVideo;
    const std::uint64_t offset = size - 1'000;
    const std::string range = fmt::format("bytes {}-{}/{}", offset, size - 1, size);
    const Bytes block = kVideoBytes.substr(offset);
    using Framing = test::ScriptedReply::Framing;
    struct Case {
        const char* name;
        test::ScriptedReply reply;
        std::string error;
    };
    const std::string unconfirmed = "Сервер не подтвердил диапазон видео (HTTP {})";
    for (const Case& c : {
             Case{"exact", {.status = 206, .body = block, .headers = {{"Content-Range", range}}}, ""},
             Case{"chunked", {.status = 206, .body = block, .framing = Framing::Chunked, .headers = {{"content-range", range}}}, ""},
             Case{"whole_file", {.status = 200, .body = kVideoBytes}, fmt::format(fmt::runtime(unconfirmed), "200 OK")},
             Case{"no_content_range", {.status = 206, .body = block}, fmt::format(fmt::runtime(unconfirmed), "206 Partial Content")},
             Case{"other_total",
                  {.status = 206, .body = block, .headers = {{"Content-Range", fmt::format("bytes {}-{}/{}", offset, size - 1, size + 1)}}},
                  fmt::format(fmt::runtime(unconfirmed), "206 Partial Content")},
             Case{"control_character",
                  {.status = 206, .body = block, .headers = {{"Content-Range", range + "\x01"}}},
                  fmt::format(fmt::runtime(unconfirmed), "206 Partial Content")},
             Case{"announced_longer", {.status = 206, .body = block + "x", .headers = {{"Content-Range", range}}},
              "Неверная длина блока видео"},
             Case{"sent_longer", {.status = 206, .body = block + "x", .framing = Framing::Chunked, .headers = {{"Content-Range", range}}},
              "Слишком большой блок видео"},
             Case{"sent_shorter", {.status = 206, .body = block.substr(1), .framing = Framing::Close, .headers = {{"Content-Range", range}}},
              "Блок видео загружен не полностью"},
         }) {
        server.script(path, c.reply);
        server.clear_log();
        std::atomic<bool> cancel{false};
        auto got = fetch_video_range(r, kVideo, offset, 1'000, cancel);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().full_text();
            EXPECT_EQ(*got, block) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().short_text(), c.error) << c.name << ": " << got.error().full_text();
        }
        auto log = server.requests();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].path, path);
        EXPECT_EQ(log[0].headers["range"], fmt::format("bytes={}-{}", offset, size - 1));
        EXPECT_EQ(log[0].headers["accept-encoding"], "identity");
    }
}

TEST_F(Downloads, ClosingTheViewerEndsABlockAtItsNextChunk) {
    SignedRepository r = remote();
    const std::uint64_t size = kVideoBytes.size();
    const std::string path = "/tuf/targets/" + sha256_hex(kVideoBytes) + "." + kVideo;
    // The viewer is closed while the server answers, before any byte of the
    // block is sent; the rest of it would come a second after its first bytes.
    std::atomic<bool> cancel{false};
    server.handle(path, [&](const test::LoggedRequest&) {
        cancel = true;
        return test::ScriptedReply{.status = 206,
                                   .body = kVideoBytes.substr(0, 1'000),
                                   .headers = {{"Content-Range", fmt::format("bytes 0-999/{}", size)}},
                                   .delay_in_body = std::chrono::milliseconds(1'000),
                                   .body_split = 100};
    });
    auto got = fetch_video_range(r, kVideo, 0, 1'000, cancel);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().full_text(), "Просмотр закрыт");
}

}  // namespace
}  // namespace zode
