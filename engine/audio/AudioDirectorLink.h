#pragma once

#include <functional>

namespace kite {
class Scheduler;
}

namespace kite::experimental {

// What the audio engine needs of the director: its scheduler (sweeps and the hand-over of load
// results to the main thread) and its pause state (the audio-session handler pauses it during
// an interruption). The director, or whoever runs the main loop, fills it in; an empty scheduler
// entry falls back to the main-loop scheduler of AsyncTaskPool, empty pause entries do nothing.
// [main thread]
struct AudioDirectorLink {
    std::function<Scheduler*()> scheduler;
    std::function<bool()> isPaused;
    std::function<void()> pause;
    std::function<void()> resume;
};

AudioDirectorLink& audioDirectorLink();

// The director's scheduler through the link, else the main-loop scheduler; null without either.
Scheduler* audioDirectorScheduler();
bool audioDirectorIsPaused();
void audioDirectorPause();
void audioDirectorResume();

} // namespace kite::experimental
