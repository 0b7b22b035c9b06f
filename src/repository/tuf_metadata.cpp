#include "repository/tuf_metadata.hpp"

#include <algorithm>
#include <set>

#include "core/ascii.hpp"

namespace zode {

namespace {

const json::Value* member(const json::Value& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<const json::Value*> required(const json::Value& object, std::string_view key) {
    if (auto* v = member(object, key)) return v;
    return fail_f("В метаданных нет поля \"{}\"", key);
}

Result<const json::Value*> required_object(const json::Value& object, std::string_view key) {
    auto* v = ZODE_TRY(required(object, key));
    if (!v->is_object()) return fail_f("Поле \"{}\" метаданных должно быть объектом", key);
    return v;
}

Result<std::string> required_string(const json::Value& object, std::string_view key) {
    auto* v = ZODE_TRY(required(object, key));
    return json::as_string(*v, key);
}

Result<std::uint64_t> positive(const json::Value& object, std::string_view key) {
    auto* v = ZODE_TRY(required(object, key));
    auto n = ZODE_TRY(json::as_u64(*v, key));
    if (n == 0) return fail_f("Поле \"{}\" метаданных должно быть больше нуля", key);
    return n;
}


// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<SignatureScheme> scheme_of(std::string_view keytype, std::string_view scheme) {
    if (keytype == "ed25519" && scheme == "ed25519") return SignatureScheme::Ed25519;
    if ((keytype == "ecdsa" || keytype == "ecdsa-sha2-nistp256") && scheme == "ecdsa-sha2-nistp256")
        return SignatureScheme::EcdsaP256Sha256;
    if (keytype == "rsa" && scheme == "rsassa-pss-sha256") return SignatureScheme::RsaPssSha256;
    return std::nullopt;
}

Result<MetaFileInfo> parse_meta_file(const json::Value& value, std::string_view name) {
    if (!value.is_object()) return fail_f("Описание \"{}\" должно быть объектом", name);
    MetaFileInfo info;
    info.version = ZODE_TRY(positive(value, "version"));
    if (auto* length = member(value, "length")) info.length = ZODE_TRY(json::as_u64(*length, "length"));
    if (auto* hashes = member(value, "hashes")) {
        if (!hashes->is_object()) return fail_f("Хеши \"{}\" должны быть объектом", name);
        // Optional, but when given there is at least one.
        if (hashes->empty()) return fail_f("Пустой список хешей \"{}\"", name);
        for (auto it = hashes->begin(); it != hashes->end(); ++it) {
            auto hex = ZODE_TRY(json::as_string(*it, it.key()));
            auto raw = hex_decode(hex);
            if (!raw) return fail_f("Неверный хеш \"{}\" у \"{}\"", it.key(), name);
            info.hashes.emplace(it.key(), std::move(*raw));
        }
    }
    return info;
}

}  // namespace

Result<std::int64_t> parse_tuf_time(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SSZ
    auto bad = [&] { return fail_f("Неверное время в метаданных: {}", t); };
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return bad();
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!is_ascii_digit(t[i])) return bad();
    auto num = [&](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) n = n * 10 + (t[i] - '0');
        return n;
    };
    int year = num(0, 4), month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2),
        second = num(17, 2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return bad();
    int month_days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
    if (day > month_days || hour > 23 || minute > 59 || second > 60) return bad();
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

Result<SignedDocument> parse_signed_document(std::string_view bytes, std::string_view type) {
    auto value = ZODE_TRY(json::parse_strict(bytes));
    if (!value.is_object()) return fail("Метаданные должны быть объектом JSON");
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it.key() != "signed" && it.key() != "signatures") return fail_f("Лишнее поле метаданных \"{}\"", it.key());
    auto* signed_part = ZODE_TRY(required_object(value, "signed"));
    auto* signatures = ZODE_TRY(required(value, "signatures"));
    if (!signatures->is_array()) return fail("Поле \"signatures\" метаданных должно быть массивом");

    SignedDocument doc;
    doc.type = ZODE_TRY(required_string(*signed_part, "_type"));
    if (doc.type != type) return fail_f("Ожидались метаданные \"{}\", а получены \"{}\"", type, doc.type);
    auto spec_version = ZODE_TRY(required_string(*signed_part, "spec_version"));
    if (spec_version != "1" && !spec_version.starts_with("1."))
        return fail_f("Неподдерживаемая версия формата метаданных: {}", spec_version);
    doc.version = ZODE_TRY(positive(*signed_part, "version"));
    doc.expires = ZODE_TRY(parse_tuf_time(ZODE_TRY(required_string(*signed_part, "expires"))));
    doc.canonical = ZODE_TRY(json::canonical(*signed_part));

    std::set<std::string> keyids;
    for (auto& entry : *signatures) {
        if (!entry.is_object()) return fail("Подпись метаданных должна быть объектом");
        TufSignature sig;
        sig.keyid = ZODE_TRY(required_string(entry, "keyid"));
        if (!keyids.insert(sig.keyid).second) return fail_f("Подпись ключа {} повторяется", sig.keyid);
        sig.sig = hex_decode(ZODE_TRY(required_string(entry, "sig"))).value_or(Bytes());
        doc.signatures.push_back(std::move(sig));
    }
    doc.signed_part = std::move(*signed_part);
    return doc;
}

Result<RootMetadata> parse_root(std::string_view bytes) {
    RootMetadata root;
    root.document = ZODE_TRY(parse_signed_document(bytes, "root"));
    const auto& s = root.document.signed_part;
    if (auto* cs = member(s, "consistent_snapshot")) root.consistent_snapshot = ZODE_TRY(json::as_bool(*cs, "consistent_snapshot"));

    auto* keys = ZODE_TRY(required_object(s, "keys"));
    for (auto it = keys->begin(); it != keys->end(); ++it) {
        const auto& k = *it;
        if (!k.is_object()) return fail_f("Ключ {} должен быть объектом", it.key());
        auto keytype = ZODE_TRY(required_string(k, "keytype"));
        auto scheme = ZODE_TRY(required_string(k, "scheme"));
        auto* keyval = ZODE_TRY(required_object(k, "keyval"));
        TufKey key;
        key.scheme = scheme_of(keytype, scheme);
        if (auto* pub = member(*keyval, "public"); pub && pub->is_string()) key.public_key = pub->get<std::string>();
        if (key.public_key.empty()) key.scheme.reset();
        root.keys.emplace(it.key(), std::move(key));
    }

    auto* roles = ZODE_TRY(required_object(s, "roles"));
    for (std::string_view name : {"root", "timestamp", "snapshot", "targets"}) {
        auto* r = ZODE_TRY(required_object(*roles, name));
        TufRole role;
        auto ids = ZODE_TRY(json::as_string_list(*ZODE_TRY(required(*r, "keyids")), "keyids"));
        std::set<std::string> seen;
        for (auto& id : ids)
            if (seen.insert(id).second) role.keyids.push_back(id);
        auto* threshold = ZODE_TRY(required(*r, "threshold"));
        role.threshold = static_cast<std::uint32_t>(ZODE_TRY(json::as_integer_in(*threshold, 1, 1'000'000, "threshold")));
        root.roles.emplace(std::string(name), std::move(role));
    }
    return root;
}

Result<TimestampMetadata> parse_timestamp(std::string_view bytes) {
    TimestampMetadata ts;
    ts.document = ZODE_TRY(parse_signed_document(bytes, "timestamp"));
    auto* meta = ZODE_TRY(required_object(ts.document.signed_part, "meta"));
    auto* snapshot = member(*meta, "snapshot.json");
    if (!snapshot) return fail("Метка времени не описывает snapshot.json");
    ts.snapshot = ZODE_TRY(parse_meta_file(*snapshot, "snapshot.json"));
    return ts;
}

Result<SnapshotMetadata> parse_snapshot(std::string_view bytes) {
    SnapshotMetadata snap;
    snap.document = ZODE_TRY(parse_signed_document(bytes, "snapshot"));
    auto* meta = ZODE_TRY(required_object(snap.document.signed_part, "meta"));
    for (auto it = meta->begin(); it != meta->end(); ++it)
        snap.meta.emplace(it.key(), ZODE_TRY(parse_meta_file(*it, it.key())));
    if (!snap.meta.contains("targets.json")) return fail("Снимок не описывает targets.json");
    return snap;
}

Result<TargetsMetadata> parse_targets(std::string_view bytes) {
    TargetsMetadata t;
    t.document = ZODE_TRY(parse_signed_document(bytes, "targets"));
    const auto& s = t.document.signed_part;
    if (auto* delegations = member(s, "delegations")) {
        if (!delegations->is_object()) return fail("Поле \"delegations\" должно быть объектом");
        if (auto* roles = member(*delegations, "roles"); roles && !(roles->is_array() && roles->empty()))
            return fail("Делегированные роли не поддерживаются");
    }
    auto* targets = ZODE_TRY(required_object(s, "targets"));
    for (auto it = targets->begin(); it != targets->end(); ++it) {
        const auto& name = it.key();
        if (!it->is_object()) return fail_f("Описание файла {} должно быть объектом", name);
        SignedTarget target;
        target.length = ZODE_TRY(json::as_u64(*ZODE_TRY(required(*it, "length")), "length"));
        auto* hashes = ZODE_TRY(required_object(*it, "hashes"));
        auto* sha = member(*hashes, "sha256");
        if (!sha || !sha->is_string()) return fail_f("У файла {} нет хеша SHA-256", name);
        auto raw = hex_decode(sha->get<std::string>());
        if (!raw || raw->size() != 32) return fail_f("Неверный хеш SHA-256 у файла {}", name);
        target.sha256 = hex_lower(*raw);
        t.targets.emplace(name, std::move(target));
    }
    return t;
}

Status verify_role_signatures(const RootMetadata& root, std::string_view role_name, const SignedDocument& doc) {
    auto role = root.roles.find(std::string(role_name));
    if (role == root.roles.end()) return fail_f("Корневые метаданные не описывают роль {}", role_name);
    const auto& keyids = role->second.keyids;
    std::set<std::string> counted_ids;
    std::set<std::pair<SignatureScheme, std::string>> counted_keys;
    std::uint32_t valid = 0;
    for (const auto& sig : doc.signatures) {
        if (valid >= role->second.threshold) break;
        if (counted_ids.contains(sig.keyid)) continue;
        if (std::find(keyids.begin(), keyids.end(), sig.keyid) == keyids.end()) continue;
        auto key = root.keys.find(sig.keyid);
        if (key == root.keys.end() || !key->second.scheme || sig.sig.empty()) continue;
        std::pair<SignatureScheme, std::string> identity{*key->second.scheme, key->second.public_key};
        if (counted_keys.contains(identity)) continue;
        if (!verify_signature(*key->second.scheme, key->second.public_key, sig.sig, doc.canonical)) continue;
        counted_ids.insert(sig.keyid);
        counted_keys.insert(std::move(identity));
        ++valid;
    }
    if (valid < role->second.threshold)
        return fail_f("Недостаточно подписей роли {}: {} из {}", role_name, valid, role->second.threshold);
    return {};
}

Status check_meta_file(std::string_view name, std::string_view bytes, const MetaFileInfo& info) {
    if (info.length && bytes.size() != *info.length)
        return fail_f("Длина {} не совпадает с подписанной: {} вместо {}", name, bytes.size(), *info.length);
    bool checked = false;
    for (const auto& [algorithm, digest] : info.hashes) {
        Bytes actual;
        if (algorithm == "sha256") actual = sha256_raw(bytes);
        else if (algorithm == "sha512") actual = sha512_raw(bytes);
        else continue;
        if (actual != digest) return fail_f("Хеш {} не совпадает с подписанным", name);
        checked = true;
    }
    // Hashes that none of ours can check leave the file unverified.
    if (!info.hashes.empty() && !checked) return fail_f("У {} нет хеша известного алгоритма", name);
    return {};
}

Status check_target_name(std::string_view name) {
    auto bad = [&] { return fail_f("Недопустимое имя файла репозитория: {}", name); };
    if (name.empty() || name.size() > 4096) return bad();
    std::size_t start = 0;
    while (true) {
        auto end = name.find('/', start);
        auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return bad();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\') return bad();
    return {};
}

}  // namespace zode
