#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host::ui {
class VideoView;
}

namespace kite::ui {
class VideoPlayer;
}

// The platform half of the video player: owns the player view laid over the GL surface, keeps
// the playback state and reports play events to its owner (not retained: the owner outlives
// it, and destruction clears it first so that stopping reports nothing). Main thread only.
class UIVideoViewWrapperIos {
public:
    enum State : int64_t { NONE = 0, PAUSED = 1, STOPPED = 2, PLAYING = 3, COMPLETED = 4 };

    explicit UIVideoViewWrapperIos(kite::ui::VideoPlayer* owner);
    ~UIVideoViewWrapperIos();
    UIVideoViewWrapperIos(const UIVideoViewWrapperIos&) = delete;
    UIVideoViewWrapperIos& operator=(const UIVideoViewWrapperIos&) = delete;

    // source 1: a network URL; anything else: a file path.
    void setURL(int source, const std::string& url);
    void setFrame(int left, int top, int width, int height);
    void setVisible(bool visible);
    void setKeepRatioEnabled(bool enabled);
    void setRepeatEnabled(bool enabled);
    void showPlaybackControls(bool show);
    void setUserInteractionEnabled(bool enabled);
    void setFullScreenEnabled(bool enabled) { (void)enabled; }
    bool isFullScreenEnabled() const { return false; }
    void play();
    void pause();
    void resume();
    void stop();
    // Seeks to the time truncated to whole seconds.
    void seekTo(float seconds);
    void registerPlayerEventListener();
    void removePlayerEventListener();
    void videoFinished();
    void clean();

    int64_t state() const { return _state; }
    host::ui::VideoView* playerController() const { return _view.get(); }

private:
    bool hasPlayer() const;
    // stop, with or without the rewind to the start.
    void halt(bool rewind);

    int _left = 0;
    int _top = 0;
    int _width = 0;
    int _height = 0;
    bool _keepRatioEnabled = false;
    bool _repeatEnabled = false;
    bool _showPlaybackControls = true;
    bool _userInteractionEnabled = true;
    int64_t _state = NONE;
    kite::ui::VideoPlayer* _videoPlayer;
    std::unique_ptr<host::ui::VideoView> _view;
};
