#include "gui_layout/elements.hpp"

#include <algorithm>

#include "gui_layout/frame_state.hpp"

namespace zode::gui_layout {
namespace {

struct Entry {
    std::string path;
    ElementRect rect;
};

struct Registry {
    std::vector<std::string> scopes;
    std::vector<Entry> building;
    std::vector<Entry> last;

    void frame_ended() {
        last = std::move(building);
        building.clear();
    }
};

Registry& registry() { return detail::per_context<Registry>(); }

}  // namespace

void register_element(std::string_view name, ImVec2 min, ImVec2 max, bool enabled) {
    Registry& r = registry();
    std::string path;
    for (const std::string& scope : r.scopes) {
        path += scope;
        path += '/';
    }
    path += name;
    r.building.push_back({std::move(path), {min, max, enabled}});
}

std::optional<ElementRect> find_element(std::string_view path) {
    for (const Entry& e : registry().last)
        if (e.path == path) return e.rect;
    return std::nullopt;
}

std::size_t element_count(std::string_view path) {
    const auto& last = registry().last;
    return static_cast<std::size_t>(std::count_if(last.begin(), last.end(), [&](const Entry& e) { return e.path == path; }));
}

std::vector<std::string> element_paths() {
    std::vector<std::string> paths;
    for (const Entry& e : registry().last) paths.push_back(e.path);
    return paths;
}

ElementScope::ElementScope(std::string_view name) {
    registry().scopes.emplace_back(name);
    ImGui::PushID(name.data(), name.data() + name.size());
}

ElementScope::~ElementScope() {
    ImGui::PopID();
    registry().scopes.pop_back();
}

}  // namespace zode::gui_layout
