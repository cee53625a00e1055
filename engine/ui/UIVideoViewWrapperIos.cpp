/*
 * Drives a platform video view through a small state machine and reports its changes to the owning
 * player. setURL drops the old item, loads the new one, applies the stored settings again and
 * listens for the end of playback; play, pause, resume and stop then act only when a player exists
 * and the state allows it. Events carry the VideoPlayer::EventType numbers, which differ from the
 * State numbers kept here: playing is event 0 but state 3.
 */
#include "ui/UIVideoViewWrapperIos.h"

#include "host/media/VideoView.h"
#include "platform/GLView.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"
#include "ui/VideoPlayer.h"

#include <cmath>

UIVideoViewWrapperIos::UIVideoViewWrapperIos(kite::ui::VideoPlayer* owner)
    : _videoPlayer(owner), _view(std::make_unique<host::ui::VideoView>())
{
    setRepeatEnabled(false);
    showPlaybackControls(true);
    setUserInteractionEnabled(true);
    setKeepRatioEnabled(false);
    _state = NONE;
}

// clean still uses the view, so the view goes last; the owner is cleared before both because halt
// would report STOPPED to it.
UIVideoViewWrapperIos::~UIVideoViewWrapperIos()
{
    _videoPlayer = nullptr;
    clean();
    _view.reset();
}

bool UIVideoViewWrapperIos::hasPlayer() const
{
    return _view->player() != nullptr; // a player exists, even over an item that cannot play
}

void UIVideoViewWrapperIos::setURL(int source, const std::string& url)
{
    clean();
    _view->setSource(url, source == 1);
    // The end action is passed on only once a player exists, so the stored settings are applied
    // after setSource.
    setRepeatEnabled(_repeatEnabled);
    setKeepRatioEnabled(_keepRatioEnabled);
    setUserInteractionEnabled(_userInteractionEnabled);
    showPlaybackControls(_showPlaybackControls);
    const kite::GLView* glView = kite::Director::getInstance()->getOpenGLView();
    if (KTEAGLView* surface = glView ? glView->getEAGLView() : nullptr) {
        surface->addSubview(_view.get());
    }
    registerPlayerEventListener();
}

void UIVideoViewWrapperIos::setFrame(int left, int top, int width, int height)
{
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    _view->setFrame(host::ui::Rect{static_cast<double>(left), static_cast<double>(top), static_cast<double>(width),
                                   static_cast<double>(height)});
}

void UIVideoViewWrapperIos::setVisible(bool visible)
{
    _view->hidden = !visible;
}

void UIVideoViewWrapperIos::setKeepRatioEnabled(bool enabled)
{
    _keepRatioEnabled = enabled;
    _view->setGravity(enabled ? host::ui::VideoView::Gravity::Fit : host::ui::VideoView::Gravity::Fill);
}

void UIVideoViewWrapperIos::setRepeatEnabled(bool enabled)
{
    _repeatEnabled = enabled;
    if (hasPlayer()) {
        // When repeating, the view does nothing at the end, because videoFinished rewinds and
        // plays again; otherwise it pauses there.
        _view->setEndAction(enabled ? host::ui::VideoView::EndAction::None : host::ui::VideoView::EndAction::Pause);
    }
}

void UIVideoViewWrapperIos::showPlaybackControls(bool show)
{
    _showPlaybackControls = show;
    _view->setShowsControls(show);
}

void UIVideoViewWrapperIos::setUserInteractionEnabled(bool enabled)
{
    _userInteractionEnabled = enabled;
    _view->userInteraction = enabled;
}

void UIVideoViewWrapperIos::play()
{
    if (hasPlayer() && _state != PLAYING) {
        _view->play();
        // Stored before the report, so a callback that calls pause() already finds PLAYING and
        // takes effect.
        _state = PLAYING;
        if (_videoPlayer) {
            _videoPlayer->onPlayEvent(static_cast<int>(kite::ui::VideoPlayer::EventType::PLAYING));
        }
    }
}

void UIVideoViewWrapperIos::pause()
{
    if (hasPlayer() && _state == PLAYING) {
        _view->pause();
        _state = PAUSED;
        if (_videoPlayer) {
            _videoPlayer->onPlayEvent(static_cast<int>(kite::ui::VideoPlayer::EventType::PAUSED));
        }
    }
}

void UIVideoViewWrapperIos::resume()
{
    // Only a paused video goes on; after STOPPED or COMPLETED this does nothing and play() is
    // needed.
    if (hasPlayer() && _state == PAUSED) {
        play();
    }
}

void UIVideoViewWrapperIos::stop()
{
    halt(true);
}

void UIVideoViewWrapperIos::halt(bool rewind)
{
    // Repeated stops are silent. An item that was loaded but never played (NONE) still moves to
    // STOPPED and is reported.
    if (hasPlayer() && _state != STOPPED) {
        if (rewind) {
            seekTo(0);
        }
        _view->pause();
        _state = STOPPED;
        if (_videoPlayer) {
            _videoPlayer->onPlayEvent(static_cast<int>(kite::ui::VideoPlayer::EventType::STOPPED));
        }
    }
}

void UIVideoViewWrapperIos::seekTo(float seconds)
{
    if (hasPlayer()) {
        // The fraction is dropped, not rounded: 7.9 seeks to 7.
        _view->seek(std::trunc(seconds));
    }
}

void UIVideoViewWrapperIos::registerPlayerEventListener()
{
    if (hasPlayer()) {
        // The handler captures this, so clean removes it before a new item is set or the view is
        // destroyed.
        _view->didPlayToEnd = [this] { videoFinished(); };
    }
}

void UIVideoViewWrapperIos::removePlayerEventListener()
{
    _view->didPlayToEnd = nullptr;
}

void UIVideoViewWrapperIos::videoFinished()
{
    if (!_videoPlayer) {
        return;
    }
    _videoPlayer->onPlayEvent(static_cast<int>(kite::ui::VideoPlayer::EventType::COMPLETED));
    // play() ignores a call in state PLAYING, so the state has to change before the repeat can
    // restart. Each repeated round thus reports COMPLETED and then PLAYING.
    _state = COMPLETED;
    if (_repeatEnabled) {
        seekTo(0);
        play();
    }
}

void UIVideoViewWrapperIos::clean()
{
    // The item goes at once (a new one follows, or the wrapper ends), so it stops where it is: a
    // rewind would only ask a network item's server again for a request cut off straight away,
    // and libsoup's thread crashes when one is cut off as its answer is handed over.
    halt(false);
    removePlayerEventListener();
    _view->removeFromSuperview();
}
