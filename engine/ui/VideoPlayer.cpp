/*
 * Ties a scene node to a platform video view: playback calls go to the wrapper, and its events
 * return through onPlayEvent to the registered callback. The view starts hidden, is shown on
 * entering the scene if the node is visible, and is hidden on leaving. _resumeOnEnter remembers
 * across exit and entry whether the video was playing, so one paused beforehand stays paused.
 */
#include "ui/VideoPlayer.h"

#include "platform/FileUtils.h"
#include "ui/KeepAlive.h"
#include "ui/PlatformViewFrame.h"
#include "ui/UIVideoViewWrapperIos.h"

#include <cmath>
#include <new>

namespace kite::ui {

// Defined here and not in the header because the unique_ptr member needs the complete wrapper
// type.
VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer()
{
    _wrapper.reset(); // clears its owner first: no event from here on
}

// The player is autoreleased, so the caller must retain it or add it to a parent to keep it.
VideoPlayer* VideoPlayer::create()
{
    auto* player = new (std::nothrow) VideoPlayer();
    if (player && player->init()) {
        player->autorelease();
        return player;
    }
    delete player;
    return nullptr;
}

bool VideoPlayer::init()
{
    if (!Widget::init()) {
        return false;
    }
    _wrapper = std::make_unique<UIVideoViewWrapperIos>(this);
    _wrapper->setVisible(false);
    return true;
}

void VideoPlayer::setFileName(const std::string& fileName)
{
    _wrapper->setURL(0, FileUtils::getInstance()->fullPathForFilename(fileName));
    _wrapper->setVisible(isVisible() && isRunning());
}

void VideoPlayer::setURL(const std::string& url)
{
    _wrapper->setURL(1, url);
    _wrapper->setVisible(isVisible() && isRunning());
}

void VideoPlayer::play()
{
    _wrapper->play();
}

// Also the node's own pause and resume: leaving the scene pauses the video with the node's
// timers, and coming back resumes it only when the exit had paused it.
void VideoPlayer::pause()
{
    Widget::pause();
    _wrapper->pause();
}

void VideoPlayer::resume()
{
    Widget::resume();
    // Outside onEnter a call always reaches the wrapper, which acts only on a paused video.
    if (!_entering || _resumeOnEnter) {
        _wrapper->resume();
    }
    _resumeOnEnter = false;
}

void VideoPlayer::stop()
{
    _wrapper->stop();
}

void VideoPlayer::seekTo(float seconds)
{
    _wrapper->seekTo(seconds);
}

void VideoPlayer::setKeepAspectRatioEnabled(bool enable)
{
    _wrapper->setKeepRatioEnabled(enable);
}

void VideoPlayer::setLooping(bool looping)
{
    _wrapper->setRepeatEnabled(looping);
}

void VideoPlayer::setFullScreenEnabled(bool enabled)
{
    _wrapper->setFullScreenEnabled(enabled);
}

void VideoPlayer::setUserInputEnabled(bool enable)
{
    _wrapper->setUserInteractionEnabled(enable);
}

void VideoPlayer::setPlaybackControlsShown(bool shown)
{
    _wrapper->showPlaybackControls(shown);
}

void VideoPlayer::onPlayEvent(int event)
{
    KeepAlive self(this);
    if (_eventCallback) {
        // Runs a copy, since the callback may call addEventListener and so replace the stored
        // function while it is running.
        auto callback = _eventCallback;
        callback(this, static_cast<EventType>(event));
    }
}

void VideoPlayer::setVisible(bool visible)
{
    Widget::setVisible(visible);
    // Hiding applies at once; showing a node outside a running scene waits for onEnter.
    if (!visible || isRunning()) {
        _wrapper->setVisible(visible);
    }
}

void VideoPlayer::onEnter()
{
    _entering = true;
    Widget::onEnter();
    _entering = false;
    _wrapper->setVisible(isVisible());
}

void VideoPlayer::onExit()
{
    // Read before Widget::onExit, which pauses the video through pause() and would leave PAUSED
    // here.
    const bool playing = _wrapper->state() == UIVideoViewWrapperIos::PLAYING;
    Widget::onExit();
    _resumeOnEnter = playing;
    _wrapper->setVisible(false);
}

void VideoPlayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    if (flags & FLAGS_TRANSFORM_DIRTY) {
        // Worked out again only when the transform changed. lround takes halves away from zero, so
        // 10.5 becomes 11.
        const host::ui::Rect frame = platformViewFrame(this);
        _wrapper->setFrame(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                           static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
    }
}

} // namespace kite::ui
