#pragma once

#include <functional>

namespace kite {
class Scheduler;
}

namespace kite::experimental {

// What the audio engine needs of the director: its scheduler (sweeps and the hand-over of load
// results to the main thread) and its pause state (the audio-session handler pauses it during
// an interruption). An empty entry goes to the director itself; a test fills them with a
// stand-in for the director and its main loop. [main thread]
struct AudioDirectorLink {
    std::function<Scheduler*()> scheduler;
    std::function<bool()> isPaused;
    std::function<void()> pause;
    std::function<void()> resume;
};

AudioDirectorLink& audioDirectorLink();

Scheduler* audioDirectorScheduler();
bool audioDirectorIsPaused();
void audioDirectorPause();
void audioDirectorResume();

} // namespace kite::experimental
