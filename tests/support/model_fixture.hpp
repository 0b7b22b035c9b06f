#pragma once

// Small worlds for the window model: releases, records and an application
// record whose jobs are only recorded.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/mod_id.hpp"
#include "gui/model/app.hpp"
#include "support/install_fixture.hpp"


namespace zode::test {

inline constexpr const char* kVersion = "1.2.3.4";
inline constexpr const char* kOtherVersion = "1.2.3.3";

// A catalog release of `id` for the given game versions.
ModRelease release(const std::string& id, const std::string& version = "1.0.0",
                   std::vector<std::string> game_versions = {kVersion});
// The install-state record of exactly that release.
Installed record_of(const ModRelease& release, const std::string& game_version = kVersion);
GameClient client(const std::string& version = kVersion, const std::filesystem::path& root = "/game");
SignedRepository repository_with(std::vector<ModRelease> mods, std::vector<LauncherRelease> launcher = {});

// Counts the textures made and released; sides above `max_side` are too large.
class FakeTextures : public gui::TextureStore {
public:
    std::uint32_t max_side = 4096;
    std::map<gui::TextureId, std::string> live;  // id -> name
    std::vector<gui::TextureId> released;

    gui::TextureId create_rgba(std::string_view name, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
        live[++next_] = std::string(name);
        return next_;
    }
    void update_rgba(gui::TextureId, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {}
    void release(gui::TextureId id) override {
        live.erase(id);
        released.push_back(id);
    }
    std::uint32_t max_texture_side() const override { return max_side; }

private:
    gui::TextureId next_ = 0;
};

// An application outside preview whose jobs stay in `jobs`.
std::unique_ptr<gui::ManagerApp> bare_app();

template <class J>
const J* last_job(const gui::ManagerApp& app) {
    if (app.jobs.empty()) return nullptr;
    return std::get_if<J>(&app.jobs.back());
}

template <class J>
std::size_t count_jobs(const gui::ManagerApp& app) {
    std::size_t n = 0;
    for (const auto& job : app.jobs) n += std::holds_alternative<J>(job);
    return n;
}

}  // namespace zode::test
