/*
 * Holds the registry of fuzz harnesses and the helpers they share. Harnesses add themselves
 * through register_harness during static initialization, and the replay reads them back sorted
 * from harnesses(). split_parts and join_parts use the same mark, so joined parts split back
 * unchanged.
 */
#include "fuzz/harness.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/temp_dir.hpp"

namespace zode::fuzz {

namespace {

// A function-local static is built on first use, so registrations made from static initializers in
// other files find it ready whatever order those files initialize in.
std::vector<Harness>& registry() {
    static std::vector<Harness> all;
    return all;
}

constexpr std::string_view kPartMark = "=== ";

}  // namespace

bool register_harness(std::string name, HarnessFunction run) {
    registry().push_back({std::move(name), run});
    return true;
}

std::vector<Harness> harnesses() {
    // Sorts a copy by name, leaving the registry itself in registration order.
    auto all = registry();
    std::ranges::sort(all, {}, &Harness::name);
    return all;
}

void broken(std::string what) {
#ifdef ZODE_LIBFUZZER
    // Aborting makes libFuzzer stop and keep the input as a crash; the replay build throws Broken
    // for its test to catch instead.
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
#else
    throw Broken{std::move(what)};
#endif
}

std::vector<Part> split_parts(std::string_view input) {
    // A mark counts at the start of the input or of a line.
    auto next_mark = [&](std::size_t from) {
        for (std::size_t at = input.find(kPartMark, from); at != std::string_view::npos;
             at = input.find(kPartMark, at + 1))
            if (at == 0 || input[at - 1] == '\n') return at;
        return std::string_view::npos;
    };
    std::vector<Part> parts;
    for (std::size_t mark = next_mark(0); mark != std::string_view::npos;) {
        std::size_t name_start = mark + kPartMark.size();
        // With no newline after the name, find gives npos, so name_end and start both clamp to the
        // input's size and the part is empty.
        std::size_t name_end = std::min(input.find('\n', name_start), input.size());
        std::size_t start = std::min(name_end + 1, input.size());
        std::size_t next = next_mark(start);
        // The newline before the next mark (or at the very end) ends the line, not the file.
        std::size_t end = next == std::string_view::npos ? input.size() : next;
        // Example: "=== a\nxx\n=== b\nyy\n" gives part a = "xx" and part b = "yy", which
        // join_parts writes back byte for byte.
        if (end > start && input[end - 1] == '\n') --end;
        parts.push_back({std::string(input.substr(name_start, name_end - name_start)),
                         std::string(input.substr(start, end - start))});
        mark = next;
    }
    return parts;
}

std::string join_parts(const std::vector<Part>& parts) {
    std::string out;
    for (const auto& part : parts) {
        out += kPartMark;
        out += part.name;
        out += '\n';
        out += part.bytes;
        out += '\n';
    }
    return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a `to` containing `from` is not replaced
    // again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::filesystem::path& fresh_scratch_dir() {
    // Created once and kept for the whole process; each call removes every entry inside it,
    // ignoring errors, so files from the last input do not carry over.
    static std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir->path(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return dir->path();
}

}  // namespace zode::fuzz
