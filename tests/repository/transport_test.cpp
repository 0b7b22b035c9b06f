#include <gtest/gtest.h>

#include <fstream>

#include "repository/transport.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

Bytes read_all(ByteStream& stream, std::vector<std::size_t>* sizes = nullptr) {
    Bytes out;
    while (true) {
        auto chunk = stream.next_chunk();
        EXPECT_TRUE(chunk) << chunk.error().to_error().full_text();
        if (!chunk || !*chunk) return out;
        if (sizes) sizes->push_back((*chunk)->size());
        out += **chunk;
    }
}

void write_file(const std::filesystem::path& path, BytesView bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Transport, KeepsEveryRequestInsideTheBase) {
    // No client: an https request that passes containment fails later, with
    // a cause; one refused by containment has none.
    RepositoryTransport transport(parse_url("https://repo.example/tuf/").value(), nullptr, false);
    struct Case {
        const char* url;
        bool inside;
    };
    const Case cases[] = {
        {"https://repo.example/tuf/metadata/1.root.json", true},
        {"https://repo.example:443/tuf/metadata/1.root.json", true},
        {"https://REPO.example/tuf/metadata/timestamp.json", true},
        {"https://repo.example:8443/tuf/metadata/1.root.json", false},
        {"https://other.example/tuf/metadata/1.root.json", false},
        {"https://repo.example/tufx/metadata/1.root.json", false},
        {"https://repo.example/tuf", false},
        {"https://repo.example/tuf/../x", false},
        {"https://repo.example/tuf/metadata/a.json?x=1", false},
        {"https://repo.example/tuf/metadata/a.json?", false},
        {"https://repo.example/tuf/metadata/a.json#f", false},
        {"https://user@repo.example/tuf/metadata/a.json", false},
        {"https://:pw@repo.example/tuf/metadata/a.json", false},
        {"http://repo.example/tuf/metadata/a.json", false},
        {"file:///tuf/metadata/a.json", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        auto result = transport.fetch_url(c.url);
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().kind, FetchErrorKind::Other) << c.url;
        EXPECT_EQ(result.error().url, c.url);
        if (std::string_view(c.url) != "not a url") {
            EXPECT_EQ(result.error().cause.has_value(), c.inside) << c.url;
        }
    }
    auto with_port = RepositoryTransport(parse_url("https://repo.example:443/tuf/").value(), nullptr, false);
    EXPECT_TRUE(with_port.fetch_url("https://repo.example/tuf/x").error().cause) << "default port on both sides";
}

TEST(Transport, NamesVideoTargets) {
    const std::string hex64(64, 'a');
    struct Case {
        std::string path;
        bool video;
    };
    const Case cases[] = {
        {"/tuf/targets/videos/a.mp4", true},
        {"/tuf/targets/" + hex64 + ".videos/a.mp4", true},
        {"/tuf/targets/" + std::string(64, 'F') + ".videos/clip.mp4", true},
        {"/tuf/targets/" + std::string(63, 'a') + ".videos/a.mp4", false},
        {"/tuf/targets/" + std::string(63, 'a') + "g.videos/a.mp4", false},
        {"/tuf/targets/videos/a.MP4", false},
        {"/tuf/targets/images/a.mp4", false},
        {"/tuf/targets/videos/", false},
        {"/tuf/metadata/videos/a.mp4", false},
        {"/tuf/targets/videos/.mp4", true},
        {"/a/targets/x/targets/videos/a.mp4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_video_target_url(c.path), c.video) << c.path;
}

TEST(Transport, MapsFileUrlsIntoTheLocalFolder) {
    auto base = parse_url("file:///srv/my%20repo/").value();
    auto path = local_file_url_path(base, parse_url("file:///srv/my%20repo/metadata/1.root.json").value());
    ASSERT_TRUE(path) << path.error().full_text();
    EXPECT_EQ(*path, "/srv/my repo/metadata/1.root.json");
    EXPECT_EQ(local_file_url_path(parse_url("file://localhost/srv/").value(), parse_url("file:///srv/a").value()).value(),
              "/srv/a");

    auto outside = local_file_url_path(base, parse_url("file:///srv/other/x").value());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().short_text(), "Файл находится вне локального каталога");
    auto escaped = local_file_url_path(base, parse_url("file:///srv/my%20repo/a%20b.json").value());
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().short_text(), "Недопустимый путь: a%20b.json");
    auto share = local_file_url_path(parse_url("file://server/share/").value(),
                                     parse_url("file://server/share/x").value());
    ASSERT_FALSE(share);
    EXPECT_EQ(share.error().short_text(), "Не удалось преобразовать адрес локального каталога");
    Url relative_base = base;
    relative_base.path = "srv/";
    EXPECT_EQ(local_file_url_path(relative_base, base).error().short_text(),
              "Не удалось преобразовать адрес локального каталога");
}

TEST(Transport, ReadsLocalFilesInChunks) {
    test::TempDir tmp;
    Bytes big(65'536 * 2 + 10, 'x');
    write_file(tmp.path() / "repo/targets/big.bin", big);
    auto base_text = "file://" + platform::url_path_of(tmp.path() / "repo") + "/";
    RepositoryTransport transport(parse_url(base_text).value(), nullptr, true);

    auto stream = transport.fetch_url(base_text + "targets/big.bin");
    ASSERT_TRUE(stream) << stream.error().to_error().full_text();
    std::vector<std::size_t> sizes;
    EXPECT_EQ(read_all(**stream, &sizes), big);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65'536, 65'536, 10}));

    auto missing = transport.fetch_url(base_text + "metadata/2.root.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FetchErrorKind::NotFound);
    EXPECT_EQ(missing.error().to_error().short_text(), "Файл не найден: " + base_text + "metadata/2.root.json");

    auto escaped = transport.fetch_url(base_text + "targets/a%20b");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().kind, FetchErrorKind::Other);
    EXPECT_EQ(escaped.error().cause->short_text(), "Недопустимый путь: targets/a%20b");

    std::filesystem::create_directories(tmp.path() / "repo/targets/dir");
    auto folder = transport.fetch_url(base_text + "targets/dir");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, FetchErrorKind::Other);

    RepositoryTransport closed(parse_url(base_text).value(), nullptr, false);
    auto refused = closed.fetch_url(base_text + "targets/big.bin");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FetchErrorKind::Other);
    EXPECT_EQ(refused.error().to_error().full_text(), "Не удалось получить " + base_text + "targets/big.bin");
}

TEST(Transport, DescribesItselfAndClones) {
    RepositoryTransport transport(parse_url("https://repo.example/tuf/").value(), nullptr, false);
    EXPECT_EQ(transport.describe(),
              "Transport { base: \"https://repo.example/tuf/\", client: HttpClient, allow_local: false }");
    EXPECT_EQ(transport.clone()->describe(), transport.describe());
}

}  // namespace
}  // namespace zode
