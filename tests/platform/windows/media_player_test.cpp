/*
 * Tests the Windows video player built on the Media Foundation engine. Notify, the engine's
 * callback, is first checked on its own for COM reference counting and for which events it keeps.
 * Then a FakeEngine is adopted into a player together with the system's WIC factory and a real
 * Notify, and player_read_frame, player_seek and the portable player functions are driven through
 * it. Rig sets up COM and tears it down in order, so each case starts with a fresh engine and
 * player. A last test runs the system engine on a missing file.
 */
#include "platform/windows/media_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform::win {
namespace {

// Stand for a duration the engine does not know and for a volume that is no number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Drops the test's reference when a case ends, so each case's Notify is freed once its count
// reaches zero.
struct NotifyRef {
    Notify* notify = new Notify;
    ~NotifyRef() { notify->Release(); }
};

TEST(MediaNotify, AnswersForItsOwnInterfacesOnly) {
    constexpr GUID kOther{0x00000001, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};  // IClassFactory
    struct Case {
        const char* name;
        GUID iid;
        HRESULT result;
        bool itself;
    } cases[] = {
        {"IUnknown", __uuidof(IUnknown), S_OK, true},
        {"IMFMediaEngineNotify", kIidMediaEngineNotify, S_OK, true},
        {"another interface", kOther, E_NOINTERFACE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyRef held;
        // Non-null beforehand, so a refusal must actively clear the pointer to nullptr.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(held.notify->QueryInterface(c.iid, &out), c.result);
        // The pointer given out is the object cast to IMFMediaEngineNotify, for the IUnknown query
        // as well, so both queries yield the same identity.
        EXPECT_EQ(out, c.itself ? static_cast<void*>(static_cast<IMFMediaEngineNotify*>(held.notify)) : nullptr);
        // A successful query adds a reference, which the next line gives back; a refusal adds
        // none.
        EXPECT_EQ(held.notify->references.load(), c.itself ? 2u : 1u);
        if (c.itself) static_cast<IUnknown*>(out)->Release();
    }
    NotifyRef held;
    // A null out pointer gives E_POINTER and takes no reference.
    EXPECT_EQ(held.notify->QueryInterface(kIidMediaEngineNotify, nullptr), E_POINTER);
    EXPECT_EQ(held.notify->references.load(), 1u);
}

TEST(MediaNotify, CountsItsReferences) {
    // Not wrapped in NotifyRef: the final Release below frees it, and no further release may
    // follow.
    auto* notify = new Notify;
    EXPECT_EQ(notify->AddRef(), 2u);
    EXPECT_EQ(notify->AddRef(), 3u);
    EXPECT_EQ(notify->Release(), 2u);
    EXPECT_EQ(notify->Release(), 1u);
    EXPECT_EQ(notify->Release(), 0u);  // and it is gone
}

// Errors are kept (E_FAIL when the engine names none), the first load and
// every seek ask for a picture, and nothing else changes anything.
TEST(MediaNotify, KeepsErrorsAndPictureRequests) {
    // Any failing HRESULT serves as the code an error event carries in param2.
    const HRESULT kNetwork = static_cast<HRESULT>(0xC00D0036);
    struct Case {
        const char* name;
        DWORD event;
        DWORD param2;
        HRESULT last_error;
        std::uint8_t frame_ready;
    } cases[] = {
        {"error with its code", kMediaEngineEventError, static_cast<DWORD>(kNetwork), kNetwork, 0},
        {"error without a code", kMediaEngineEventError, 0, E_FAIL, 0},
        {"loaded data", kMediaEngineEventLoadedData, 0, 0, 1},
        {"seeked", kMediaEngineEventSeeked, 0, 0, 1},
        {"load start", 1, 0, 0, 0},
        {"playing", 9, 0x1234, 0, 0},
        {"ended", 19, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyRef held;
        // The middle parameter, 7, has no effect on what is kept in any case; only the event and
        // param2 matter.
        EXPECT_EQ(held.notify->EventNotify(c.event, 7, c.param2), S_OK);
        // An error event stores param2 as the HRESULT, or E_FAIL when param2 is 0. Loaded data and
        // a seek set frame_ready to 1. Other events leave both at 0.
        EXPECT_EQ(held.notify->last_error.load(), c.last_error);
        EXPECT_EQ(held.notify->frame_ready.load(), c.frame_ready);
    }
}

// A media engine that plays what the case says and paints its pictures into
// the WIC bitmap it is handed: pixel i is B = i, G = i + 1, R = i + 2, A = 0.
class FakeEngine final : public IMFMediaEngine {
public:
    // The defaults let a read pass every check and copy a 4 × 2 picture; each case changes one
    // field to stop the read at a given step.
    USHORT ready_state = 4;
    BOOL has_video = TRUE;
    DWORD width = 4;
    DWORD height = 2;
    HRESULT size_result = S_OK;
    BOOL paused = FALSE;
    BOOL ended = FALSE;
    double position = 1.25;
    double duration = 3;
    double volume = 0.5;
    // What OnVideoStreamTick answers: S_OK for a new picture, S_FALSE for none, or a failure for a
    // broken clock.
    HRESULT tick_result = S_OK;
    HRESULT transfer_result = S_OK;

    int ticks = 0;
    // Recorded before transfer_result is checked, so a failed transfer is still counted.
    std::vector<IUnknown*> targets;  // the bitmap of each transfer
    std::vector<double> seeks;
    std::vector<double> volumes;
    std::vector<bool> pauses;
    int shutdowns = 0;
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE GetError(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetErrorCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSourceElements(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSource(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentSource(BSTR*) override { return E_NOTIMPL; }
    USHORT STDMETHODCALLTYPE GetNetworkState() override { return 0; }
    int STDMETHODCALLTYPE GetPreload() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetPreload(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBuffered(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Load() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanPlayType(BSTR, int*) override { return E_NOTIMPL; }
    USHORT STDMETHODCALLTYPE GetReadyState() override { return ready_state; }
    BOOL STDMETHODCALLTYPE IsSeeking() override { return FALSE; }
    double STDMETHODCALLTYPE GetCurrentTime() override { return position; }
    HRESULT STDMETHODCALLTYPE SetCurrentTime(double seconds) override {
        seeks.push_back(seconds);
        return S_OK;
    }
    double STDMETHODCALLTYPE GetStartTime() override { return 0; }
    double STDMETHODCALLTYPE GetDuration() override { return duration; }
    BOOL STDMETHODCALLTYPE IsPaused() override { return paused; }
    double STDMETHODCALLTYPE GetDefaultPlaybackRate() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetDefaultPlaybackRate(double) override { return E_NOTIMPL; }
    double STDMETHODCALLTYPE GetPlaybackRate() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetPlaybackRate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPlayed(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSeekable(IUnknown**) override { return E_NOTIMPL; }
    BOOL STDMETHODCALLTYPE IsEnded() override { return ended; }
    BOOL STDMETHODCALLTYPE GetAutoPlay() override { return TRUE; }
    HRESULT STDMETHODCALLTYPE SetAutoPlay(BOOL) override { return S_OK; }
    BOOL STDMETHODCALLTYPE GetLoop() override { return FALSE; }
    HRESULT STDMETHODCALLTYPE SetLoop(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Play() override {
        pauses.push_back(false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        pauses.push_back(true);
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE GetMuted() override { return FALSE; }
    HRESULT STDMETHODCALLTYPE SetMuted(BOOL) override { return E_NOTIMPL; }
    double STDMETHODCALLTYPE GetVolume() override { return volume; }
    HRESULT STDMETHODCALLTYPE SetVolume(double value) override {
        volumes.push_back(value);
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE HasVideo() override { return has_video; }
    BOOL STDMETHODCALLTYPE HasAudio() override { return TRUE; }
    HRESULT STDMETHODCALLTYPE GetNativeVideoSize(DWORD* w, DWORD* h) override {
        *w = width;
        *h = height;
        return size_result;
    }
    HRESULT STDMETHODCALLTYPE GetVideoAspectRatio(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Shutdown() override {
        ++shutdowns;
        return S_OK;
    }
    // Checks that the player asks for the whole source, drawn onto a rectangle the size of the
    // video with an opaque border. It then writes the pattern through a write lock on the WIC
    // bitmap.
    HRESULT STDMETHODCALLTYPE TransferVideoFrame(IUnknown* target, const NormalizedRect* source,
                                                 const RECT* destination, const MFARGB* border) override {
        targets.push_back(target);
        if (FAILED(transfer_result)) return transfer_result;
        EXPECT_EQ(source->right, 1.0f);
        EXPECT_EQ(source->bottom, 1.0f);
        EXPECT_EQ(destination->right, static_cast<LONG>(width));
        EXPECT_EQ(destination->bottom, static_cast<LONG>(height));
        EXPECT_EQ(border->rgbAlpha, 255);
        IWICBitmap* bitmap = nullptr;
        // The target must be a WIC bitmap; anything else fails the transfer.
        if (FAILED(target->QueryInterface(__uuidof(IWICBitmap), reinterpret_cast<void**>(&bitmap)))) return E_FAIL;
        const WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
        IWICBitmapLock* lock = nullptr;
        HRESULT hr = bitmap->Lock(&whole, WICBitmapLockWrite, &lock);
        if (SUCCEEDED(hr)) {
            UINT stride = 0, size = 0;
            BYTE* data = nullptr;
            lock->GetStride(&stride);
            lock->GetDataPointer(&size, &data);
            for (DWORD y = 0; y < height; ++y)
                for (DWORD x = 0; x < width; ++x) {
                    // The stride comes from the lock, so rows padded beyond width × 4 bytes are
                    // still addressed right.
                    BYTE* pixel = data + y * stride + x * 4;
                    // For the 4 × 2 default, pixel x 1, y 1 gets i = 5, so B 5, G 6, R 7.
                    const auto i = static_cast<BYTE>(y * width + x);
                    pixel[0] = i;
                    pixel[1] = static_cast<BYTE>(i + 1);
                    pixel[2] = static_cast<BYTE>(i + 2);
                    // Alpha 0 here lets the tests see the player make every pixel opaque.
                    pixel[3] = 0;
                }
            lock->Release();
        }
        bitmap->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnVideoStreamTick(LONGLONG* time) override {
        ++ticks;
        *time = 0;
        return tick_result;
    }
};

// One player over a fake engine, the system's WIC factory and a real Notify.
struct Rig {
    // Multithreaded COM must be up before the WIC factory is created. The player takes the engine,
    // the factory and the Notify, and the Rig keeps no reference of its own to the factory or the
    // Notify.
    Rig() {
        EXPECT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        IWICImagingFactory* wic = nullptr;
        EXPECT_EQ(::CoCreateInstance(kClsidWicImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                     __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&wic)),
                  S_OK);
        player.reset(player_adopt(&engine, wic, notify));
    }
    ~Rig() {
        // The player goes first, so its COM objects are released while COM is still initialised.
        player.reset();
        ::CoUninitialize();
    }
    int read(std::vector<std::uint8_t>& buffer, FrameInfo& info) {
        // Passes the vector's size in bytes as the room for the picture. The result is one of the
        // kRead codes or a failing HRESULT.
        return win::player_read_frame(player.get(), buffer.data(), buffer.size(), &info);
    }

    // Declared before player, so the engine outlives the player that points at it even apart from
    // ~Rig resetting player first.
    FakeEngine engine;
    Notify* notify = new Notify;  // held by the player
    NativePlayerPtr player;
};

TEST(AdoptedPlayer, ReadsWhatTheEngineAllows) {
    const HRESULT kTickFailed = static_cast<HRESULT>(0xC00D36B2);
    struct Case {
        const char* name;
        void (*arrange)(FakeEngine&, Notify&);
        int result;
        std::uint32_t width;  // in the record afterwards
        int ticks;
    } cases[] = {
        {"nothing to show yet", [](FakeEngine& e, Notify&) { e.ready_state = 1; }, kReadNone, 0, 0},
        {"an engine error", [](FakeEngine&, Notify& n) { n.EventNotify(kMediaEngineEventError, 0, 0xC00D0036); },
         static_cast<int>(0xC00D0036), 0, 0},
        {"sound alone", [](FakeEngine& e, Notify&) { e.has_video = FALSE; }, E_INVALIDARG, 0, 0},
        {"no size", [](FakeEngine& e, Notify&) { e.size_result = E_UNEXPECTED; }, E_UNEXPECTED, 0, 0},
        {"width 0", [](FakeEngine& e, Notify&) { e.width = 0; }, E_INVALIDARG, 0, 0},
        {"8,193 wide", [](FakeEngine& e, Notify&) { e.width = 8193, e.height = 100; }, E_INVALIDARG, 0, 0},
        {"8,000 × 8,000", [](FakeEngine& e, Notify&) { e.width = 8000, e.height = 8000; }, E_INVALIDARG, 0, 0},
        {"4K into a short buffer", [](FakeEngine& e, Notify&) { e.width = 3840, e.height = 2160; },
         kReadBufferTooSmall, 3840, 0},
        {"playing, no new picture", [](FakeEngine& e, Notify&) { e.tick_result = S_FALSE; }, kReadNone, 4, 1},
        {"playing, the clock failed", [](FakeEngine& e, Notify&) { e.tick_result = static_cast<HRESULT>(0xC00D36B2); },
         kTickFailed, 4, 1},
        {"playing, first load", [](FakeEngine& e, Notify& n) {
             e.tick_result = S_FALSE;
             n.EventNotify(kMediaEngineEventLoadedData, 0, 0);
         }, kReadCopied, 4, 1},
        {"playing, a new picture", [](FakeEngine&, Notify&) {}, kReadCopied, 4, 1},
        {"paused", [](FakeEngine& e, Notify&) { e.paused = TRUE; }, kReadNone, 4, 0},
        {"paused after a seek", [](FakeEngine& e, Notify& n) {
             e.paused = TRUE;
             n.EventNotify(kMediaEngineEventSeeked, 0, 0);
         }, kReadCopied, 4, 0},
        {"ended", [](FakeEngine& e, Notify&) { e.ended = TRUE; }, kReadNone, 4, 0},
        {"the transfer failed", [](FakeEngine& e, Notify&) { e.transfer_result = E_OUTOFMEMORY; }, E_OUTOFMEMORY, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig.engine, *rig.notify);
        // 32 bytes, exactly one 4 × 2 RGBA picture, so only the 4K case is short.
        std::vector<std::uint8_t> buffer(4 * 2 * 4);
        FrameInfo info;
        EXPECT_EQ(rig.read(buffer, info), c.result);
        // The size enters the record before the buffer check and the clock, so the 4K case records
        // 3840 but never ticks. A paused or ended engine is never ticked, and a picture kept from
        // a seek is copied without a tick.
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(rig.engine.ticks, c.ticks);
    }
}

// The record carries the engine's clock and flags; the picture arrives as
// RGBA, opaque, after one short read that names its size.
TEST(AdoptedPlayer, AShortBufferGetsTheSizeThenThePicture) {
    Rig rig;
    rig.engine.paused = TRUE;
    rig.notify->EventNotify(kMediaEngineEventSeeked, 0, 0);
    // 5 bytes cannot hold the 32-byte picture, so the read fills the record and stops.
    std::vector<std::uint8_t> buffer(5);
    FrameInfo info;
    ASSERT_EQ(rig.read(buffer, info), kReadBufferTooSmall);
    EXPECT_EQ(info.position, 1.25);
    EXPECT_EQ(info.duration, 3);
    EXPECT_EQ(info.volume, 0.5);
    EXPECT_EQ(info.paused, 1);
    EXPECT_EQ(info.ended, 0);
    EXPECT_EQ(info.ready, 1);
    EXPECT_EQ(info.height, 2u);

    buffer.resize(4 * 2 * 4);
    ASSERT_EQ(rig.read(buffer, info), kReadCopied);  // the seek's picture was kept for this read
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // The engine wrote B, G, R, A; the player delivers R, G, B and forces alpha to 255, so
        // pixel 3 arrives as 5, 4, 3, 255.
        EXPECT_EQ(buffer[i * 4 + 0], i + 2);
        EXPECT_EQ(buffer[i * 4 + 1], i + 1);
        EXPECT_EQ(buffer[i * 4 + 2], i);
        EXPECT_EQ(buffer[i * 4 + 3], 255);
    }
    EXPECT_EQ(rig.read(buffer, info), kReadNone);  // paused: nothing new until the next seek
}

// The bitmap is kept while the size stays and made anew when it changes.
TEST(AdoptedPlayer, KeepsTheBitmapWhileTheSizeStays) {
    Rig rig;
    // Room for up to 64 × 64, so the change to width 8 still fits.
    std::vector<std::uint8_t> buffer(64 * 64 * 4);
    FrameInfo info;
    ASSERT_EQ(rig.read(buffer, info), kReadCopied);
    ASSERT_EQ(rig.read(buffer, info), kReadCopied);
    rig.engine.width = 8;
    ASSERT_EQ(rig.read(buffer, info), kReadCopied);
    ASSERT_EQ(rig.engine.targets.size(), 3u);
    // The first two transfers share a target, so the bitmap was reused while the size stayed 4 ×
    // 2.
    EXPECT_EQ(rig.engine.targets[0], rig.engine.targets[1]);
    EXPECT_EQ(info.width, 8u);
    // In the 8 × 2 picture, pixel 8 opens row 1 with B 8, so its R of 10 lands in byte 32: the
    // output rows are packed 8 × 4 bytes apart.
    EXPECT_EQ(buffer[8 * 4 + 0], 10);  // row 1 starts with pixel 8 of the wider picture
}

TEST(AdoptedPlayer, SeeksNoFurtherThanAKnownEnd) {
    Rig rig;
    struct Case {
        double duration;
        double asked;
        double sought;
    } cases[] = {{3, 100, 3}, {3, 1.5, 1.5}, {kInfinity, 100, 100}, {kNaN, 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        rig.engine.duration = c.duration;
        rig.engine.seeks.clear();
        ASSERT_EQ(win::player_seek(rig.player.get(), c.asked), S_OK);
        ASSERT_EQ(rig.engine.seeks.size(), 1u);
        EXPECT_EQ(rig.engine.seeks[0], c.sought);
    }
}

// Through the portable face: volumes clamped, pauses passed on, an engine
// error as the playback text, and the engine shut down with the player.
TEST(AdoptedPlayer, TheFaceClampsAndReportsAndShutsDown) {
    Rig rig;
    // 1.5 is clamped to 1.0 and NaN never reaches the engine, yet both calls succeed.
    ASSERT_TRUE(platform::player_set_volume(*rig.player, 1.5));
    ASSERT_TRUE(platform::player_set_volume(*rig.player, kNaN));
    EXPECT_EQ(rig.engine.volumes, (std::vector<double>{1.0}));
    ASSERT_TRUE(platform::player_set_paused(*rig.player, true));
    ASSERT_TRUE(platform::player_set_paused(*rig.player, false));
    EXPECT_EQ(rig.engine.pauses, (std::vector<bool>{true, false}));

    // An error event without a code is kept as E_FAIL, which the text shows as 0x80004005.
    rig.notify->EventNotify(kMediaEngineEventError, 0, 0);
    std::vector<std::uint8_t> buffer(64);
    platform::FrameInfo info;
    auto read = platform::player_read_frame(*rig.player, buffer, info);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, MediaFailure::Kind::Playback);
    EXPECT_EQ(media_failure_text(read.error()),
              "Не удалось воспроизвести видео (Media Foundation, 0x80004005). Для Windows N может требоваться "
              "Media Feature Pack.");

    // Releasing the player shuts the engine down once and gives back every reference it held on
    // it, including the one the Rig started with.
    rig.player.reset();
    EXPECT_EQ(rig.engine.shutdowns, 1);
    EXPECT_EQ(rig.engine.references, 0u);
}

// S_OK and S_FALSE are successes and give no text; a failure is written with 0x and eight
// upper-case hex digits.
TEST(MediaFailureText, NamesTheCodeAsEightUpperCaseDigits) {
    EXPECT_FALSE(hresult_error(S_OK));
    EXPECT_FALSE(hresult_error(S_FALSE));
    EXPECT_EQ(hresult_error(static_cast<HRESULT>(0xC00D36C4)),
              "Не удалось воспроизвести видео (Media Foundation, 0xC00D36C4). Для Windows N может требоваться "
              "Media Feature Pack.");
}

// The system's engine on the URL the program makes for a file that is not
// there, in a Cyrillic folder with spaces: it loads, then fails with the Media
// Foundation text within a short while, and never hands out a picture.
// (Wine 8's engine fails so with any URL, and its source resolver finds no
// file behind any file:/// URL: the URL's form is proven in FileUrl.*.)
TEST(SystemPlayer, AMissingFileFailsWithTheMediaFoundationText) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / L"Иван Петров");
    // The folder exists; only the file named inside it does not.
    const auto folder = platform::canonical_path(dir / L"Иван Петров");
    ASSERT_TRUE(folder) << folder.error().full_text();
    const std::optional<std::string> url = platform::file_url_of(*folder / L"нет такого видео.mp4");
    // file_url_of gives no URL when it cannot make one, and the test needs a URL to reach the
    // engine.
    ASSERT_TRUE(url);
    auto player = platform::player_create(*url);
    const std::string prefix = "Не удалось воспроизвести видео (Media Foundation, 0x";
    if (!player) {
        // Creation itself may refuse, as on a Windows edition without the media components.
        EXPECT_EQ(player.error().kind, MediaFailure::Kind::Open);
        EXPECT_TRUE(media_failure_text(player.error()).starts_with(prefix)) << player.error().message;
        return;
    }
    std::vector<std::uint8_t> buffer(16);
    platform::FrameInfo info;
    platform::MediaResult<platform::FrameRead> read = platform::FrameRead::None;
    // Polls every 20 ms while reads return None. The loop ends at the first failure, the first
    // picture, or after 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read && *read == platform::FrameRead::None && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read = platform::player_read_frame(**player, buffer, info);
    }
    // A picture or the deadline both fail here: the missing file must end in an error.
    ASSERT_FALSE(read) << "no failure within 30 s";
    EXPECT_EQ(read.error().kind, MediaFailure::Kind::Playback);
    EXPECT_TRUE(media_failure_text(read.error()).starts_with(prefix)) << read.error().message;
}

}  // namespace
}  // namespace zode::platform::win
