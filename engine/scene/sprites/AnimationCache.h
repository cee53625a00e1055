#pragma once

#include "foundation/Ref.h"

#include <string>
#include <unordered_map>

namespace kite {

class Animation;

// Animations by name. Nothing in the game stores one, so lookups find nothing; sprites ask it
// by animation name. Main thread only.
class AnimationCache : public Ref {
public:
    static AnimationCache* getInstance();
    // The director's reset calls this.
    static void destroyInstance();

    ~AnimationCache() override;

    // No reference is added; null when absent.
    Animation* getAnimation(const std::string& name) const;

    AnimationCache(const AnimationCache&) = delete;
    AnimationCache& operator=(const AnimationCache&) = delete;

private:
    AnimationCache();

    std::unordered_map<std::string, Animation*> _animations;
};

} // namespace kite
