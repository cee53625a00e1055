/*
 * Sends each of four director requests through one process-wide table, read anew on every call, so
 * a changed entry takes effect at the next call. The entries are tested one by one, so a partly
 * filled table mixes its own functions with the real Director.
 */
#include "audio/AudioDirectorLink.h"

#include "scene/director/Director.h"

namespace kite::experimental {

AudioDirectorLink& audioDirectorLink()
{
    static AudioDirectorLink* link = new AudioDirectorLink; // immortal: read at process exit
    return *link;
}

Scheduler* audioDirectorScheduler()
{
    const AudioDirectorLink& link = audioDirectorLink();
    // The Director is fetched only when the entry is empty.
    return link.scheduler ? link.scheduler() : Director::getInstance()->getScheduler();
}

bool audioDirectorIsPaused()
{
    const AudioDirectorLink& link = audioDirectorLink();
    return link.isPaused ? link.isPaused() : Director::getInstance()->isPaused();
}

void audioDirectorPause()
{
    const AudioDirectorLink& link = audioDirectorLink();
    if (link.pause) {
        link.pause();
    } else {
        Director::getInstance()->pause();
    }
}

void audioDirectorResume()
{
    const AudioDirectorLink& link = audioDirectorLink();
    if (link.resume) {
        link.resume();
    } else {
        Director::getInstance()->resume();
    }
}

} // namespace kite::experimental
