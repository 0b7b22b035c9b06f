#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "media_stream/video_source.hpp"
#include "support/temp_dir.hpp"
#include "support/video_repo.hpp"

namespace zode {
namespace {

using nlohmann::ordered_json;
using test::mp4_like;
using test::stream_index;

const std::string kMismatch = "Индекс потока не соответствует подписанному видео";
const std::string kBadHashes = "Неверные хеши блоков видео";

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The index of `bytes` with one change made to it.
template <class Change>
std::string changed_index(const std::string& artifact, const Bytes& bytes, Change change) {
    ordered_json index = stream_index(artifact, bytes);
    change(index);
    return index.dump();
}

// Every index case is a video of its own in one signed repository; the
// stream opens only with an index that describes the signed video exactly.
TEST(StreamIndex, IsCheckedAgainstTheSignedVideo) {
    test::TempDir tmp;
    test::VideoRepoBuilder videos(tmp.path());
    struct Case {
        std::string why;
        Bytes video;
        std::string index;  // for "videos/{n}.mp4", n the case's number
        std::string error;  // empty: the stream opens
    };
    const Bytes two_blocks = mp4_like(300'000);
    std::vector<Case> cases;
    auto add = [&](std::string why, const Bytes& video, auto change, std::string error) {
        std::string artifact = "videos/" + std::to_string(cases.size()) + ".mp4";
        cases.push_back({std::move(why), video, changed_index(artifact, video, change), std::move(error)});
    };
    auto same = [](ordered_json&) {};
    add("the publisher's index", two_blocks, same, "");
    add("the six values as an array in key order", two_blocks,
        [](ordered_json& i) {
            ordered_json array = ordered_json::array();
            for (auto& [key, value] : i.items()) array.push_back(value);
            i = array;
        },
        "");
    add("schema other than 1", two_blocks, [](ordered_json& i) { i["schema"] = 2; }, kMismatch);
    add("schema as text is a JSON error", two_blocks, [](ordered_json& i) { i["schema"] = "1"; },
        "Неверное значение \"schema\": ожидается целое число, а не строка");
    add("another video's artifact", two_blocks, [](ordered_json& i) { i["artifact"] = "videos/other.mp4"; }, kMismatch);
    add("a length one byte over the signed one", two_blocks, [](ordered_json& i) { i["length"] = 300'001; }, kMismatch);
    add("the digest in upper case", two_blocks,
        [](ordered_json& i) { i["sha256"] = upper(i["sha256"].get<std::string>()); }, kMismatch);
    add("a block size of 128 KiB", two_blocks, [](ordered_json& i) { i["chunk_size"] = 131'072; }, kMismatch);
    add("a wrong field is told before wrong hashes", two_blocks,
        [](ordered_json& i) {
            i["chunk_size"] = 131'072;
            i["chunks"] = ordered_json::array();
        },
        kMismatch);
    add("one block hash missing", two_blocks, [](ordered_json& i) { i["chunks"].erase(1); }, kBadHashes);
    add("one block hash too many", two_blocks, [](ordered_json& i) { i["chunks"].push_back(i["chunks"][0]); },
        kBadHashes);
    add("an upper-case hex digit in a block hash", two_blocks,
        [](ordered_json& i) { i["chunks"][1] = upper(i["chunks"][1].get<std::string>()); }, kBadHashes);
    add("a block hash of 63 characters", two_blocks,
        [](ordered_json& i) { i["chunks"][0] = i["chunks"][0].get<std::string>().substr(1); }, kBadHashes);
    add("an extra key", two_blocks, [](ordered_json& i) { i["extra"] = 1; }, "Неизвестный ключ \"extra\"");
    add("a missing key", two_blocks, [](ordered_json& i) { i.erase("chunks"); }, "Нет ключа \"chunks\"");
    add("an array of seven values", two_blocks,
        [](ordered_json& i) {
            ordered_json array = ordered_json::array();
            for (auto& [key, value] : i.items()) array.push_back(value);
            array.push_back(0);
            i = array;
        },
        "Слишком много значений в массиве: 7 вместо 6");
    add("exactly one block of 262,144 bytes", mp4_like(262'144), same, "");
    add("262,144 bytes do not make two blocks", mp4_like(262'144),
        [](ordered_json& i) { i["chunks"].push_back(i["chunks"][0]); }, kBadHashes);
    add("262,145 bytes make two blocks", mp4_like(262'145), same, "");
    add("262,145 bytes in one block", mp4_like(262'145), [](ordered_json& i) { i["chunks"].erase(1); }, kBadHashes);

    // Texts that the JSON reader refuses or that are too long to fetch.
    auto raw = [&](std::string why, std::string text, std::string error) {
        cases.push_back({std::move(why), two_blocks, std::move(text), std::move(error)});
    };
    std::string artifact = "videos/" + std::to_string(cases.size()) + ".mp4";
    std::string right = stream_index(artifact, two_blocks).dump();
    raw("a key given twice", "{\"schema\":1," + right.substr(1), "Ключ \"schema\" задан дважды");
    artifact = "videos/" + std::to_string(cases.size()) + ".mp4";
    right = stream_index(artifact, two_blocks).dump();
    raw("an index of exactly 262,144 bytes", right + std::string(262'144 - right.size(), ' '), "");
    artifact = "videos/" + std::to_string(cases.size()) + ".mp4";
    right = stream_index(artifact, two_blocks).dump();
    raw("an index of 262,145 bytes", right + std::string(262'145 - right.size(), ' '), "Слишком большой индекс видео");

    for (std::size_t n = 0; n < cases.size(); ++n)
        videos.add_video("videos/" + std::to_string(n) + ".mp4", cases[n].video, cases[n].index);
    videos.publish();
    SignedRepository repository = videos.open_local(tmp / "tuf-cache");

    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        auto source = open_video_stream(repository, tmp / "data", "videos/" + std::to_string(n) + ".mp4");
        if (c.error.empty()) {
            ASSERT_TRUE(source.has_value()) << c.why << ": " << source.error().full_text();
            EXPECT_TRUE(std::holds_alternative<VideoSource::Stream>(source->where)) << c.why;
        } else {
            ASSERT_FALSE(source.has_value()) << c.why;
            EXPECT_EQ(source.error().full_text(), c.error) << c.why;
        }
    }
    // A failed index leaves no whole download behind either.
    EXPECT_FALSE(std::filesystem::exists(tmp / "data" / "video" / (hex_lower(sha256_raw(two_blocks)) + ".mp4")));
}

}  // namespace
}  // namespace zode
