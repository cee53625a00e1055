/*
 * Fans mute and enabled out to a list of targets and keeps one reference per list entry, so a
 * target lives as long as the group holds it. A group is itself such a target, so groups can be
 * nested.
 */
#include "audio/ios/CDAudioInterruptTargetGroup.h"

#include <algorithm>

namespace kite {

CDAudioInterruptTargetGroup::~CDAudioInterruptTargetGroup()
{
    for (CDAudioInterruptProtocol* child : children_) {
        dynamic_cast<Ref*>(child)->release();
    }
}

bool CDAudioInterruptTargetGroup::init()
{
    mute_ = false;
    enabled_ = true;
    children_.reserve(32);
    return true;
}

bool CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget)
{
    Ref* ref = dynamic_cast<Ref*>(interruptibleTarget);
    if (!ref) {
        return false;
    }
    // A new target is aligned here because the setters return early on an unchanged value and
    // would not reach it later.
    interruptibleTarget->setMute(mute_);
    interruptibleTarget->setEnabled(enabled_);
    ref->retain();
    children_.push_back(interruptibleTarget);
    return true;
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget)
{
    // A target added twice has two entries and two references: both entries go, and the count
    // drives two releases. An unknown target gives 0.
    const auto removed = std::remove(children_.begin(), children_.end(), interruptibleTarget);
    const auto count = std::distance(removed, children_.end());
    children_.erase(removed, children_.end());
    for (auto i = count; i > 0; --i) {
        dynamic_cast<Ref*>(interruptibleTarget)->release();
    }
}

void CDAudioInterruptTargetGroup::setMute(bool muteValue)
{
    if (muteValue == mute_) {
        return;
    }
    mute_ = muteValue;
    for (CDAudioInterruptProtocol* child : children_) {
        child->setMute(muteValue);
    }
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    for (CDAudioInterruptProtocol* child : children_) {
        child->setEnabled(enabledValue);
    }
}

} // namespace kite
