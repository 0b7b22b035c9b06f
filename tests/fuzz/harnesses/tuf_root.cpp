// TUF root metadata: keys and roles, and signature checks over whatever it lists.
#include <set>

#include "fuzz/tuf_role.hpp"

ZODE_FUZZ_TARGET(tuf_root) {
    using namespace zode;
    using namespace zode::fuzz;
    auto same = [](const RootMetadata& a, const RootMetadata& b) {
        if (a.consistent_snapshot != b.consistent_snapshot || a.keys.size() != b.keys.size() || a.roles.size() != b.roles.size())
            return false;
        for (const auto& [id, key] : a.keys) {
            auto other = b.keys.find(id);
            if (other == b.keys.end() || other->second.scheme != key.scheme || other->second.public_key != key.public_key)
                return false;
        }
        for (const auto& [name, role] : a.roles) {
            auto other = b.roles.find(name);
            if (other == b.roles.end() || other->second.keyids != role.keyids || other->second.threshold != role.threshold)
                return false;
        }
        return true;
    };
    check_role(input, parse_root, same);
    auto root = parse_root(input);
    if (!root) return false;
    for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
        const TufRole& r = root->roles.at(role);
        check(r.threshold >= 1, "threshold 0 for {}", role);
        check(std::set<std::string>(r.keyids.begin(), r.keyids.end()).size() == r.keyids.size(), "key id repeated");
        // Deterministic: the same answer twice.
        auto once = verify_role_signatures(*root, role, root->document);
        auto twice = verify_role_signatures(*root, role, root->document);
        check(once.has_value() == twice.has_value(), "signature check of {} changed its mind", role);
    }
    check(!verify_role_signatures(*root, "mirror", root->document), "an unknown role verified");
    return true;
}
