#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace host {

// One decoded picture: RGBA rows, top first, with its time in the item (nanoseconds).
struct VideoFrame {
    int64_t pts = 0;
    int64_t duration = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The hand-off from a video's streaming thread to the main thread: frames in timestamp order.
// A push never blocks: the streaming thread holds its sink's preroll lock while it hands a frame
// over, and the main thread needs that lock for every state change. The producer asks `full`
// first and leaves what does not fit in its sink's own bounded queue, which the main thread
// drains as room appears; so decoding runs only a few frames ahead. On the real clock only the
// newest frame is kept; while flushing (a seek, a new source, the view going) pushes are dropped.
// Every frame kept calls the wake-up (which wakes the run loop).
class VideoFrameQueue {
public:
    explicit VideoFrameQueue(size_t capacity = 4) : _capacity(capacity < 1 ? 1 : capacity) {}

    void setWakeUp(std::function<void()> wake) { _wake = std::move(wake); }
    void setKeepNewestOnly(bool newestOnly)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _newestOnly = newestOnly;
    }

    // Whether a producer should leave its next frame where it is.
    bool full() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return !_newestOnly && _frames.size() >= _capacity;
    }

    // [any thread] False when the frame was dropped (flushing).
    bool push(VideoFrame frame)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_flushing) {
                return false;
            }
            if (_newestOnly) {
                _frames.clear();
            }
            _lastEnd = std::max(_lastEnd, frame.pts + frame.duration);
            auto at = _frames.end();
            while (at != _frames.begin() && std::prev(at)->pts > frame.pts) {
                --at;
            }
            _frames.insert(at, std::move(frame));
        }
        if (_wake) {
            _wake();
        }
        return true;
    }

    // [main] The newest frame at or before `position`; older ones go. None when no frame is due.
    std::optional<VideoFrame> takeUpTo(int64_t position)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::optional<VideoFrame> due;
        while (!_frames.empty() && _frames.front().pts <= position) {
            due = std::move(_frames.front());
            _frames.pop_front();
        }
        return due;
    }
    // [main] The newest frame there is, whatever its time.
    std::optional<VideoFrame> takeNewest()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_frames.empty()) {
            return std::nullopt;
        }
        VideoFrame newest = std::move(_frames.back());
        _frames.clear();
        return newest;
    }
    // [main] Whether a frame later than `position` has arrived (so none due at it is still to come).
    bool hasFrameAfter(int64_t position) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return !_frames.empty() && _frames.back().pts > position;
    }
    // The end time of the last frame pushed; 0 before any.
    int64_t lastFrameEnd() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lastEnd;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _frames.size();
    }

    // [main] Drops every frame; while flushing, pushes return at once without keeping theirs.
    void setFlushing(bool flushing)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _flushing = flushing;
        if (flushing) {
            _frames.clear();
            _lastEnd = 0;
        }
    }

private:
    const size_t _capacity;
    mutable std::mutex _mutex;
    std::deque<VideoFrame> _frames;
    std::function<void()> _wake;
    bool _newestOnly = false;
    bool _flushing = false;
    int64_t _lastEnd = 0;
};

} // namespace host
