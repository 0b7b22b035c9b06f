#pragma once

// An ImGui context without a graphics device: the fonts are built in memory,
// frames run NewFrame … Render, and input is scripted through ImGuiIO
// (MousePos, MouseDown over two frames, keys, characters). Widgets are found
// and clicked by their path in the element registry.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "platform/window_shell.hpp"

namespace zode::test {

class HeadlessUi {
public:
    using Draw = std::function<void()>;

    explicit HeadlessUi(ImVec2 size = ImVec2(1440, 900), float points_to_pixels = 1);
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame with the current input: NewFrame, `draw`, Render.
    void frame(const Draw& draw);
    // `draw` inside one fixed full-size window without padding ("root").
    void window_frame(const Draw& draw);

    void move_mouse(ImVec2 position);
    void set_mouse_down(bool down);
    // Moves to the element's centre (one frame), presses (one frame) and
    // releases (one frame), all drawn with `draw`. False, with no frame drawn,
    // when the last frame had no element under that path.
    bool click(std::string_view path, const Draw& draw, bool in_window = true);
    // The key down in one frame and up in the next.
    void press_key(ImGuiKey key, const Draw& draw, bool in_window = true);
    // The characters arrive in the next frame.
    void type(std::string_view utf8);

    [[nodiscard]] ImGuiContext* context() const { return context_; }
    [[nodiscard]] ImDrawData* draw_data() const { return ImGui::GetDrawData(); }

private:
    void run(const Draw& draw, bool in_window);

    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

// Textures kept in memory, for applications drawn without a graphics device.
class MemoryTextures final : public platform::TextureStore {
public:
    struct Texture {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
        int updates = 0;
    };

    ImTextureID create(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override;
    void update(ImTextureID texture, std::uint32_t width, std::uint32_t height,
                std::span<const std::uint8_t> rgba) override;
    void release(ImTextureID texture) override;

    std::map<ImTextureID, Texture> live;
    std::vector<ImTextureID> released;

private:
    std::uintptr_t next_ = 2;  // 1 is the font atlas
};

}  // namespace zode::test
