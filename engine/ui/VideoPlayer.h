#pragma once

#include "ui/Widget.h"

#include <functional>
#include <memory>
#include <string>

class UIVideoViewWrapperIos;

namespace kite::ui {

// A video in a rectangle of the screen: the node reserves it (placed as the web view places
// its own), the platform player view plays in it, shown while the node is visible in a running
// scene; play events go to the event callback. Main thread only.
class VideoPlayer : public Widget {
public:
    enum class EventType { PLAYING = 0, PAUSED = 1, STOPPED = 2, COMPLETED = 3 };
    using ktVideoPlayerCallback = std::function<void(Ref* sender, EventType event)>;

    static VideoPlayer* create();
    ~VideoPlayer() override;

    std::string getDescription() const override { return "VideoPlayer"; }

    void setFileName(const std::string& fileName);
    void setURL(const std::string& url);
    void play();
    void pause() override;
    void resume() override;
    void stop();
    void seekTo(float seconds);
    void setKeepAspectRatioEnabled(bool enable);
    void setLooping(bool looping);
    void setFullScreenEnabled(bool enabled);
    void setUserInputEnabled(bool enable);
    void setPlaybackControlsShown(bool shown);
    void addEventListener(const ktVideoPlayerCallback& callback) { _eventCallback = callback; }

    // From the platform half.
    virtual void onPlayEvent(int event);

    UIVideoViewWrapperIos* getWrapper() const { return _wrapper.get(); }

    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    VideoPlayer();
    bool init() override;

private:
    std::unique_ptr<UIVideoViewWrapperIos> _wrapper;
    ktVideoPlayerCallback _eventCallback;
    bool _entering = false;
    bool _resumeOnEnter = false;
};

} // namespace kite::ui
