#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "source/source.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string error_of(const Result<Source>& result) { return result ? std::string("ok") : result.error().full_text(); }

// A profile folder and an executable folder in one scratch folder.
struct Places {
    TempDir dir;
    fs::path pinned = dir / "profile" / "trusted-source.json";
    fs::path executable = dir / "bin" / "Marivento-Zode";

    Places() { dir.write("bin/Marivento-Zode", Bytes(4096, 'x')); }
    SourcePlaces places() const { return SourcePlaces{.trusted_source = pinned, .executable = executable}; }
    void append_record(const Source& source) const {
        std::ofstream(executable, std::ios::app | std::ios::binary) << test::source_record(write_source_json(source));
    }
    fs::path side(const char* name) const { return executable.parent_path() / name; }
};

const Source& source_a() {
    static const Source s = test::make_test_source();
    return s;
}
const Source& source_b() {
    static const Source s = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    return s;
}
std::string invalid_json() {
    Source s = source_a();
    s.schema = 9;
    return write_source_json(s);
}

TEST(ResolveSource, BuiltInWhenNothingElse) {
    Places p;
    auto source = resolve_source(p.places());
    ASSERT_TRUE(source) << error_of(source);
    EXPECT_EQ(*source, parse_source(builtin_source_json()).value());
    EXPECT_FALSE(fs::exists(p.pinned));
}

TEST(ResolveSource, AppendedRecordIsPinnedAndThenThePinWins) {
    Places p;
    p.append_record(source_a());
    EXPECT_EQ(resolve_source(p.places()).value(), source_a());
    EXPECT_EQ(test::read_text(p.pinned), write_source_json(source_a()));

    // A later executable with another record keeps the pinned source.
    Places later;
    later.append_record(source_b());
    fs::create_directories(later.pinned.parent_path());
    fs::copy_file(p.pinned, later.pinned);
    EXPECT_EQ(resolve_source(later.places()).value(), source_a());
}

TEST(ResolveSource, AnInvalidPinnedFileWinsOverEverything) {
    Places p;
    p.append_record(source_a());
    p.dir.write("profile/trusted-source.json", invalid_json());
    p.dir.write("bin/TRV-Zode-source.json", write_source_json(source_b()));
    EXPECT_EQ(error_of(resolve_source(p.places())), "Неверный серверный источник");
}

TEST(ResolveSource, PinnedLinks) {
    Places p;
    auto target = p.dir.write("elsewhere.json", write_source_json(source_b()));
    fs::create_directories(p.pinned.parent_path());
    test::make_file_link(target, p.pinned);
    EXPECT_EQ(error_of(resolve_source(p.places())), "Неверный файл серверного источника");

    fs::remove(p.pinned);
    test::make_file_link(p.dir / "nowhere.json", p.pinned);
    EXPECT_EQ(resolve_source(p.places()).value(), parse_source(builtin_source_json()).value());
}

TEST(ResolveSource, PinRaces) {
    struct Race {
        const char* name;
        std::function<void(const fs::path&)> other_instance;  // what it left at the pinned path
        std::string expected;                                 // "a", "b" or the error
    };
    const std::vector<Race> races = {
        {"valid pin of another instance", [](const fs::path& path) { std::ofstream(path) << write_source_json(source_b()); },
         "b"},
        {"invalid pin of another instance", [](const fs::path& path) { std::ofstream(path) << invalid_json(); },
         "Неверный серверный источник"},
        {"nothing there", [](const fs::path&) {}, "Нет места на диске"},
    };
    for (const auto& race : races) {
        Places p;
        p.append_record(source_a());
        SourcePlaces places = p.places();
        places.pin = [&](const fs::path& path, const Source&) -> Status {
            fs::create_directories(path.parent_path());
            race.other_instance(path);
            return fail("Нет места на диске");
        };
        auto result = resolve_source(places);
        std::string got = !result ? result.error().full_text() : *result == source_a() ? "a" : *result == source_b() ? "b" : "?";
        EXPECT_EQ(got, race.expected) << race.name;
    }
}

TEST(ResolveSource, TheFirstSideFileThatExistsDecides) {
    {
        Places p;
        p.dir.write("bin/TRV-Zode-source.json", invalid_json());
        p.dir.write("bin/Verdalio-source.json", write_source_json(source_b()));
        EXPECT_EQ(error_of(resolve_source(p.places())), "Неверный серверный источник");
    }
    {
        Places p;
        p.dir.write("bin/Verdalio-source.json", write_source_json(source_b()));
        EXPECT_EQ(resolve_source(p.places()).value(), source_b());
        EXPECT_FALSE(fs::exists(p.pinned));  // side files are never pinned
    }
    {
        Places p;
        p.dir.write("bin/Marivento-Zode-source.json", write_source_json(source_a()));
        p.dir.write("bin/Verdalio-source.json", write_source_json(source_b()));
        EXPECT_EQ(resolve_source(p.places()).value(), source_a());
    }
    {
        Places p;  // a record in the executable comes before any side file
        p.append_record(source_a());
        p.dir.write("bin/TRV-Zode-source.json", write_source_json(source_b()));
        EXPECT_EQ(resolve_source(p.places()).value(), source_a());
    }
}

TEST(ResolveSource, MissingPlacesEndTheSearch) {
    Places p;
    SourcePlaces places = p.places();
    places.trusted_source = fail("Не найден профиль пользователя");
    EXPECT_EQ(error_of(resolve_source(places)), "Не найден профиль пользователя");
}

}  // namespace
}  // namespace zode
