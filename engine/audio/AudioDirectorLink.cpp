#include "audio/AudioDirectorLink.h"

#include "foundation/AsyncTaskPool.h"

namespace kite::experimental {

AudioDirectorLink& audioDirectorLink()
{
    static AudioDirectorLink* link = new AudioDirectorLink; // immortal: read at process exit
    return *link;
}

Scheduler* audioDirectorScheduler()
{
    const AudioDirectorLink& link = audioDirectorLink();
    return link.scheduler ? link.scheduler() : AsyncTaskPool::getMainLoopScheduler();
}

bool audioDirectorIsPaused()
{
    const AudioDirectorLink& link = audioDirectorLink();
    return link.isPaused ? link.isPaused() : false;
}

void audioDirectorPause()
{
    if (audioDirectorLink().pause) {
        audioDirectorLink().pause();
    }
}

void audioDirectorResume()
{
    if (audioDirectorLink().resume) {
        audioDirectorLink().resume();
    }
}

} // namespace kite::experimental
