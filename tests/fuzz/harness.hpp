#pragma once

// Fuzz harnesses: one entry per parser of outside input. A harness takes the
// input bytes, runs the parser and checks what must hold of its answer (a
// round trip reads back the same, two readings of one input agree); a property
// that fails is a finding, like a crash.
//
// Built with ZODE_LIBFUZZER (scripts/dev fuzz), each file under harnesses/ is
// a libFuzzer target of its own. In the ordinary build the harnesses register
// themselves and test_fuzz replays every seed and saved input through them.
//
// A new parser gets harnesses/<name>.cpp, seeds in seeds.cpp and, once a
// finding is fixed, its input under saved/<name>/.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zode::fuzz {

// True when the parser accepted the input (the replay checks that some seed is).
using HarnessFunction = bool (*)(std::string_view input);

struct Harness {
    std::string name;
    HarnessFunction run;
};

bool register_harness(std::string name, HarnessFunction run);
// In name order.
std::vector<Harness> harnesses();

// What the replay catches when a property fails.
struct Broken {
    std::string what;
};

// A property that does not hold: under libFuzzer the run stops and keeps the
// input; in the replay the input's test fails.
[[noreturn]] void broken(std::string what);

template <class... Args>
void check(bool holds, fmt::format_string<Args...> what, Args&&... args) {
    if (!holds) broken(fmt::format(what, std::forward<Args>(args)...));
}

// Several named files in one input: each starts after a line "=== {name}".
// Text before the first such line is not a file.
struct Part {
    std::string name;
    std::string bytes;
};
std::vector<Part> split_parts(std::string_view input);
std::string join_parts(const std::vector<Part>& parts);

// `text` with every `from` replaced by `to`: inputs name scratch folders by
// a placeholder ("$HOME").
std::string replaced(std::string text, std::string_view from, std::string_view to);

// A folder of this process for harnesses that read files, emptied by each call.
const std::filesystem::path& fresh_scratch_dir();

}  // namespace zode::fuzz

#ifdef ZODE_LIBFUZZER
#define ZODE_FUZZ_TARGET(name)                                                             \
    static bool zode_fuzz_##name(std::string_view input);                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {    \
        zode_fuzz_##name(std::string_view(reinterpret_cast<const char*>(data), size));     \
        return 0;                                                                          \
    }                                                                                      \
    static bool zode_fuzz_##name(std::string_view input)
#else
#define ZODE_FUZZ_TARGET(name)                                                             \
    static bool zode_fuzz_##name(std::string_view input);                                  \
    [[maybe_unused]] static const bool zode_fuzz_registered_##name =                       \
        ::zode::fuzz::register_harness(#name, zode_fuzz_##name);                           \
    static bool zode_fuzz_##name(std::string_view input)
#endif
