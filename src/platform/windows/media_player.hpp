#pragma once

// The native layer of the Windows video player: the media engine in frame
// server mode, its pictures read back through a WIC bitmap, and `Notify`, the
// callback the engine reports its events to from its own threads. Plain
// functions that report failures as HRESULTs and never throw.

#include <windows.h>
#include <wincodec.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/media_engine.hpp"
#include "platform/windows/media_foundation.hpp"

namespace zode::platform::win {

class Notify final : public IMFMediaEngineNotify {
public:
    std::atomic<ULONG> references{1};
    std::atomic<HRESULT> last_error{0};
    std::atomic<std::uint8_t> frame_ready{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) override;

private:
    ~Notify() = default;  // through Release only
};

// What one read saw; the flags are 0 or 1.
struct FrameInfo {
    double position = 0;
    double duration = 0;
    double volume = 0;
    std::int32_t paused = 0;
    std::int32_t ended = 0;
    std::int32_t ready = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr int kReadNone = 0;
inline constexpr int kReadCopied = 1;
inline constexpr int kReadBufferTooSmall = 2;

// Null with the failure in `result` when the player cannot be built; `url`
// and `result` null give null and leave `result` alone.
NativePlayer* player_create(const wchar_t* url, HRESULT* result);
// A player over an engine made elsewhere, without Media Foundation's start
// or COM: the pieces' references pass to it. For tests with their own engine.
NativePlayer* player_adopt(IMFMediaEngine* engine, IWICImagingFactory* wic_factory, Notify* notify);
HRESULT player_set_paused(NativePlayer* player, bool paused);
// kReadNone, kReadCopied, kReadBufferTooSmall (the size is in `info`) or a failure HRESULT.
int player_read_frame(NativePlayer* player, std::uint8_t* buffer, std::size_t length, FrameInfo* info);
// Both follow seek_target and volume_target; what they turn to nothing is S_OK.
HRESULT player_seek(NativePlayer* player, double seconds);
HRESULT player_set_volume(NativePlayer* player, double volume);

// The user's text for a failed HRESULT; none for a success.
std::optional<std::string> hresult_error(HRESULT result);

}  // namespace zode::platform::win
