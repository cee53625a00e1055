#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "foundation/Ref.h"

#include <cstddef>
#include <vector>

namespace kite {

// Passes mute and enable to every target it holds (retained). A target is itself a Ref.
class CDAudioInterruptTargetGroup : public Ref, public CDAudioInterruptProtocol {
public:
    ~CDAudioInterruptTargetGroup() override;
    bool init();

    // Gives the target the group's mute and enabled values. False for a target that is no Ref.
    bool addAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget);
    void removeAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget);
    size_t targetCount() const { return children_.size(); }

    bool mute() const override { return mute_; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
    std::vector<CDAudioInterruptProtocol*> children_;
};

} // namespace kite
