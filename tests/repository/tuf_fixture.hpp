#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "repository/tuf_client.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tuf_repo.hpp"

namespace zode::test {

// Seconds since 1970 that every load of these tests is judged against (2030).
inline constexpr std::int64_t kNow = 1'900'000'000;

inline std::string failure_text(const Result<TufRepository>& r) {
    return r ? std::string("success") : r.error().full_text();
}

// A local transport that logs each request and can answer some with an error.
class ScriptedTransport final : public Transport {
public:
    ScriptedTransport(Url base) : inner_(std::move(base), nullptr, true) {}
    std::string describe() const override { return inner_.describe(); }
    std::unique_ptr<Transport> clone() const override { return nullptr; }
    FetchResult<std::unique_ptr<ByteStream>> fetch_url(std::string_view url, const FetchOptions& options) const override {
        std::string name(url.substr(url.rfind('/') + 1));
        {
            std::lock_guard lock(mutex_);
            log.push_back(std::string(url.substr(inner_.base().serialize().size())));
        }
        if (auto it = failures.find(name); it != failures.end()) return std::unexpected(FetchError{it->second, std::string(url), Error("сбой")});
        return inner_.fetch_url(url, options);
    }
    std::map<std::string, FetchErrorKind> failures;  // by last path part
    mutable std::vector<std::string> log;             // paths below the base

private:
    RepositoryTransport inner_;
    mutable std::mutex mutex_;
};

struct TufFixture {
    explicit TufFixture(SignatureScheme type = SignatureScheme::Ed25519) : repo(tmp.path() / "repo", type) {
        repo.targets["catalog-v4.json"] = "{\"mods\":[]}";
        repo.targets["videos/clip.mp4"] = Bytes(70'000, 'v');
        trusted_root = repo.write_root();
        repo.publish();
        base = parse_url("file://" + platform::url_path_of(tmp.path() / "repo") + "/").value();
        transport = std::make_shared<ScriptedTransport>(base);
    }

    TufLoadSettings settings(std::int64_t now = kNow) const {
        TufLoadSettings s;
        s.trusted_root = trusted_root;
        s.metadata_url = join_url(base, "metadata/").value();
        s.targets_url = join_url(base, "targets/").value();
        s.state_dir = state_dir();
        s.reference_time = now;
        return s;
    }
    Result<TufRepository> load(std::int64_t now = kNow) const { return TufRepository::load(transport, settings(now)); }
    std::filesystem::path state_dir() const { return tmp.path() / "tuf-0123456789abcdef"; }
    Bytes stored(const char* name) const {
        std::ifstream in(state_dir() / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    TempDir tmp;
    TufRepoBuilder repo;
    Bytes trusted_root;
    Url base;
    std::shared_ptr<ScriptedTransport> transport;
};

}  // namespace zode::test
