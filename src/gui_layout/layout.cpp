#include "gui_layout/layout.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/fonts.hpp"
#include "platform/frame_wishes.hpp"

namespace zode::gui_layout {
namespace {

constexpr std::string_view kEllipsis = "…";

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Byte offset of the start of the character before `end`.
std::size_t previous_boundary(std::string_view text, std::size_t end) {
    std::size_t at = end;
    while (at > 0) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) break;
    }
    return at;
}

}  // namespace

float text_width(std::string_view text, float size) {
    if (text.empty()) return 0;
    return platform::ui_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

namespace {

struct Measure {
    ImFont* font;
    float size;
    float operator()(std::string_view s) const {
        if (s.empty()) return 0;
        return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    }
};

// Breaks one paragraph (no line feeds) into lines.
void wrap_paragraph(std::string_view text, const Measure& width_of, float width, std::vector<std::string>& lines) {
    std::string line;
    std::size_t at = 0;
    bool placed = false;  // the paragraph produced a line
    while (at < text.size()) {
        // The next word and the spaces before it.
        std::size_t word_start = text.find_first_not_of(' ', at);
        if (word_start == std::string_view::npos) break;
        std::size_t word_end = std::min(text.find(' ', word_start), text.size());
        std::string_view spaces = text.substr(at, word_start - at);
        std::string_view word = text.substr(word_start, word_end - word_start);
        at = word_end;

        if (!line.empty()) {
            std::string joined = line;
            joined.append(spaces);
            joined.append(word);
            if (width_of(joined) <= width) {
                line = std::move(joined);
                continue;
            }
            lines.push_back(std::move(line));
            placed = true;
            line.clear();
        }
        // The word starts a line; one wider than a line is cut at characters.
        while (width_of(word) > width) {
            std::size_t cut = 0;
            for (std::size_t next = 0; next < word.size();) {
                next += sequence_length(static_cast<unsigned char>(word[next]));
                next = std::min(next, word.size());
                if (width_of(word.substr(0, next)) > width) break;
                cut = next;
            }
            // At least one character per line, even when it alone is too wide.
            if (cut == 0) cut = std::min(word.size(), sequence_length(static_cast<unsigned char>(word[0])));
            lines.emplace_back(word.substr(0, cut));
            placed = true;
            word.remove_prefix(cut);
        }
        line.assign(word);
    }
    if (!line.empty() || !placed) lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_text_lines(std::string_view text, ImFont* font, float size, float width,
                                         std::size_t max_lines) {
    const Measure width_of{font, size};
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        wrap_paragraph(paragraph, width_of, width, lines);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (max_lines == 0 || lines.size() <= max_lines) return lines;

    lines.resize(max_lines);
    std::string& last = lines.back();
    while (!last.empty() && width_of(last + std::string(kEllipsis)) > width)
        last.resize(previous_boundary(last, last.size()));
    while (!last.empty() && last.back() == ' ') last.pop_back();
    last.append(kEllipsis);
    return lines;
}

void wrapped_text(std::string_view text, float size, Colour colour, std::size_t max_lines, TextAlign align) {
    ImFont* font = platform::ui_font(size);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const std::vector<std::string> lines = wrap_text_lines(text, font, size, width, max_lines);
    const float line_height = size;  // ImGui lays a line at the font's size
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImU32 packed = to_imu32(colour);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    float y = origin.y;
    for (const std::string& line : lines) {
        float offset = 0;
        if (align != TextAlign::Left) {
            const float w = font->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
            offset = align == TextAlign::Centre ? std::floor((width - w) / 2) : width - w;
        }
        draw->AddText(font, size, ImVec2(origin.x + offset, y), packed, line.data(), line.data() + line.size());
        y += line_height;
    }
    ImGui::Dummy(ImVec2(width, std::max(line_height, y - origin.y)));
}

float rounded_to_32nds(float value) { return std::round(value * 32) / 32; }

void add_space(float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += height;
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

// The storage keys of the open auto-height areas, innermost last.
static thread_local std::vector<ImGuiID> open_auto_children;

void begin_auto_height_child(const char* id, float max_height, float width) {
    const ImGuiID key = ImGui::GetID(id);
    // The content height measured in the previous frame. An area under 2 points
    // would skip its items (and could never be measured again), so it starts
    // at 4 and never gets smaller.
    constexpr float kMinHeight = 4;
    const float content = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
    const float height = std::clamp(content, kMinHeight, std::max(kMinHeight, max_height));
    open_auto_children.push_back(key);
    ImGui::BeginChild(key, ImVec2(width, height), false, 0);
}

void end_auto_height_child() {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const float content = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    // ImGui skipped the items (a hidden or clipped parent): nothing was measured.
    const bool measured = !child->SkipItems;
    ImGui::EndChild();
    const ImGuiID key = open_auto_children.back();
    open_auto_children.pop_back();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (measured && storage->GetFloat(key, -1.0f) != content) {
        storage->SetFloat(key, content);
        // The area takes its new height in the next frame.
        platform::ask_repaint_after(0);
    }
}

void begin_panel(const char* id, ImVec2 min, ImVec2 max, Colour fill, ImVec2 margin) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(fill));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

void end_panel() { ImGui::End(); }

void spinner(float diameter, Colour colour) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(diameter, diameter));
    const float radius = diameter / 2 - 1.5f;
    const ImVec2 centre(origin.x + diameter / 2, origin.y + diameter / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 5.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + IM_PI * 1.4f, 24);
    draw->PathStroke(to_imu32(colour), 0, 2.5f);
    platform::ask_repaint_after(1.0 / 30);
}

}  // namespace zode::gui_layout
