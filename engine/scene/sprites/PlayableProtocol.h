#pragma once

namespace kite {

// Objects that play over time and can be started again and stopped: particle systems.
class PlayableProtocol {
public:
    virtual ~PlayableProtocol() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace kite
