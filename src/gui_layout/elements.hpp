#pragma once

// The element registry: every interactive widget records its rectangle under
// a path of scopes and its name ("workshop-message/Понятно"), so that tests
// and tools can find and click it. Scopes also scope ImGui's ids.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zode::gui_layout {

struct ElementRect {
    ImVec2 min;
    ImVec2 max;
    bool enabled = true;

    [[nodiscard]] ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// Records a widget of this frame under the current scopes.
void register_element(std::string_view name, ImVec2 min, ImVec2 max, bool enabled = true);

// The rectangle of the last completed frame (during a frame: the one before);
// the first one when a path was registered twice.
std::optional<ElementRect> find_element(std::string_view path);
// How many widgets of the last completed frame used the path.
std::size_t element_count(std::string_view path);
// Every path of the last completed frame, in drawing order.
std::vector<std::string> element_paths();

// One level of the path, and ImGui::PushID of the same name, for its lifetime.
class ElementScope {
public:
    explicit ElementScope(std::string_view name);
    ~ElementScope();
    ElementScope(const ElementScope&) = delete;
    ElementScope& operator=(const ElementScope&) = delete;
};

}  // namespace zode::gui_layout
