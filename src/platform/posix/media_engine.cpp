/*
 * Plays a media URI through a GStreamer playbin whose video goes to an appsink fixed to RGBA and
 * whose audio goes to the system output or, when silenced, to a clocked fakesink. The caller owns
 * a NativePlayer and polls it: player_read_frame drains the bus, updates state from its messages,
 * reports position, duration and volume, and copies at most one frame into the caller's buffer.
 * The sink's streaming thread only raises two atomic flags; everything else is touched by the
 * polling thread. Seeks asked for before the first preroll are stored and run on ASYNC_DONE, and
 * the first pipeline error sticks and fails later calls.
 */
#include "platform/media_engine.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace zode::platform {

namespace {

// playbin's flags: video, audio and software volume; no subtitles, no visualisation.
constexpr guint kPlayFlags = 0x1 | 0x2 | 0x10;
// souphttpsrc waits 15 s by default, less than the stream server may take for
// one block; each time-out would open one more server connection.
constexpr guint kHttpTimeoutSeconds = 60;

std::unexpected<MediaFailure> failure(MediaFailure::Kind kind, std::string message) {
    return std::unexpected(MediaFailure{kind, std::move(message)});
}

std::unexpected<MediaFailure> playback_failure(std::string message) {
    return failure(MediaFailure::Kind::Playback, std::move(message));
}

// Initialises GStreamer once per process under call_once; a failure message is remembered and
// returned by every later call, so a broken installation is reported each time without a retry.
std::optional<std::string> init_gstreamer() {
    static std::once_flag once;
    static std::optional<std::string> error;
    std::call_once(once, [] {
        GError* gerror = nullptr;
        if (!gst_init_check(nullptr, nullptr, &gerror)) {
            error = gerror ? gerror->message : "gst_init failed";
            if (gerror) g_error_free(gerror);
        }
    });
    return error;
}

// 2500000000 ns gives 2.5 s.
double nanoseconds_to_seconds(gint64 value) { return static_cast<double>(value) / 1e9; }

}  // namespace

struct NativePlayer {
    GstElement* pipeline = nullptr;  // playbin; owns the sinks
    GstAppSink* sink = nullptr;      // our reference to the video sink
    // Our own reference from gst_element_get_bus, popped only by the polling thread in drain_bus.
    GstBus* bus = nullptr;

    // Raised by the sink's streaming thread, taken by reads.
    std::atomic<bool> preroll_arrived{false};
    // Read with exchange(false), so several samples arriving between polls lead to a single pull.
    std::atomic<bool> sample_arrived{false};

    // The rest belongs to the player's thread.
    GstSample* pending = nullptr;  // pulled, not yet copied: the caller's buffer was short
    std::string error;             // the first error the pipeline posted
    std::string missing_element;   // the first decoder the pipeline asked for and lacked
    bool paused = false;
    // Set by the pipeline's EOS and cleared by each seek.
    bool ended = false;
    // Set by the pipeline's ASYNC_DONE and cleared by each seek; while false, position queries and
    // frames are held back.
    bool ready = false;
    // Once set it stays set; seeks asked for before it are deferred.
    bool prerolled_once = false;
    bool video_checked = false;
    // Mirrors the last BUFFERING message: any level below 100 percent keeps the pipeline paused.
    bool buffering = false;
    // While paused a picture is handed out only when a seek or the first load
    // asked for one, not for the frame the sink prerolls on when pausing.
    bool picture_wanted = true;
    std::optional<gint64> deferred_seek;  // asked for before the pipeline could seek
    double last_position = 0;             // shown while a seek or a state change hides the position
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

namespace {

// Runs on the streaming thread, so it only raises a flag; the sample is pulled later by
// player_read_frame.
GstFlowReturn on_new_preroll(GstAppSink*, gpointer data) {
    static_cast<NativePlayer*>(data)->preroll_arrived.store(true);
    return GST_FLOW_OK;
}

GstFlowReturn on_new_sample(GstAppSink*, gpointer data) {
    static_cast<NativePlayer*>(data)->sample_arrived.store(true);
    return GST_FLOW_OK;
}

// With http_proxy set, souphttpsrc sends even loopback requests (and the
// stream's token) to the proxy; an empty property falls back to the
// environment, so the direct route is named.
void on_source_setup(GstElement*, GstElement* source, gpointer) {
    // Looked up first because the source is whatever element playbin picks for the URI, and only
    // some of them have proxy or timeout properties.
    GObjectClass* klass = G_OBJECT_GET_CLASS(source);
    if (g_object_class_find_property(klass, "proxy")) g_object_set(source, "proxy", "direct://", nullptr);
    if (g_object_class_find_property(klass, "timeout")) g_object_set(source, "timeout", kHttpTimeoutSeconds, nullptr);
}

// ZODE_AUDIO=none forces the silent audio sink in addition to options.silent.
bool env_silent() {
    const char* value = std::getenv("ZODE_AUDIO");
    return value && std::strcmp(value, "none") == 0;
}

GstStateChangeReturn set_state(NativePlayer& player, GstState state) {
    return gst_element_set_state(player.pipeline, state);
}

// The state the pipeline should be in: paused by the user or while the network buffers.
GstState wanted_state(const NativePlayer& player) {
    return player.paused || player.buffering ? GST_STATE_PAUSED : GST_STATE_PLAYING;
}

// Drops a frame held back for a short buffer, since it shows the old position, and marks the
// player not ready until the seek's ASYNC_DONE. It also asks for one picture so a paused player
// shows the new spot. A refused seek becomes the stored error only when none is set yet.
void start_seek(NativePlayer& player, gint64 position) {
    if (player.pending) {
        gst_sample_unref(player.pending);
        player.pending = nullptr;
    }
    player.ended = false;
    player.ready = false;
    player.picture_wanted = true;
    player.last_position = nanoseconds_to_seconds(position);
    auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(player.pipeline, GST_FORMAT_TIME, flags, position) && player.error.empty())
        player.error = "перемотка не принята";
}

// Keeps only the first error and the first missing video decoder; EOS and ASYNC_DONE count only
// when the pipeline itself posts them, not when a child element does.
void handle_message(NativePlayer& player, GstMessage* message) {
    bool from_pipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(player.pipeline);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* gerror = nullptr;
        gst_message_parse_error(message, &gerror, nullptr);
        if (player.error.empty()) player.error = gerror && gerror->message ? gerror->message : "ошибка конвейера";
        if (gerror) g_error_free(gerror);
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        // A video decoder playbin looked for and did not find: it only warns and goes on without that stream.
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "missing-plugin") && player.missing_element.empty()) {
            const GValue* detail = gst_structure_get_value(s, "detail");
            const GstCaps* caps = detail && GST_VALUE_HOLDS_CAPS(detail) ? gst_value_get_caps(detail) : nullptr;
            const GstStructure* wanted = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
            // Missing audio decoders are not recorded; only caps whose name starts with video/
            // are.
            if (wanted && g_str_has_prefix(gst_structure_get_name(wanted), "video/")) {
                const char* name = gst_structure_get_string(s, "name");
                player.missing_element = name ? name : gst_structure_get_name(wanted);
            }
        }
        break;
    }
    case GST_MESSAGE_EOS:
        if (from_pipeline) player.ended = true;
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (!from_pipeline) break;
        player.ready = true;
        player.prerolled_once = true;
        // Runs the seek player_seek stored before the first preroll, now that the pipeline can
        // seek.
        if (player.deferred_seek) {
            gint64 position = *player.deferred_seek;
            player.deferred_seek.reset();
            start_seek(player, position);
        }
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        // The state changes only on a transition: messages at 40 and then 70 percent pause once,
        // and 100 resumes unless the user paused.
        bool buffering = percent < 100;
        if (buffering != player.buffering) {
            player.buffering = buffering;
            set_state(player, wanted_state(player));
        }
        break;
    }
    case GST_MESSAGE_CLOCK_LOST:
        // Going through PAUSED and back to PLAYING makes the pipeline pick a new clock; done only
        // when it should be playing.
        if (wanted_state(player) == GST_STATE_PLAYING) {
            set_state(player, GST_STATE_PAUSED);
            set_state(player, GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

// Non-blocking: handles every message already queued and returns when the bus is empty.
void drain_bus(NativePlayer& player) {
    while (GstMessage* message = gst_bus_pop(player.bus)) {
        handle_message(player, message);
        gst_message_unref(message);
    }
}

double query_seconds(GstElement* pipeline, bool duration) {
    gint64 value = -1;
    bool ok = duration ? gst_element_query_duration(pipeline, GST_FORMAT_TIME, &value)
                       : gst_element_query_position(pipeline, GST_FORMAT_TIME, &value);
    // NaN marks a failed query or a negative value, so callers test the result with isfinite.
    return ok && value >= 0 ? nanoseconds_to_seconds(value) : std::nan("");
}

// Copies the sample's picture row by row (the mapped stride may exceed the
// width) and makes every pixel opaque.
MediaResult<void> copy_picture(GstSample* sample, const GstVideoInfo& info, std::span<std::uint8_t> out) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer) return playback_failure("кадр без данных");
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ))
        return playback_failure("кадр не читается");
    std::size_t width = GST_VIDEO_INFO_WIDTH(&info);
    std::size_t height = GST_VIDEO_INFO_HEIGHT(&info);
    std::size_t row_bytes = width * 4;
    auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // Offset of plane 0 inside the mapped memory, so the bounds check counts only the bytes after
    // the plane's start.
    auto plane_offset = static_cast<std::size_t>(data - static_cast<const std::uint8_t*>(frame.map[0].data));
    std::size_t available = frame.map[0].size > plane_offset ? frame.map[0].size - plane_offset : 0;
    // The last row needs only row_bytes, not a full stride: width 2, height 3 and stride 16 need
    // 16*2+8 = 40 bytes.
    if (GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) <= 0 || stride < row_bytes ||
        available < stride * (height - 1) + row_bytes) {
        gst_video_frame_unmap(&frame);
        return playback_failure("кадр короче своего размера");
    }
    // out is not measured here; player_read_frame makes sure it holds width*height*4 bytes before
    // calling.
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + y * row_bytes;
        std::memcpy(row, data + y * stride, row_bytes);
        // Byte 3 of each RGBA pixel is its alpha.
        for (std::size_t x = 3; x < row_bytes; x += 4) row[x] = 255;
    }
    gst_video_frame_unmap(&frame);
    return {};
}

}  // namespace

std::string media_failure_text(const MediaFailure& failure) {
    return fmt::format("Не удалось воспроизвести видео (GStreamer: {}). Для H.264 и AAC нужны пакеты "
                       "gstreamer1.0-plugins-good и gstreamer1.0-libav.",
                       failure.message);
}

// Element factories and the URI are checked before anything is built, so those cases fail as Open.
// Playback starts at once; a state change that fails immediately drains the bus for its error, yet
// the player is still returned and the error surfaces on the first poll.
MediaResult<NativePlayerPtr> player_create(const std::string& url, const PlayerOptions& options) {
    if (auto error = init_gstreamer()) return failure(MediaFailure::Kind::Open, *error);
    for (const char* name : {"playbin", "appsink", "souphttpsrc"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return failure(MediaFailure::Kind::Open, std::string("нет модуля: ") + name);
        gst_object_unref(factory);
    }
    if (!gst_uri_is_valid(url.c_str())) return failure(MediaFailure::Kind::Open, "недопустимый адрес видео");

    NativePlayerPtr player(new NativePlayer);
    player->pipeline = gst_element_factory_make("playbin", nullptr);
    // Takes ownership of playbin's floating reference; player_destroy drops it.
    if (player->pipeline) gst_object_ref_sink(player->pipeline);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    bool silent = options.silent || env_silent();
    GstElement* audio = gst_element_factory_make(silent ? "fakesink" : "autoaudiosink", nullptr);
    if (!player->pipeline || !sink || !audio) {
        // Elements not yet handed to playbin are still floating; sinking and then unreffing them
        // frees them.
        for (GstElement* made : {sink, audio})
            if (made) gst_object_unref(gst_object_ref_sink(made));
        return failure(MediaFailure::Kind::Open, "модуль GStreamer не создаётся");
    }
    // Sound paced like a real device, so that the picture is not held back by it.
    if (silent) g_object_set(audio, "sync", TRUE, nullptr);

    // A reference of our own, released in player_destroy after the pipeline's.
    player->sink = GST_APP_SINK(gst_object_ref(sink));
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // max-buffers 1 with drop keeps only the newest frame, so a slow poller gets the latest
    // picture rather than a backlog, and enable-last-sample off keeps the sink from holding a
    // further frame.
    g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample", FALSE,
                 nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = on_new_preroll;
    callbacks.new_sample = on_new_sample;
    // The player is the callbacks' data, so the pipeline has to stop before the player is freed;
    // player_destroy does that first.
    gst_app_sink_set_callbacks(player->sink, &callbacks, player.get(), nullptr);

    g_signal_connect(player->pipeline, "source-setup", G_CALLBACK(on_source_setup), nullptr);
    g_object_set(player->pipeline, "uri", url.c_str(), "video-sink", sink, "audio-sink", audio, "flags", kPlayFlags,
                 nullptr);
    player->bus = gst_element_get_bus(player->pipeline);

    // A media that cannot be opened posts its error on the bus, read by the first poll.
    if (set_state(*player, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        drain_bus(*player);
        if (player->error.empty()) player->error = "воспроизведение не запускается";
    }
    return player;
}

void player_destroy(NativePlayer* player) noexcept {
    if (!player) return;
    if (player->pipeline) {
        // Going to NULL first stops the streaming threads that call the sink callbacks with this
        // player, before any field is freed.
        gst_element_set_state(player->pipeline, GST_STATE_NULL);
        gst_object_unref(player->pipeline);
    }
    if (player->pending) gst_sample_unref(player->pending);
    if (player->sink) gst_object_unref(player->sink);
    if (player->bus) gst_object_unref(player->bus);
    delete player;
}

MediaResult<void> player_set_paused(NativePlayer& player, bool paused) {
    // Combined with buffering through wanted_state, so resuming while the network buffers keeps
    // the pipeline paused until buffering ends.
    player.paused = paused;
    if (set_state(player, wanted_state(player)) == GST_STATE_CHANGE_FAILURE) {
        drain_bus(player);
        return playback_failure(player.error.empty() ? "состояние не меняется" : player.error);
    }
    return {};
}

MediaResult<void> player_seek(NativePlayer& player, double seconds) {
    // seek_target decides from the requested time and the duration whether to seek at all; nullopt
    // does nothing and reports success. 12.5 s becomes 12500000000 ns.
    auto target = seek_target(seconds, query_seconds(player.pipeline, true));
    if (!target) return {};
    auto position = static_cast<gint64>(std::llround(*target * 1e9));
    if (!player.prerolled_once) {
        // Nothing can seek before the first preroll; it runs then.
        player.deferred_seek = position;
        return {};
    }
    start_seek(player, position);
    if (!player.error.empty()) return playback_failure(player.error);
    return {};
}

MediaResult<void> player_set_volume(NativePlayer& player, double volume) {
    auto target = volume_target(volume);
    if (!target) return {};
    g_object_set(player.pipeline, "volume", *target, nullptr);
    return {};
}

// While playing, the newest sample is pulled; while paused, the preroll frame is pulled only when
// a seek or the first load asked for a picture. A frame that does not fit stays in pending and
// BufferTooSmall is returned with its size in info, so the caller can grow the buffer and get the
// same frame on the next call.
MediaResult<FrameRead> player_read_frame(NativePlayer& player, std::span<std::uint8_t> buffer, FrameInfo& info) {
    drain_bus(player);
    if (!player.error.empty()) return playback_failure(player.error);

    double position = query_seconds(player.pipeline, false);
    // While not ready, the last known position is reported rather than the query's result.
    if (std::isfinite(position) && player.ready) player.last_position = position;
    info.position = player.last_position;
    info.duration = query_seconds(player.pipeline, true);
    gdouble volume = 0;
    g_object_get(player.pipeline, "volume", &volume, nullptr);
    info.volume = volume;
    info.paused = player.paused;
    info.ended = player.ended;
    info.ready = player.ready;
    info.width = player.width;
    info.height = player.height;
    if (!player.ready) return FrameRead::None;

    // Every stream is linked before the first preroll ends; a video stream
    // without a decoder is left out with only a warning.
    if (!player.video_checked) {
        gint video_streams = 0;
        g_object_get(player.pipeline, "n-video", &video_streams, nullptr);
        if (video_streams <= 0) {
            player.error = player.missing_element.empty() ? "в файле нет видео"
                                                          : "нет модуля: " + player.missing_element;
            return playback_failure(player.error);
        }
        player.video_checked = true;
    }

    // A frame kept from a short buffer is served before any new one.
    GstSample* sample = std::exchange(player.pending, nullptr);
    if (!sample) {
        if (wanted_state(player) == GST_STATE_PLAYING) {
            if (player.sample_arrived.exchange(false)) sample = gst_app_sink_try_pull_sample(player.sink, 0);
        } else if (player.preroll_arrived.exchange(false) && player.picture_wanted) {
            sample = gst_app_sink_try_pull_preroll(player.sink, 0);
        }
    }
    if (!sample) return FrameRead::None;

    GstVideoInfo video;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps || !gst_video_info_from_caps(&video, caps) || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_RGBA) {
        gst_sample_unref(sample);
        return playback_failure("неизвестный формат кадра");
    }
    // Negative sizes are clamped to 0 before the widening cast.
    auto width = static_cast<std::uint64_t>(std::max(GST_VIDEO_INFO_WIDTH(&video), 0));
    auto height = static_cast<std::uint64_t>(std::max(GST_VIDEO_INFO_HEIGHT(&video), 0));
    if (!video_size_allowed(width, height)) {
        gst_sample_unref(sample);
        return failure(MediaFailure::Kind::PictureTooLarge,
                       std::to_string(width) + "×" + std::to_string(height));
    }
    player.width = info.width = static_cast<std::uint32_t>(width);
    player.height = info.height = static_cast<std::uint32_t>(height);
    // Computed in 64 bits after video_size_allowed has bounded the size; 1920×1080 needs 8294400
    // bytes.
    if (buffer.size() < width * height * 4) {
        player.pending = sample;
        return FrameRead::BufferTooSmall;
    }
    auto copied = copy_picture(sample, video, buffer);
    gst_sample_unref(sample);
    if (!copied) return std::unexpected(copied.error());
    // Cleared only after a successful copy, so a paused player hands out one picture per seek.
    player.picture_wanted = false;
    return FrameRead::Copied;
}

}  // namespace zode::platform
