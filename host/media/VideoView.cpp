#include "host/media/VideoView.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/app/TestSeam.h"
#include "host/media/GLibLoop.h"
#include "host/media/VideoFrameQueue.h"
#include "host/media/WebEngine.h"
#include "host/storage/ContentNamedFile.h"
#include "host/storage/Directories.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

namespace host::ui {

namespace {

constexpr size_t kFramesAhead = 4;

std::vector<VideoView*>& liveViews()
{
    static auto* views = new std::vector<VideoView*>;
    return *views;
}

bool gstreamerReady()
{
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            log("host: GStreamer does not start: %s", error ? error->message : "?");
            if (error) {
                g_error_free(error);
            }
            return false;
        }
        glib::attach();
        return true;
    }();
    return ready;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's CAs and HOST_TLS_CA_FILE's, for souphttpsrc (strict checking left on).
GTlsDatabase* tlsDatabase()
{
    static std::string madeFor;
    static GTlsDatabase* database = nullptr;
    const std::string ca = setting("HOST_TLS_CA_FILE");
    if (ca.empty()) {
        return nullptr;
    }
    if (ca != madeFor) {
        if (database) {
            g_object_unref(database);
            database = nullptr;
        }
        const std::string contents = fileContents("/etc/ssl/certs/ca-certificates.crt") + "\n" + fileContents(ca);
        // Runs of the program share its caches and may trust other CAs: each bundle has a name
        // of its own, read by the database as it is made.
        std::string bundle;
        Error written;
        if (!placeContentNamedFile(cachesDirectory(), "video-trust-", ".pem", contents, &bundle, &written)) {
            // Not taken as done: the next source tries again.
            log("host: cannot write %s: %s", bundle.c_str(), written.description.c_str());
            return nullptr;
        }
        madeFor = ca;
        GError* error = nullptr;
        database = g_tls_file_database_new(bundle.c_str(), &error);
        if (error) {
            log("host: the video's TLS trust cannot be read: %s", error->message);
            g_error_free(error);
        }
    }
    return database;
}

void everyPass();

} // namespace

struct VideoView::Player {
    VideoView* owner = nullptr;
    std::string url;
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr; // owned by the pipeline
    GstBus* bus = nullptr;
    VideoFrameQueue frames{kFramesAhead};
    bool virtualClock = false;
    bool playing = false;
    // The pipeline is set to playing, so its sink renders: a preroll taken from under its
    // callback (a pull of samples drops it) comes again as a sample. Before that, and paused on
    // the real clock, the preroll is the only picture there is.
    bool rendering = false;
    bool eos = false;
    bool ended = false;
    bool failed = false;
    // Virtual clock: the item's position is base + (host clock - since) while playing.
    int64_t base = 0;
    uint64_t since = 0;
    int64_t shownEnd = 0; // the end time of the frame on screen
    bool seeking = false; // no picture shown since the last seek
    int hold = 0;

    ~Player() { tearDown(); }

    int64_t positionNs() const
    {
        if (!virtualClock) {
            gint64 at = 0;
            return pipeline && gst_element_query_position(pipeline, GST_FORMAT_TIME, &at) ? at : base;
        }
        return base + (playing ? static_cast<int64_t>(machAbsoluteTime() - since) : 0);
    }

    void tearDown()
    {
        if (hold) {
            releaseClock(hold);
            hold = 0;
        }
        if (!pipeline) {
            return;
        }
        frames.setFlushing(true); // a streaming thread waiting for room goes on
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        pipeline = nullptr;
        sink = nullptr;
        bus = nullptr;
    }

    bool start(const std::string& source, bool network);
    void fail(const std::string& message)
    {
        if (failed) {
            return;
        }
        failed = true;
        playing = false;
        log("host: the video %s cannot play: %s", url.c_str(), message.c_str());
        record("video.error", {{"url", url}, {"message", message}});
        if (hold) {
            releaseClock(hold);
            hold = 0;
        }
        if (pipeline) {
            frames.setFlushing(true);
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
    }
    void pass();
    // Moves what the sink holds into the queue while there is room.
    void refill();
};

namespace {

// Copies one sample's picture into the player's frame queue.
void pushSample(VideoView::Player* player, GstSample* sample)
{
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame mapped;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
        return;
    }
    VideoFrame frame;
    frame.width = GST_VIDEO_INFO_WIDTH(&info);
    frame.height = GST_VIDEO_INFO_HEIGHT(&info);
    frame.pts = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : 0;
    const int64_t perFrame = info.fps_n > 0 ? GST_SECOND * info.fps_d / info.fps_n : GST_SECOND / 30;
    frame.duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer))
                                                          : perFrame;
    frame.rgba.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4);
    const auto* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
    const size_t row = static_cast<size_t>(frame.width) * 4;
    for (size_t y = 0; y < static_cast<size_t>(frame.height); ++y) {
        std::copy(pixels + y * stride, pixels + y * stride + row, frame.rgba.begin() + static_cast<long>(y * row));
    }
    gst_video_frame_unmap(&mapped);
    player->frames.push(std::move(frame));
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data, bool preroll)
{
    auto* player = static_cast<VideoView::Player*>(data);
    // A full queue leaves the sample in the sink, whose own queue then holds the decoder back;
    // the main thread takes it from there.
    if (!preroll && player->frames.full()) {
        return GST_FLOW_OK;
    }
    if (preroll) {
        KITE_TEST_SEAM("video.preroll");
    }
    // Never a blocking pull: the main thread may have taken this sample already.
    GstSample* sample = preroll ? gst_app_sink_try_pull_preroll(sink, 0) : gst_app_sink_try_pull_sample(sink, 0);
    if (sample) {
        pushSample(player, sample);
        gst_sample_unref(sample);
        KITE_TEST_SEAM("video.sample");
    }
    return GST_FLOW_OK;
}

GstPadProbeReturn onFlush(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
        static_cast<VideoView::Player*>(data)->frames.setFlushing(false);
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data)
{
    return onSample(sink, data, false);
}

GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data)
{
    return onSample(sink, data, true);
}

void onSourceSetup(GstElement*, GstElement* source, gpointer)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "tls-database")) {
        if (GTlsDatabase* database = tlsDatabase()) {
            g_object_set(source, "tls-database", database, nullptr);
        }
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout")) {
        g_object_set(source, "timeout", static_cast<guint>(std::max(1.0, settingNumber("HOST_NET_TIMEOUT", 60))), nullptr);
    }
}

void installPassHook()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        RunLoop::main().addInputPump(everyPass);
    }
}

void everyPass()
{
    KITE_TEST_SEAM("video.pass");
    // A handler may delete views: walk a copy and look each up again.
    const std::vector<VideoView*> views = liveViews();
    for (VideoView* view : views) {
        auto& live = liveViews();
        if (std::find(live.begin(), live.end(), view) != live.end() && view->player()) {
            view->player()->pass();
        }
    }
}

} // namespace

bool VideoView::Player::start(const std::string& source, bool network)
{
    url = source;
    virtualClock = usesVirtualClock();
    if (network && !web::addressAllowed(source)) {
        fail("not a loopback address (HOST_NET=loopback)");
        return false;
    }
    if (!gstreamerReady()) {
        fail("no GStreamer");
        return false;
    }
    std::string uri = source;
    if (!network) {
        gchar* made = gst_filename_to_uri(source.c_str(), nullptr);
        uri = made ? made : source;
        g_free(made);
    }
    pipeline = gst_element_factory_make("playbin", nullptr);
    GstElement* video = gst_element_factory_make("appsink", nullptr);
    GstElement* audio = virtualClock ? gst_element_factory_make("fakesink", nullptr)
                                     : gst_element_factory_make("autoaudiosink", nullptr);
    if (!pipeline || !video || !audio) {
        for (GstElement* made : {pipeline, video, audio}) {
            if (made) {
                gst_object_unref(made);
            }
        }
        pipeline = nullptr;
        fail("playbin, appsink or the audio sink is missing");
        return false;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    g_object_set(video, "caps", caps, "max-buffers", 2u, "drop", FALSE, "sync", virtualClock ? FALSE : TRUE,
                 "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    if (virtualClock) {
        g_object_set(audio, "sync", FALSE, nullptr);
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    callbacks.new_preroll = onNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(video), &callbacks, this, nullptr);
    GstPad* sinkPad = gst_element_get_static_pad(video, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, onFlush, this, nullptr);
    gst_object_unref(sinkPad);
    g_object_set(pipeline, "uri", uri.c_str(), "video-sink", video, "audio-sink", audio, nullptr);
    sink = video;
    g_signal_connect(pipeline, "source-setup", G_CALLBACK(onSourceSetup), nullptr);
    frames.setKeepNewestOnly(!virtualClock);
    frames.setWakeUp([] { dispatchMain([] {}); });
    frames.setFlushing(false);
    bus = gst_element_get_bus(pipeline);
    record("video.source", {{"url", source}, {"network", network ? "1" : "0"}});
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus; the next pass reads it.
    }
    return true;
}

void VideoView::Player::refill()
{
    while (rendering && !frames.full()) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0);
        if (!sample) {
            return;
        }
        pushSample(this, sample);
        gst_sample_unref(sample);
    }
}

void VideoView::Player::pass()
{
    if (!pipeline || failed) {
        return;
    }
    while (GstMessage* message = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            fail(error ? error->message : "error");
            if (error) {
                g_error_free(error);
            }
        } else {
            eos = true;
        }
        gst_message_unref(message);
        if (failed) {
            return;
        }
    }
    const int64_t at = positionNs();
    refill();
    std::optional<VideoFrame> frame = virtualClock ? frames.takeUpTo(at) : frames.takeNewest();
    if (frame) {
        shownEnd = frame->pts + frame->duration;
        seeking = false;
        owner->showFrame(frame->width, frame->height, std::move(frame->rgba));
        refill();
    }
    if (owner->_controls) {
        const double total = owner->duration();
        owner->progressLine = total > 0 ? std::min(1.0, static_cast<double>(at) / 1e9 / total) : 0;
    }
    // The end: on the virtual clock once the stream has ended and the position has reached the
    // last frame's end.
    const bool reachedEnd =
        eos && (!virtualClock || (gst_app_sink_is_eos(GST_APP_SINK(sink)) && frames.size() == 0 &&
                                  at >= std::max(frames.lastFrameEnd(), shownEnd)));
    if (reachedEnd && !ended && playing) {
        ended = true;
        if (virtualClock) {
            base = std::max(frames.lastFrameEnd(), shownEnd);
            playing = false;
        }
        if (owner->_endAction == EndAction::Pause) {
            if (!virtualClock) {
                rendering = false;
                gst_element_set_state(pipeline, GST_STATE_PAUSED);
            }
            playing = false;
        }
        record("video.end", {{"url", url}});
        if (hold) {
            releaseClock(hold);
            hold = 0;
        }
        if (owner->didPlayToEnd) {
            auto callback = owner->didPlayToEnd;
            callback(); // may delete the view
        }
        return;
    }
    // The virtual clock waits while the frame due now may still be decoding, playing or not
    // (after a seek the picture at the new place is due at once).
    const bool waiting =
        virtualClock && !eos && !ended && ((playing && !frames.hasFrameAfter(at)) || seeking);
    if (waiting && !hold) {
        hold = holdClock("the video view");
    } else if (!waiting && hold) {
        releaseClock(hold);
        hold = 0;
    }
}

VideoView::VideoView() : View(Kind::Video)
{
    placeholderRGBA[3] = 1; // black behind the picture
    liveViews().push_back(this);
    installPassHook();
}

VideoView::~VideoView()
{
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    _player.reset();
}

void VideoView::setSource(const std::string& source, bool network)
{
    _player.reset();
    setContentImage(0, 0, {});
    _player = std::make_unique<Player>();
    _player->owner = this;
    _player->start(source, network);
}

bool VideoView::hasItem() const
{
    return _player && _player->pipeline && !_player->failed;
}

void VideoView::play()
{
    if (!hasItem()) {
        return;
    }
    Player& p = *_player;
    if (p.ended && _endAction == EndAction::Pause) {
        return; // at the end, without a rewind, it stays on the last frame
    }
    record("video.state", {{"state", "playing"}});
    p.since = machAbsoluteTime();
    p.playing = true;
    p.rendering = true;
    gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
}

void VideoView::pause()
{
    if (!hasItem()) {
        return;
    }
    Player& p = *_player;
    record("video.state", {{"state", "paused"}});
    p.base = p.positionNs();
    p.playing = false;
    // On the virtual clock the pipeline keeps running, held back by the frame queue's bound:
    // the position alone stops. (A change to paused while the sink waits for room in its queue
    // can be left pending, and the stream then never resumes.)
    if (!p.virtualClock) {
        p.rendering = false;
        gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
    }
    if (p.hold) {
        releaseClock(p.hold);
        p.hold = 0;
    }
}

void VideoView::seek(double to)
{
    if (!hasItem()) {
        return;
    }
    Player& p = *_player;
    const int64_t target = static_cast<int64_t>(std::max(0.0, to) * 1e9);
    record("video.seek", {{"to", seconds(to)}});
    // The pipeline must have prerolled before it takes a seek.
    gst_element_get_state(p.pipeline, nullptr, nullptr, 5 * GST_SECOND);
    // Frames from before the seek go; the sink's flush-stop ends the flushing, since pictures at
    // the new place may reach the queue before the seek comes back here.
    p.frames.setFlushing(true);
    KITE_TEST_SEAM("video.seek.send");
    const bool sought = gst_element_seek_simple(
        p.pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
    KITE_TEST_SEAM("video.seek.sent");
    if (!sought) {
        p.frames.setFlushing(false);
    }
    p.base = target;
    p.since = machAbsoluteTime();
    p.eos = false;
    p.ended = false;
    p.shownEnd = 0;
    p.seeking = true;
}

double VideoView::position() const
{
    return hasItem() ? static_cast<double>(_player->positionNs()) / 1e9 : 0;
}

double VideoView::duration() const
{
    gint64 total = 0;
    if (!hasItem() || !gst_element_query_duration(_player->pipeline, GST_FORMAT_TIME, &total)) {
        return 0;
    }
    return static_cast<double>(total) / 1e9;
}

void VideoView::setGravity(Gravity gravity)
{
    _gravity = gravity;
    layoutPicture();
}

void VideoView::setShowsControls(bool shows)
{
    _controls = shows;
    progressLine = shows ? 0 : -1;
}

void VideoView::setFrame(const Rect& frame)
{
    View::setFrame(frame);
    layoutPicture();
}

void VideoView::showFrame(int width, int height, std::vector<uint8_t> rgba)
{
    const bool resized = width != _pictureWidth || height != _pictureHeight;
    _pictureWidth = width;
    _pictureHeight = height;
    setContentImage(width, height, std::move(rgba));
    if (resized) {
        layoutPicture();
    }
}

// Fit: the whole picture inside the frame, bars on black; fill: the frame covered, the picture
// cropped evenly on the long side.
void VideoView::layoutPicture()
{
    const Rect b = bounds();
    contentPlacement = Rect{};
    contentCrop[0] = contentCrop[1] = 0;
    contentCrop[2] = contentCrop[3] = 1;
    if (_pictureWidth <= 0 || _pictureHeight <= 0 || b.width <= 0 || b.height <= 0) {
        return;
    }
    const double picture = static_cast<double>(_pictureWidth) / _pictureHeight;
    const double box = b.width / b.height;
    if (_gravity == Gravity::Fit) {
        if (picture > box) {
            const double h = b.width / picture;
            contentPlacement = Rect{0, (b.height - h) / 2, b.width, h};
        } else {
            const double w = b.height * picture;
            contentPlacement = Rect{(b.width - w) / 2, 0, w, b.height};
        }
        return;
    }
    if (picture > box) {
        const float keep = static_cast<float>(box / picture);
        contentCrop[0] = (1 - keep) / 2;
        contentCrop[2] = 1 - contentCrop[0];
    } else {
        const float keep = static_cast<float>(picture / box);
        contentCrop[1] = (1 - keep) / 2;
        contentCrop[3] = 1 - contentCrop[1];
    }
}

} // namespace host::ui
