// Plays the file named by KITE_SOUND_CHECK_FILE to its end through the long-sound player and
// prints nothing of its own: the exit status says how it went (0 played to the end, 2 did not
// open, 3 did not end well or in time).
#include "host/app/RunLoop.h"
#include "host/media/AudioPlayer.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct Ending : host::audio::AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(host::audio::AudioPlayer*, bool successfully) override
    {
        ended = true;
        well = successfully;
    }
    bool ended = false;
    bool well = false;
};

} // namespace

int main()
{
    const char* file = std::getenv("KITE_SOUND_CHECK_FILE");
    std::unique_ptr<host::audio::AudioPlayer> player;
    if (!file || host::audio::AudioPlayer::open(file, &player) != 0) {
        return 2;
    }
    Ending ending;
    player->setDelegate(&ending);
    player->play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ending.ended && std::chrono::steady_clock::now() < deadline) {
        host::RunLoop::main().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.reset();
    return ending.ended && ending.well ? 0 : 3;
}
