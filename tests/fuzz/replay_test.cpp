// Every harness over its seeds and its saved inputs, so that a fault once
// found stays fixed. scripts/dev fuzz is where new inputs are looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/harness.hpp"
#include "fuzz/seeds.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace zode::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kSaved = fs::path(ZODE_SOURCE_DIR) / "tests/fuzz/saved";

struct Input {
    std::string source;
    std::string bytes;
};

std::vector<Input> saved_inputs(const std::string& harness) {
    std::vector<Input> out;
    if (!fs::is_directory(kSaved / harness)) return out;
    for (const auto& entry : fs::directory_iterator(kSaved / harness))
        if (entry.is_regular_file())
            out.push_back({"saved " + entry.path().filename().string(), test::read_file(entry.path())});
    std::ranges::sort(out, {}, &Input::source);
    return out;
}

class Replay : public testing::TestWithParam<Harness> {};

}  // namespace

void PrintTo(const Harness& harness, std::ostream* out) { *out << harness.name; }

namespace {

TEST_P(Replay, SeedsAndSavedInputsKeepEveryProperty) {
    const Harness& harness = GetParam();
    std::vector<Input> inputs;
    for (auto& seed : seeds_for(harness.name)) inputs.push_back({"seed " + seed.name, std::move(seed.bytes)});
    ASSERT_FALSE(inputs.empty()) << "a harness without seeds";
    for (auto& input : saved_inputs(harness.name)) inputs.push_back(std::move(input));
    bool some_seed_accepted = false;
    for (const auto& input : inputs) {
        try {
            bool accepted = harness.run(input.bytes);
            if (input.source.starts_with("seed ")) some_seed_accepted |= accepted;
        } catch (const Broken& broken) {
            ADD_FAILURE() << input.source << ": " << broken.what;
        }
    }
    // Seeds that the parser refuses would leave every property unchecked.
    EXPECT_TRUE(some_seed_accepted);
}

INSTANTIATE_TEST_SUITE_P(Harness, Replay, testing::ValuesIn(harnesses()),
                         [](const testing::TestParamInfo<Harness>& info) { return info.param.name; });

TEST(Replay, EverySavedFolderAndSeedListNamesAHarness) {
    std::vector<std::string> names;
    for (const auto& harness : harnesses()) names.push_back(harness.name);
    auto known = [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); };
    for (const auto& name : seeded_harnesses()) EXPECT_TRUE(known(name)) << name;
    if (!fs::is_directory(kSaved)) return;
    for (const auto& entry : fs::directory_iterator(kSaved))
        EXPECT_TRUE(known(entry.path().filename().string())) << entry.path();
}

TEST(Replay, PartsOfAnInputReadBackAsWritten) {
    const std::vector<Part> parts = {{"root.json", "{}\n"}, {"metadata/a", ""}, {"b", "x\n\n"}};
    auto again = split_parts(join_parts(parts));
    ASSERT_EQ(again.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(again[i].name, parts[i].name);
        EXPECT_EQ(again[i].bytes, parts[i].bytes) << parts[i].name;
    }
    // Text before the first mark is no part; a mark counts only at a line's start.
    EXPECT_EQ(split_parts("before\n=== a\n1\n=== b").size(), 2u);
    EXPECT_TRUE(split_parts("no marks\n== a\nx=== b").empty());
}

}  // namespace
}  // namespace zode::fuzz
