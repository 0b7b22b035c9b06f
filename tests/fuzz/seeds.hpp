#pragma once

// Starting inputs of every harness, made with the test builders: signed
// repositories, packages, PE files, registry files and records.

#include <string>
#include <string_view>
#include <vector>

namespace zode::fuzz {

struct Seed {
    std::string name;
    std::string bytes;
};

// The harnesses that have seeds, in name order.
std::vector<std::string> seeded_harnesses();
// None for a harness without seeds.
std::vector<Seed> seeds_for(std::string_view harness);

}  // namespace zode::fuzz
