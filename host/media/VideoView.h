#pragma once

#include "host/display/View.h"

#include <functional>
#include <memory>
#include <string>

namespace host::ui {

// The platform player view, over GStreamer: each source is a fresh playbin whose pictures the
// host's compositor draws at the view's frame (letterboxed on black when keeping the ratio,
// cropped when filling), in a window and headless alike. On the real clock the sinks keep time
// and sound goes to the audio device; on the virtual clock nothing syncs, the position is the
// host clock since play and the picture is the newest frame not after it, so runs repeat.
// A source that cannot play leaves the item without content (a log line, no end). Main thread.
// Test seams (host/app/TestSeam.h): "video.pass" at each main-thread pass over the views,
// "video.preroll" on a streaming thread before it takes its preroll picture, "video.sample"
// after a streaming thread has handed a picture over, "video.seek.send" and "video.seek.sent"
// on either side of sending a seek.
class VideoView : public View {
public:
    enum class EndAction { None, Pause };
    enum class Gravity { Fit, Fill };

    VideoView();
    ~VideoView() override;

    // A file path, or a network URL (http or https through souphttpsrc). Stops the old item.
    void setSource(const std::string& source, bool network);
    bool hasItem() const;
    void play();
    void pause();
    // A flushing, accurate seek.
    void seek(double seconds);
    double position() const;
    double duration() const;
    void setEndAction(EndAction action) { _endAction = action; }
    EndAction endAction() const { return _endAction; }
    void setGravity(Gravity gravity);
    Gravity gravity() const { return _gravity; }
    // A thin progress line along the bottom edge.
    void setShowsControls(bool shows);
    bool showsControls() const { return _controls; }

    // The current item reached its end (main thread).
    std::function<void()> didPlayToEnd;

    struct Player;
    Player* player() const { return _player.get(); } // host-internal

    void setFrame(const Rect& frame) override;

private:
    friend struct Player;
    void showFrame(int width, int height, std::vector<uint8_t> rgba);
    void layoutPicture();

    std::unique_ptr<Player> _player;
    EndAction _endAction = EndAction::Pause;
    Gravity _gravity = Gravity::Fill;
    bool _controls = false;
    int _pictureWidth = 0;
    int _pictureHeight = 0;
};

} // namespace host::ui
