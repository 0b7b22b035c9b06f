#include "platform/media_engine.hpp"

#include <objbase.h>

#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/windows/media_player.hpp"
#include "platform/windows/native.hpp"

namespace zode::platform {

using MediaStartup = HRESULT(WINAPI*)(ULONG version, DWORD flags);
using MediaShutdown = HRESULT(WINAPI*)();
using MediaCreateAttributes = HRESULT(WINAPI*)(IMFAttributes** attributes, UINT32 size);

struct NativePlayer {
    win::IMFMediaEngine* engine = nullptr;
    IWICBitmap* bitmap = nullptr;  // made at the video's size on the first picture
    IWICImagingFactory* wic_factory = nullptr;
    std::uint32_t bitmap_width = 0;
    std::uint32_t bitmap_height = 0;
    win::Notify* notify = nullptr;
    HMODULE media_module = nullptr;  // mfplat.dll from the system folder
    MediaShutdown media_shutdown = nullptr;
    bool com_initialised = false;
    bool media_started = false;
};

namespace win {

HRESULT STDMETHODCALLTYPE Notify::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, kIidMediaEngineNotify)) {
        *out = static_cast<IMFMediaEngineNotify*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Notify::AddRef() { return references.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE Notify::Release() {
    const ULONG left = references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE Notify::EventNotify(DWORD event, DWORD_PTR, DWORD param2) {
    if (event == kMediaEngineEventError) {
        last_error.exchange(param2 ? static_cast<HRESULT>(param2) : E_FAIL);
    } else if (event == kMediaEngineEventLoadedData || event == kMediaEngineEventSeeked) {
        frame_ready.exchange(1);
    }
    return S_OK;
}

namespace {

template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

void release_player(NativePlayer& player) {
    if (player.engine) player.engine->Shutdown();
    release(player.engine);
    release(player.bitmap);
    release(player.wic_factory);
    release(player.notify);
    if (player.media_started && player.media_shutdown) player.media_shutdown();
    player.media_started = false;
    if (player.media_module) ::FreeLibrary(player.media_module);
    player.media_module = nullptr;
    if (player.com_initialised) ::CoUninitialize();
    player.com_initialised = false;
}

// The engine with our callback and a BGRA picture format, and the WIC factory.
HRESULT create_engine(NativePlayer& player, MediaCreateAttributes create_attributes) {
    IMFMediaEngineClassFactory* factory = nullptr;
    IMFAttributes* attributes = nullptr;
    HRESULT hr = ::CoCreateInstance(kClsidMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    kIidMediaEngineClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = create_attributes(&attributes, 2);
    if (SUCCEEDED(hr)) hr = attributes->SetUnknown(kMediaEngineCallback, player.notify);
    if (SUCCEEDED(hr)) hr = attributes->SetUINT32(kMediaEngineVideoOutputFormat, kDxgiFormatB8G8R8A8);
    // No DXGI device manager: the pictures are read back through WIC.
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(0, attributes, &player.engine);
    if (SUCCEEDED(hr))
        hr = ::CoCreateInstance(kClsidWicImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(&player.wic_factory));
    release(attributes);
    release(factory);
    return hr;
}

HRESULT build_player(NativePlayer& player, const wchar_t* url) {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return hr;
    player.com_initialised = true;

    // The system folder only: a DLL beside the program or in the working folder is never loaded.
    player.media_module = ::LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!player.media_module) {
        hr = HRESULT_FROM_WIN32(::GetLastError());
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto startup = reinterpret_cast<MediaStartup>(
        reinterpret_cast<void*>(::GetProcAddress(player.media_module, "MFStartup")));
    player.media_shutdown = reinterpret_cast<MediaShutdown>(
        reinterpret_cast<void*>(::GetProcAddress(player.media_module, "MFShutdown")));
    auto create_attributes = reinterpret_cast<MediaCreateAttributes>(
        reinterpret_cast<void*>(::GetProcAddress(player.media_module, "MFCreateAttributes")));
    if (!startup || !player.media_shutdown || !create_attributes) return E_NOINTERFACE;

    hr = startup(kMediaFoundationVersion, kMediaStartupFull);
    if (FAILED(hr)) return hr;
    player.media_started = true;

    player.notify = new (std::nothrow) Notify;
    if (!player.notify) return E_OUTOFMEMORY;
    hr = create_engine(player, create_attributes);
    if (FAILED(hr)) return hr;

    player.engine->SetAutoPlay(TRUE);
    BSTR source = ::SysAllocString(url);
    if (!source) return E_OUTOFMEMORY;
    hr = player.engine->SetSource(source);
    ::SysFreeString(source);
    return hr;
}

// Copies the locked bitmap's rows tightly into `buffer`, BGRA to RGBA, opaque.
int copy_picture(IWICBitmap& bitmap, std::uint32_t width, std::uint32_t height, std::uint8_t* buffer) {
    const WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    IWICBitmapLock* lock = nullptr;
    HRESULT hr = bitmap.Lock(&whole, WICBitmapLockRead, &lock);
    if (FAILED(hr)) return hr;
    UINT stride = 0;
    UINT size = 0;
    BYTE* data = nullptr;
    hr = lock->GetStride(&stride);
    if (SUCCEEDED(hr)) hr = lock->GetDataPointer(&size, &data);
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    if (SUCCEEDED(hr) && (stride < row_bytes || !data || size < std::uint64_t{stride} * (height - 1) + row_bytes))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const BYTE* from = data + std::size_t{stride} * y;
            std::uint8_t* to = buffer + row_bytes * y;
            for (std::uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
            }
        }
    }
    lock->Release();
    return FAILED(hr) ? hr : kReadCopied;
}

}  // namespace

NativePlayer* player_create(const wchar_t* url, HRESULT* result) {
    if (!url || !result) return nullptr;
    auto* player = new (std::nothrow) NativePlayer;
    if (!player) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    *result = build_player(*player, url);
    if (FAILED(*result)) {
        release_player(*player);
        delete player;
        return nullptr;
    }
    return player;
}

NativePlayer* player_adopt(IMFMediaEngine* engine, IWICImagingFactory* wic_factory, Notify* notify) {
    auto* player = new (std::nothrow) NativePlayer;
    if (!player) return nullptr;
    player->engine = engine;
    player->wic_factory = wic_factory;
    player->notify = notify;
    return player;
}

HRESULT player_set_paused(NativePlayer* player, bool paused) {
    if (!player) return E_INVALIDARG;
    return paused ? player->engine->Pause() : player->engine->Play();
}

int player_read_frame(NativePlayer* player, std::uint8_t* buffer, std::size_t length, FrameInfo* info) {
    if (!player || !info) return E_INVALIDARG;
    // An engine error ends playback: every later read returns it.
    if (const HRESULT error = player->notify->last_error.load(); error < 0) return error;

    IMFMediaEngine& engine = *player->engine;
    info->position = engine.GetCurrentTime();
    info->duration = engine.GetDuration();
    info->volume = engine.GetVolume();
    info->paused = engine.IsPaused() ? 1 : 0;
    info->ended = engine.IsEnded() ? 1 : 0;
    const USHORT state = engine.GetReadyState();
    info->ready = state >= kReadyHaveCurrentData ? 1 : 0;
    if (state < kReadyHaveCurrentData) return kReadNone;

    if (!engine.HasVideo()) return E_INVALIDARG;
    DWORD width = 0;
    DWORD height = 0;
    if (const HRESULT hr = engine.GetNativeVideoSize(&width, &height); FAILED(hr)) return hr;
    if (!video_size_allowed(width, height)) return E_INVALIDARG;
    info->width = width;
    info->height = height;
    if (!buffer || length < std::size_t{width} * height * 4) return kReadBufferTooSmall;

    if (!player->bitmap || player->bitmap_width != width || player->bitmap_height != height) {
        release(player->bitmap);
        player->bitmap_width = player->bitmap_height = 0;
        const HRESULT hr = player->wic_factory->CreateBitmap(width, height, kWicPixelFormat32bppBgra,
                                                             WICBitmapCacheOnLoad, &player->bitmap);
        if (FAILED(hr)) return hr;
        player->bitmap_width = width;
        player->bitmap_height = height;
    }

    // While playing the engine's clock says when a new picture is due; paused
    // or ended, only a seek or the first load bring one.
    const bool flagged = player->notify->frame_ready.exchange(0) != 0;
    if (!info->paused && !info->ended) {
        LONGLONG presentation_time = 0;
        const HRESULT tick = engine.OnVideoStreamTick(&presentation_time);
        if (tick == S_FALSE && !flagged) return kReadNone;
        if (FAILED(tick) && !flagged) return tick;
    } else if (!flagged) {
        return kReadNone;
    }

    const NormalizedRect source{0, 0, 1, 1};
    const RECT destination{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    const MFARGB border{.rgbBlue = 0, .rgbGreen = 0, .rgbRed = 0, .rgbAlpha = 255};
    if (const HRESULT hr = engine.TransferVideoFrame(player->bitmap, &source, &destination, &border); FAILED(hr))
        return hr;
    return copy_picture(*player->bitmap, width, height, buffer);
}

HRESULT player_seek(NativePlayer* player, double seconds) {
    if (!player) return E_INVALIDARG;
    const auto target = platform::seek_target(seconds, player->engine->GetDuration());
    if (!target) return S_OK;
    return player->engine->SetCurrentTime(*target);
}

HRESULT player_set_volume(NativePlayer* player, double volume) {
    if (!player) return E_INVALIDARG;
    const auto target = platform::volume_target(volume);
    if (!target) return S_OK;
    return player->engine->SetVolume(*target);
}

std::optional<std::string> hresult_error(HRESULT result) {
    if (result >= 0) return std::nullopt;
    return fmt::format("Не удалось воспроизвести видео (Media Foundation, 0x{:08X}). Для Windows N может "
                       "требоваться Media Feature Pack.",
                       static_cast<std::uint32_t>(result));
}

}  // namespace win

namespace {

std::unexpected<MediaFailure> failure(MediaFailure::Kind kind, HRESULT result) {
    return std::unexpected(MediaFailure{kind, win::hresult_error(result).value_or("")});
}

MediaResult<void> checked(HRESULT result) {
    if (FAILED(result)) return failure(MediaFailure::Kind::Playback, result);
    return {};
}

}  // namespace

std::string media_failure_text(const MediaFailure& failure) { return failure.message; }

MediaResult<NativePlayerPtr> player_create(const std::string& url, const PlayerOptions&) {
    const std::wstring wide_url = win::wide(url);
    HRESULT result = S_OK;
    NativePlayerPtr player(win::player_create(wide_url.c_str(), &result));
    if (!player && FAILED(result)) return failure(MediaFailure::Kind::Open, result);
    if (!player) return std::unexpected(MediaFailure{MediaFailure::Kind::NotCreated, ""});
    return player;
}

// Torn down on the thread that made it, which initialised COM for it.
void player_destroy(NativePlayer* player) noexcept {
    if (!player) return;
    win::release_player(*player);
    delete player;
}

MediaResult<void> player_set_paused(NativePlayer& player, bool paused) {
    return checked(win::player_set_paused(&player, paused));
}

MediaResult<FrameRead> player_read_frame(NativePlayer& player, std::span<std::uint8_t> buffer, FrameInfo& info) {
    win::FrameInfo native;
    const int read = win::player_read_frame(&player, buffer.data(), buffer.size(), &native);
    info = FrameInfo{
        .position = native.position,
        .duration = native.duration,
        .volume = native.volume,
        .paused = native.paused != 0,
        .ended = native.ended != 0,
        .ready = native.ready != 0,
        .width = native.width,
        .height = native.height,
    };
    if (read < 0) return failure(MediaFailure::Kind::Playback, read);
    return static_cast<FrameRead>(read);
}

MediaResult<void> player_seek(NativePlayer& player, double seconds) {
    return checked(win::player_seek(&player, seconds));
}

MediaResult<void> player_set_volume(NativePlayer& player, double volume) {
    return checked(win::player_set_volume(&player, volume));
}

}  // namespace zode::platform
