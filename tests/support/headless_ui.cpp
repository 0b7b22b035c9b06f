#include "support/headless_ui.hpp"

#include <gtest/gtest.h>

#include "gui_layout/elements.hpp"
#include "platform/fonts.hpp"

namespace zode::test {
namespace {

// io.KeysDown indices for the keys ImGui knows; the window uses GLFW's codes,
// the scripted input needs only distinct ones.
constexpr int kKeyBase = 256;

}  // namespace

HeadlessUi::HeadlessUi(ImVec2 size, float points_to_pixels) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = size;
    io.DisplayFramebufferScale = ImVec2(points_to_pixels, points_to_pixels);
    io.DeltaTime = 1.0f / 60;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = kKeyBase + key;
    auto built = platform::build_fonts(*io.Fonts, points_to_pixels);
    EXPECT_TRUE(built) << built.error().full_text();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
}

HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
}

void HeadlessUi::run(const Draw& draw, bool in_window) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    if (in_window) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleVar();
        draw();
        ImGui::End();
    } else {
        draw();
    }
    ImGui::Render();
}

void HeadlessUi::frame(const Draw& draw) { run(draw, false); }
void HeadlessUi::window_frame(const Draw& draw) { run(draw, true); }

void HeadlessUi::move_mouse(ImVec2 position) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = position;
}

void HeadlessUi::set_mouse_down(bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[0] = down;
}

bool HeadlessUi::click(std::string_view path, const Draw& draw, bool in_window) {
    ImGui::SetCurrentContext(context_);
    auto element = gui_layout::find_element(path);
    if (!element) return false;
    move_mouse(element->centre());
    run(draw, in_window);
    set_mouse_down(true);
    run(draw, in_window);
    set_mouse_down(false);
    run(draw, in_window);
    return true;
}

void HeadlessUi::press_key(ImGuiKey key, const Draw& draw, bool in_window) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    run(draw, in_window);
    io.KeysDown[io.KeyMap[key]] = false;
    run(draw, in_window);
}

void HeadlessUi::type(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

ImTextureID MemoryTextures::create(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    auto id = reinterpret_cast<ImTextureID>(next_++);
    live[id] = Texture{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end())};
    return id;
}

void MemoryTextures::update(ImTextureID texture, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba) {
    auto found = live.find(texture);
    ASSERT_NE(found, live.end()) << "update of an unknown texture";
    found->second.width = width;
    found->second.height = height;
    found->second.rgba.assign(rgba.begin(), rgba.end());
    ++found->second.updates;
}

void MemoryTextures::release(ImTextureID texture) {
    EXPECT_EQ(live.erase(texture), 1u) << "release of an unknown texture";
    released.push_back(texture);
}

}  // namespace zode::test
