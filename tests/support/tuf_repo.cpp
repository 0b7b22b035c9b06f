#include "support/tuf_repo.hpp"

#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

namespace zode::test {

namespace fs = std::filesystem;

TufRepoBuilder::TufRepoBuilder(fs::path d, SignatureScheme type) : dir(std::move(d)) {
    for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
        roles[role].keys.push_back(TestKey::generate(type));
        expires[role] = kFarFuture;
        versions[role] = 1;
    }
    fs::create_directories(dir / "metadata");
    fs::create_directories(dir / "targets");
}

std::string TufRepoBuilder::time_text(std::int64_t unix_seconds) {
    std::time_t t = unix_seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

json::Value TufRepoBuilder::common(const std::string& role) const {
    json::Value s = {{"_type", role},
                     {"spec_version", "1.0.31"},
                     {"version", versions.at(role)},
                     {"expires", expires.at(role)}};
    if (auto it = extra_fields.find(role); it != extra_fields.end())
        for (auto& [key, value] : it->second.items()) s[key] = value;
    return s;
}

json::Value TufRepoBuilder::signed_root() const {
    json::Value s = common("root");
    s["consistent_snapshot"] = consistent_snapshot;
    s["keys"] = json::Value::object();
    s["roles"] = json::Value::object();
    for (const auto& [name, role] : roles) {
        json::Value ids = json::Value::array();
        for (const auto& key : role.keys) {
            s["keys"][key.key_id()] = key.tuf_key();
            ids.push_back(key.key_id());
        }
        s["roles"][name] = {{"keyids", ids}, {"threshold", role.threshold}};
    }
    if (auto it = extra_fields.find("root"); it != extra_fields.end())
        for (auto& [key, value] : it->second.items()) s[key] = value;
    return s;
}

Bytes TufRepoBuilder::sign(const std::string& role, const json::Value& signed_part) const {
    std::vector<TestKey> who;
    if (auto it = signers.find(role); it != signers.end()) {
        who = it->second;
    } else {
        who = roles.at(role).keys;
        if (role == "root") {
            std::set<std::string> ids;
            for (auto& k : who) ids.insert(k.key_id());
            for (auto& k : previous_root_keys_)
                if (ids.insert(k.key_id()).second) who.push_back(k);
        }
    }
    auto canonical = json::canonical(signed_part).value();
    json::Value signatures = json::Value::array();
    for (const auto& key : who)
        signatures.push_back({{"keyid", key.key_id()}, {"sig", hex_lower(key.sign(canonical))}});
    json::Value doc = {{"signed", signed_part}, {"signatures", signatures}};
    return doc.dump();
}

Bytes TufRepoBuilder::root_bytes() const { return sign("root", signed_root()); }

Bytes TufRepoBuilder::write_root() {
    Bytes bytes = root_bytes();
    write(fmt::format("metadata/{}.root.json", versions.at("root")), bytes);
    write("metadata/root.json", bytes);
    previous_root_keys_ = roles.at("root").keys;
    return bytes;
}

std::string TufRepoBuilder::snapshot_path() const {
    return consistent_snapshot ? fmt::format("metadata/{}.snapshot.json", versions.at("snapshot"))
                               : std::string("metadata/snapshot.json");
}

std::string TufRepoBuilder::targets_metadata_path() const {
    return consistent_snapshot ? fmt::format("metadata/{}.targets.json", versions.at("targets"))
                               : std::string("metadata/targets.json");
}

std::string TufRepoBuilder::target_path(const std::string& name) const {
    auto it = targets.find(name);
    if (it == targets.end()) throw std::runtime_error("no such target: " + name);
    return consistent_snapshot ? fmt::format("targets/{}.{}", hex_lower(sha256_raw(it->second)), name)
                               : "targets/" + name;
}

void TufRepoBuilder::publish() {
    json::Value listed = json::Value::object();
    for (const auto& [name, bytes] : targets) {
        write(target_path(name), bytes);
        listed[name] = {{"length", bytes.size()}, {"hashes", {{"sha256", hex_lower(sha256_raw(bytes))}}}};
    }
    json::Value t = common("targets");
    t["targets"] = listed;
    Bytes targets_doc = sign("targets", t);
    write(targets_metadata_path(), targets_doc);

    auto describe = [&](const char* role, std::uint64_t version, const Bytes& doc) {
        json::Value info = {{"version", version}};
        if (meta_lengths_and_hashes) {
            info["length"] = doc.size();
            info["hashes"] = {{"sha256", hex_lower(sha256_raw(doc))}};
        }
        if (auto custom = meta_hashes.find(role); custom != meta_hashes.end()) info["hashes"] = custom->second(doc);
        return info;
    };
    json::Value s = common("snapshot");
    s["meta"] = {{"targets.json", describe("snapshot", versions.at("targets"), targets_doc)}};
    Bytes snapshot_doc = sign("snapshot", s);
    write(snapshot_path(), snapshot_doc);

    json::Value ts = common("timestamp");
    ts["meta"] = {{"snapshot.json", describe("timestamp", versions.at("snapshot"), snapshot_doc)}};
    write("metadata/timestamp.json", sign("timestamp", ts));
}

void TufRepoBuilder::write(const std::string& relative, BytesView bytes) const {
    fs::path path = dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes TufRepoBuilder::read(const std::string& relative) const {
    std::ifstream in(dir / relative, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + relative);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zode::test
