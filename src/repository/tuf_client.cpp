#include "repository/tuf_client.hpp"

#include <atomic>
#include <set>

#include "core/path_text.hpp"
#include "core/hash.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace zode {

struct TufRepository::State {
    std::shared_ptr<const Transport> transport;
    Url targets_url;
    RootMetadata root;
    TimestampMetadata timestamp;
    SnapshotMetadata snapshot;
    TargetsMetadata targets;
};

namespace {

namespace fs = std::filesystem;

constexpr const char* kAnchorFile = "anchor.sha256";
constexpr const char* kRootFile = "root.json";
constexpr const char* kTimestampFile = "timestamp.json";
constexpr const char* kSnapshotFile = "snapshot.json";
constexpr const char* kTargetsFile = "targets.json";

std::atomic<unsigned> temp_sequence{0};

// The last verified copies of the metadata, each replaced atomically.
class StateFolder {
public:
    explicit StateFolder(fs::path dir) : dir_(std::move(dir)) {}

    Status prepare() {
        auto created = platform::create_directories(dir_);
        if (!created) return fail("Не удалось создать папку состояния репозитория", std::move(created).error());
        return {};
    }

    // nullopt when missing or unreadable: a stored copy is only ever a hint.
    std::optional<Bytes> read(const char* name, std::uint64_t limit) const {
        auto bytes = platform::read_file_bounded(dir_ / name, limit);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    }

    Status write(const char* name, BytesView bytes) const {
        auto temp = fmt::format("{}-{}-{}.tmp", path_to_utf8(fs::path(name).stem()), platform::process_id(),
                                temp_sequence.fetch_add(1));
        auto written = platform::replace_file_atomically(dir_ / name, bytes, temp);
        if (!written) return fail_f("Не удалось сохранить {}: {}", name, written.error().full_text());
        return {};
    }

    Status remove(const char* name) const {
        auto removed = platform::remove_entry(dir_ / name);
        if (!removed) return fail_f("Не удалось удалить {}: {}", name, removed.error().full_text());
        return {};
    }

private:
    fs::path dir_;
};

class Loader {
public:
    Loader(std::shared_ptr<const Transport> transport, const TufLoadSettings& settings)
        : transport_(std::move(transport)), settings_(settings), folder_(settings.state_dir) {}

    Result<std::shared_ptr<TufRepository::State>> run() {
        ZODE_TRY(folder_.prepare());
        auto state = std::make_shared<TufRepository::State>();
        state->transport = transport_;
        state->targets_url = settings_.targets_url;
        state->root = ZODE_TRY(load_root());
        state->timestamp = ZODE_TRY(load_timestamp(state->root));
        state->snapshot = ZODE_TRY(load_snapshot(state->root, state->timestamp));
        state->targets = ZODE_TRY(load_targets(state->root, state->snapshot));
        return state;
    }

private:
    // A name under the metadata URL, fetched whole within `limit`.
    FetchResult<Bytes> fetch_metadata(const std::string& name, std::uint64_t limit, Error* failure) {
        auto url = join_url(settings_.metadata_url, name);
        if (!url) {
            *failure = std::move(url).error();
            return std::unexpected(FetchError{FetchErrorKind::Other, name, *failure});
        }
        auto text = url->serialize();
        FetchOptions options;
        options.deadline = settings_.deadline;
        auto stream = transport_->fetch_url(text, options);
        if (!stream) {
            *failure = stream.error().to_error();
            return std::unexpected(std::move(stream).error());
        }
        Bytes out;
        while (true) {
            auto chunk = (*stream)->next_chunk();
            if (!chunk) {
                *failure = chunk.error().to_error();
                return std::unexpected(std::move(chunk).error());
            }
            if (!*chunk) return out;
            if (out.size() + (*chunk)->size() > limit) {
                *failure = Error(fmt::format("Метаданные {} больше {} байт", name, limit));
                return std::unexpected(FetchError{FetchErrorKind::Other, text, *failure});
            }
            out += **chunk;
        }
    }

    Result<Bytes> fetch_required(const std::string& name, std::uint64_t limit) {
        Error failure;
        auto bytes = fetch_metadata(name, limit, &failure);
        if (!bytes) return std::unexpected(std::move(failure));
        return std::move(*bytes);
    }

    Status check_fresh(const SignedDocument& doc, std::string_view what) const {
        if (doc.expires <= settings_.reference_time) return fail_f("Срок действия {} истёк", what);
        return {};
    }

    static bool same_role_keys(const RootMetadata& a, const RootMetadata& b, const std::string& role) {
        const auto& x = a.roles.at(role);
        const auto& y = b.roles.at(role);
        return std::set<std::string>(x.keyids.begin(), x.keyids.end()) ==
                   std::set<std::string>(y.keyids.begin(), y.keyids.end()) &&
               x.threshold == y.threshold;
    }

    Result<RootMetadata> load_root() {
        const auto& limits = settings_.limits;
        if (settings_.trusted_root.size() > limits.max_root_bytes)
            return fail_f("Доверенные корневые метаданные больше {} байт", limits.max_root_bytes);
        auto trusted = parse_root(settings_.trusted_root);
        if (!trusted) return fail("Доверенные корневые метаданные неверны", std::move(trusted).error());
        if (auto self = verify_role_signatures(*trusted, "root", trusted->document); !self)
            return fail("Доверенные корневые метаданные неверны", std::move(self).error());

        // The folder belongs to one trusted root; metadata verified from
        // another is never used.
        std::string anchor = sha256_hex(settings_.trusted_root);
        bool anchored = folder_.read(kAnchorFile, 64) == anchor;
        if (!anchored) {
            for (const char* name : {kRootFile, kTimestampFile, kSnapshotFile, kTargetsFile})
                ZODE_TRY(folder_.remove(name));
            ZODE_TRY(folder_.write(kAnchorFile, anchor));
        }

        RootMetadata root = std::move(*trusted);
        bool stored_used = false;
        if (anchored) {
            if (auto bytes = folder_.read(kRootFile, limits.max_root_bytes)) {
                auto stored = parse_root(*bytes);
                if (stored && stored->document.version >= root.document.version &&
                    verify_role_signatures(*stored, "root", stored->document)) {
                    root = std::move(*stored);
                    stored_used = true;
                }
            }
        }
        if (!stored_used) ZODE_TRY(folder_.write(kRootFile, settings_.trusted_root));

        const RootMetadata original = root;
        for (std::uint32_t step = 0;; ++step) {
            std::uint64_t next = root.document.version + 1;
            auto name = fmt::format("{}.root.json", next);
            Error failure;
            auto bytes = fetch_metadata(name, limits.max_root_bytes, &failure);
            if (!bytes && bytes.error().kind == FetchErrorKind::NotFound) break;
            if (!bytes) return std::unexpected(std::move(failure));
            if (step == limits.max_root_rotations)
                return fail_f("Больше {} новых версий корневых метаданных", limits.max_root_rotations);
            auto wrap = [&](Error e) { return fail(fmt::format("Неверные корневые метаданные версии {}", next), std::move(e)); };
            auto candidate = parse_root(*bytes);
            if (!candidate) return wrap(std::move(candidate).error());
            if (auto old_keys = verify_role_signatures(root, "root", candidate->document); !old_keys)
                return wrap(std::move(old_keys).error().wrapped("Нет подписей прежних ключей"));
            if (auto own_keys = verify_role_signatures(*candidate, "root", candidate->document); !own_keys)
                return wrap(std::move(own_keys).error().wrapped("Нет подписей собственных ключей"));
            if (candidate->document.version != next)
                return wrap(Error(fmt::format("Указана версия {}", candidate->document.version)));
            root = std::move(*candidate);
            ZODE_TRY(folder_.write(kRootFile, *bytes));
        }
        ZODE_TRY(check_fresh(root.document, "корневых метаданных"));

        // After a key rotation the stored copies of that role may carry versions
        // an attacker pushed forward; forgetting them lets the repository recover.
        if (!same_role_keys(original, root, "timestamp") || !same_role_keys(original, root, "snapshot")) {
            ZODE_TRY(folder_.remove(kTimestampFile));
            ZODE_TRY(folder_.remove(kSnapshotFile));
        }
        if (!same_role_keys(original, root, "targets")) {
            ZODE_TRY(folder_.remove(kSnapshotFile));
            ZODE_TRY(folder_.remove(kTargetsFile));
        }
        return root;
    }

    Result<TimestampMetadata> load_timestamp(const RootMetadata& root) {
        const auto& limits = settings_.limits;
        std::optional<TimestampMetadata> trusted;
        if (auto bytes = folder_.read(kTimestampFile, limits.max_timestamp_bytes)) {
            auto stored = parse_timestamp(*bytes);
            if (stored && verify_role_signatures(root, "timestamp", stored->document)) trusted = std::move(*stored);
        }
        auto bytes = ZODE_TRY(fetch_required("timestamp.json", limits.max_timestamp_bytes));
        auto wrap = [](Error e) { return fail("Неверная метка времени", std::move(e)); };
        auto fresh = parse_timestamp(bytes);
        if (!fresh) return wrap(std::move(fresh).error());
        if (auto signatures = verify_role_signatures(root, "timestamp", fresh->document); !signatures)
            return wrap(std::move(signatures).error());
        bool keep_trusted = false;
        if (trusted) {
            if (fresh->document.version < trusted->document.version)
                return wrap(Error(fmt::format("Версия {} меньше сохранённой {}", fresh->document.version,
                                              trusted->document.version)));
            if (fresh->snapshot.version < trusted->snapshot.version)
                return wrap(Error(fmt::format("Версия снимка {} меньше сохранённой {}", fresh->snapshot.version,
                                              trusted->snapshot.version)));
            keep_trusted = fresh->document.version == trusted->document.version;
        }
        TimestampMetadata timestamp = keep_trusted ? std::move(*trusted) : std::move(*fresh);
        ZODE_TRY(check_fresh(timestamp.document, "метки времени"));
        if (!keep_trusted) ZODE_TRY(folder_.write(kTimestampFile, bytes));
        return timestamp;
    }

    // The stored copy when it is exactly the one `info` describes.
    template <class Metadata, class Parse>
    std::optional<Metadata> stored_match(const char* file, std::uint64_t limit, const MetaFileInfo& info,
                                         const RootMetadata& root, const char* role, Parse parse) const {
        auto bytes = folder_.read(file, limit);
        if (!bytes || !check_meta_file(file, *bytes, info)) return std::nullopt;
        auto stored = parse(*bytes);
        if (!stored || stored->document.version != info.version ||
            !verify_role_signatures(root, role, stored->document) ||
            stored->document.expires <= settings_.reference_time)
            return std::nullopt;
        return std::move(*stored);
    }

    // Fetches the metadata file that `info` (from `source`) describes, under its
    // consistent-snapshot name when the root asks for it, and checks its length,
    // hashes, signatures and version.
    template <class Metadata, class Parse, class Wrap>
    Result<std::pair<Metadata, Bytes>> fetch_described(const RootMetadata& root, const char* role, const char* file,
                                                       const MetaFileInfo& info, std::uint64_t limit, Parse parse,
                                                       Wrap wrap, const char* source) {
        auto name = root.consistent_snapshot ? fmt::format("{}.{}", info.version, file) : std::string(file);
        auto bytes = ZODE_TRY(fetch_required(name, limit));
        if (auto matches = check_meta_file(name, bytes, info); !matches) return wrap(std::move(matches).error());
        auto fresh = parse(bytes);
        if (!fresh) return wrap(std::move(fresh).error());
        if (auto signatures = verify_role_signatures(root, role, fresh->document); !signatures)
            return wrap(std::move(signatures).error());
        if (fresh->document.version != info.version)
            return wrap(Error(fmt::format("Версия {} вместо {} из {}", fresh->document.version, info.version, source)));
        return std::pair<Metadata, Bytes>(std::move(*fresh), std::move(bytes));
    }

    Result<SnapshotMetadata> load_snapshot(const RootMetadata& root, const TimestampMetadata& timestamp) {
        const auto& limits = settings_.limits;
        const auto& info = timestamp.snapshot;
        std::uint64_t limit = info.length.value_or(limits.max_snapshot_bytes);
        std::optional<SnapshotMetadata> trusted;
        if (auto bytes = folder_.read(kSnapshotFile, limits.max_snapshot_bytes)) {
            auto stored = parse_snapshot(*bytes);
            if (stored && verify_role_signatures(root, "snapshot", stored->document)) trusted = std::move(*stored);
        }
        if (auto same = stored_match<SnapshotMetadata>(kSnapshotFile, limit, info, root, "snapshot", parse_snapshot))
            return std::move(*same);

        auto wrap = [](Error e) { return fail("Неверный снимок репозитория", std::move(e)); };
        auto [fresh, bytes] = ZODE_TRY(fetch_described<SnapshotMetadata>(root, "snapshot", kSnapshotFile, info, limit,
                                                                          parse_snapshot, wrap, "метки времени"));
        if (trusted) {
            for (const auto& [file, old] : trusted->meta) {
                auto now = fresh.meta.find(file);
                if (now == fresh.meta.end()) return wrap(Error(fmt::format("Пропал файл {}", file)));
                if (now->second.version < old.version)
                    return wrap(Error(fmt::format("Версия {} меньше сохранённой: {} вместо {}", file,
                                                  now->second.version, old.version)));
            }
        }
        ZODE_TRY(check_fresh(fresh.document, "снимка репозитория"));
        ZODE_TRY(folder_.write(kSnapshotFile, bytes));
        return std::move(fresh);
    }

    Result<TargetsMetadata> load_targets(const RootMetadata& root, const SnapshotMetadata& snapshot) {
        const auto& limits = settings_.limits;
        const auto& info = snapshot.meta.at("targets.json");
        std::uint64_t limit = info.length.value_or(limits.max_targets_bytes);
        if (auto same = stored_match<TargetsMetadata>(kTargetsFile, limit, info, root, "targets", parse_targets))
            return std::move(*same);

        auto wrap = [](Error e) { return fail("Неверный список файлов репозитория", std::move(e)); };
        auto [fresh, bytes] = ZODE_TRY(fetch_described<TargetsMetadata>(root, "targets", kTargetsFile, info, limit,
                                                                         parse_targets, wrap, "снимка"));
        ZODE_TRY(check_fresh(fresh.document, "списка файлов репозитория"));
        ZODE_TRY(folder_.write(kTargetsFile, bytes));
        return std::move(fresh);
    }

    std::shared_ptr<const Transport> transport_;
    const TufLoadSettings& settings_;
    StateFolder folder_;
};

}  // namespace

Result<TufRepository> TufRepository::load(std::shared_ptr<const Transport> transport, const TufLoadSettings& settings) {
    Loader loader(std::move(transport), settings);
    auto state = ZODE_TRY(loader.run());
    return TufRepository(std::move(state));
}

const std::map<std::string, SignedTarget>& TufRepository::targets() const { return state_->targets.targets; }
const RootMetadata& TufRepository::root() const { return state_->root; }
std::uint64_t TufRepository::timestamp_version() const { return state_->timestamp.document.version; }
std::uint64_t TufRepository::snapshot_version() const { return state_->snapshot.document.version; }
std::uint64_t TufRepository::targets_version() const { return state_->targets.document.version; }
const std::shared_ptr<const Transport>& TufRepository::transport() const { return state_->transport; }

Result<const SignedTarget*> TufRepository::find_target(std::string_view name) const {
    ZODE_TRY(check_target_name(name));
    auto it = state_->targets.targets.find(std::string(name));
    return it == state_->targets.targets.end() ? nullptr : &it->second;
}

Result<std::string> TufRepository::target_url(std::string_view name) const {
    const auto* target = ZODE_TRY(find_target(name));
    if (!target) return fail_f("Файл {} не подписан", name);
    auto relative = state_->root.consistent_snapshot ? fmt::format("{}.{}", target->sha256, name) : std::string(name);
    auto url = ZODE_TRY(join_url(state_->targets_url, relative));
    return url.serialize();
}

FetchResult<std::unique_ptr<ByteStream>> TufRepository::open_target(std::string_view name,
                                                                    const FetchOptions& options) const {
    auto url = target_url(name);
    if (!url) return std::unexpected(FetchError{FetchErrorKind::Other, std::string(name), std::move(url).error()});
    return state_->transport->fetch_url(*url, options);
}

Result<Bytes> TufRepository::fetch_target(std::string_view name, std::uint64_t limit,
                                         const FetchOptions& options) const {
    const auto* target = ZODE_TRY(find_target(name));
    if (!target) return fail_f("Файл {} не подписан", name);
    if (target->length > limit) return fail_f("Файл {} больше {} байт", name, limit);
    auto stream = open_target(name, options);
    if (!stream) return std::unexpected(stream.error().to_error());
    Bytes out;
    out.reserve(target->length);
    Sha256 digest;
    while (true) {
        auto chunk = (*stream)->next_chunk();
        if (!chunk) return std::unexpected(chunk.error().to_error());
        if (!*chunk) break;
        if (out.size() + (*chunk)->size() > target->length) return fail_f("Файл {} длиннее подписанного", name);
        digest.update(**chunk);
        out += **chunk;
    }
    if (out.size() < target->length) return fail_f("Файл {} короче подписанного", name);
    if (digest.finish_hex() != target->sha256) return fail_f("Хеш файла {} не совпадает с подписанным", name);
    return out;
}

}  // namespace zode
