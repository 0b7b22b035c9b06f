// TUF targets metadata: the signed list of target files.
#include <algorithm>

#include "fuzz/tuf_role.hpp"

ZODE_FUZZ_TARGET(tuf_targets) {
    using namespace zode;
    using namespace zode::fuzz;
    check_role(input, parse_targets, [](const TargetsMetadata& a, const TargetsMetadata& b) {
        if (a.targets.size() != b.targets.size()) return false;
        for (const auto& [name, target] : a.targets) {
            auto other = b.targets.find(name);
            if (other == b.targets.end() || other->second.length != target.length || other->second.sha256 != target.sha256)
                return false;
        }
        return true;
    });
    auto targets = parse_targets(input);
    if (!targets) return false;
    for (const auto& [name, target] : targets->targets) {
        bool lower_hex = target.sha256.size() == 64 && std::ranges::all_of(target.sha256, [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
        check(lower_hex, "digest of {} not lower-case hex", name);
        (void)check_target_name(name);
    }
    return true;
}
