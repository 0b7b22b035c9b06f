/*
 * Draws modal dialogs over the screen and reports when each one is asked to close. begin_modal
 * opens a full-viewport backdrop window and then the centred dialog window, and leaves the dialog
 * open with its element scope, font, style vars and wrap position pushed. end_modal undoes these
 * in reverse and ends the window, so each begin_modal needs one end_modal, innermost first.
 * ModalState, reached through detail::per_context, holds the previous frame's draw order and each
 * dialog's rectangle. These feed the topmost test, the first-frame focus and the shadow.
 */
#include "gui_layout/modal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_layout/elements.hpp"
#include "gui_layout/frame_state.hpp"
#include "gui_layout/layout.hpp"
#include "gui_layout/theme.hpp"
#include "platform/fonts.hpp"
#include "platform/frame_wishes.hpp"

namespace zode::gui_layout {
namespace {

constexpr float kMargin = 18;
constexpr float kRounding = 12;
constexpr float kHeaderHeight = 38;
constexpr float kCloseSide = 32;
constexpr Colour kBackdrop{0, 0, 0, 100};

// What begin_modal leaves for end_modal. The scopes are held by pointer so the record can move
// into ModalState::open and be released by end_modal in a set order.
struct Open {
    std::string id;
    bool asks_to_close = false;
    std::unique_ptr<ElementScope> scope;
    std::unique_ptr<platform::FontScope> font;
};

struct ModalState {
    std::vector<std::string> drawn;       // this frame, in order
    std::vector<std::string> last_drawn;  // the frame before
    std::map<std::string, ImRect> frames; // each dialog's rectangle in its last frame
    std::vector<Open> open;

    // begin_modal's topmost and appearing tests read last_drawn, so they describe the frame before
    // only once this runs between frames.
    void frame_ended() {
        last_drawn = std::move(drawn);
        drawn.clear();
    }
};

ModalState& state() { return detail::per_context<ModalState>(); }

// Only the first press counts, not key repeat; a negative key index counts as not pressed.
bool escape_pressed() {
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    return key >= 0 && ImGui::IsKeyPressed(key, false);
}

// A soft shadow around the dialog, drawn on the backdrop.
void draw_shadow(ImDrawList* draw, const ImRect& frame) {
    // Four layers with spread 3, 6, 9, 12 and alpha 27, 20, 13, 6, each lowered 4 points. They
    // overlap, so the shade is darkest near the frame.
    for (int i = 1; i <= 4; ++i) {
        const float spread = 3.0f * static_cast<float>(i);
        const Colour shade{0, 0, 0, static_cast<std::uint8_t>(34 - 7 * i)};
        draw->AddRectFilled(ImVec2(frame.Min.x - spread, frame.Min.y - spread + 4),
                            ImVec2(frame.Max.x + spread, frame.Max.y + spread + 4), to_imu32(shade), kRounding + spread);
    }
}

}  // namespace

// A window 800 wide with upper 480 gives 728, which clamps to 480; a window 300 wide gives 228,
// which rises to 260.
float modal_width(float window_width, float upper) { return std::clamp(window_width - 72, 260.0f, upper); }

Response dialog_close_button(bool enabled, ImVec2 min, ImVec2 max, Colour fill, Colour text_colour,
                             Colour stroke_colour) {
    const ImRect bb(min, max);
    const ImGuiID id = ImGui::GetID("##dialog-close");
    Response r{min, max};
    r.enabled = enabled;
    // A disabled button still adds a disabled item so its tooltip can show. Only an enabled,
    // unclipped one runs button behaviour and can click.
    if (!enabled) ImGui::BeginDisabled();
    if (enabled && ImGui::ItemAdd(bb, id)) {
        bool held = false;
        r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, 0);
    } else if (!enabled) {
        ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Disabled);
    }
    if (r.hovered) fill = mix(fill, text_colour, 0.08f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, to_imu32(fill), 7);
    draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), to_imu32(stroke_colour), 7,
                  0, 1);
    constexpr float kSize = 22;
    ImFont* font = platform::ui_font(kSize);
    const char* glyph = "×";
    const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0, glyph);
    draw->AddText(font, kSize,
                  ImVec2(std::floor((min.x + max.x - extent.x) / 2), std::floor((min.y + max.y - extent.y) / 2)),
                  to_imu32(text_colour), glyph);
    if (!enabled) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", "Закрыть");
    register_element("close", min, max, enabled);
    return r;
}

void begin_modal(const ModalSpec& spec) {
    ModalState& s = state();
    const std::string id(spec.id);
    // topmost means this dialog was the last one drawn in the frame before, so only it hears
    // Escape. appearing means it was not drawn at all in the frame before, so it takes focus once.
    const bool topmost = !s.last_drawn.empty() && s.last_drawn.back() == id;
    const bool appearing = std::find(s.last_drawn.begin(), s.last_drawn.end(), id) == s.last_drawn.end();
    s.drawn.push_back(id);
    Open open{.id = id};

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

    // The backdrop covers the window and takes the clicks beside the dialog.
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(kBackdrop));
    const std::string backdrop_name = id + "##backdrop";
    // NoBringToFrontOnFocus stops a click from lifting the backdrop. The explicit bring-to-front
    // instead places it above every window opened before it, earlier dialogs included.
    ImGui::Begin(backdrop_name.c_str(), nullptr, fixed | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // Uses the previous frame's rectangle, since the dialog window does not exist yet at this
    // point; a new dialog has no shadow in its first frame.
    if (auto frame = s.frames.find(id); frame != s.frames.end()) draw_shadow(ImGui::GetWindowDrawList(), frame->second);
    {
        ElementScope scope(spec.id);
        ImGui::SetCursorScreenPos(viewport->Pos);
        // Fires on mouse down. The dialog lies above the backdrop, so clicks inside it do not
        // reach this button.
        if (ImGui::InvisibleButton("backdrop", viewport->Size, ImGuiButtonFlags_PressedOnClick))
            open.asks_to_close = true;
        register_element("backdrop", viewport->Pos,
                         ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    }
    ImGui::End();

    // The dialog: fixed width, as tall as its content, centred.
    const float outer_width = spec.width + 2 * kMargin;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is pinned to the content plus both margins, e.g. 400 + 36 = 436; the height comes
    // from AlwaysAutoResize.
    ImGui::SetNextWindowSizeConstraints(ImVec2(outer_width, 0), ImVec2(outer_width, FLT_MAX));
    if (appearing) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::Begin(open.id.c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(3);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Raised after its backdrop so it lies on it; a later dialog's backdrop then covers it.
    ImGui::BringWindowToDisplayFront(window);
    const ImRect frame = window->Rect();
    // The rectangles are compared field by field. Any difference, including a dialog seen for the
    // first time, replaces the stored rectangle.
    if (auto known = s.frames.find(id); known == s.frames.end() || known->second.Min.x != frame.Min.x ||
                                        known->second.Min.y != frame.Min.y || known->second.Max.x != frame.Max.x ||
                                        known->second.Max.y != frame.Max.y) {
        // The shadow and the auto size follow in the next frame.
        s.frames[id] = frame;
        platform::ask_repaint_after(0);
    }
    open.scope = std::make_unique<ElementScope>(spec.id);

    // Header: the title centred between 38-point margins, the "×" at the right.
    const WidgetColors& c = widget_colors();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(spec.width, kHeaderHeight));
    {
        constexpr float kTitleSize = 20;
        ImFont* font = platform::ui_font(kTitleSize);
        // 38 points are left on each side, so width 400 gives 324; the 1-point floor keeps
        // wrapping from getting a non-positive width. Only the first line is drawn, and an empty
        // title draws nothing.
        const float title_width = std::max(1.0f, spec.width - 2 * 38);
        const auto lines = wrap_text_lines(spec.title, font, kTitleSize, title_width, 1);
        const std::string title = lines.empty() ? std::string() : lines.front();
        const float w = font->CalcTextSizeA(kTitleSize, FLT_MAX, 0, title.data(), title.data() + title.size()).x;
        ImGui::GetWindowDrawList()->AddText(
            font, kTitleSize,
            ImVec2(std::floor(top.x + (spec.width - w) / 2), std::floor(top.y + (kHeaderHeight - kTitleSize) / 2)),
            to_imu32(c.text), title.data(), title.data() + title.size());
        // The 32-point square ends at the content's right edge and sits 3 points down in the
        // 38-point header.
        const ImVec2 close_min(top.x + spec.width - kCloseSide, top.y + (kHeaderHeight - kCloseSide) / 2);
        if (dialog_close_button(spec.close_enabled, close_min,
                                ImVec2(close_min.x + kCloseSide, close_min.y + kCloseSide), c.panel, c.muted, c.border)
                .clicked)
            open.asks_to_close = true;
    }
    add_space(2);
    if (topmost && escape_pressed()) open.asks_to_close = true;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 9));
    open.font = std::make_unique<platform::FontScope>(14.0f);
    // Window-local: the content's left offset plus its width, e.g. 18 + 400 = 418.
    ImGui::PushTextWrapPos(top.x - window->Pos.x + spec.width);
    s.open.push_back(std::move(open));
}

ModalResponse end_modal() {
    ModalState& s = state();
    Open open = std::move(s.open.back());
    s.open.pop_back();
    // Reverse of begin_modal's pushes: wrap position, font, the two style vars, the element scope,
    // then the window.
    ImGui::PopTextWrapPos();
    open.font.reset();
    ImGui::PopStyleVar(2);
    open.scope.reset();
    ImGui::End();
    return {.asks_to_close = open.asks_to_close};
}

}  // namespace zode::gui_layout
