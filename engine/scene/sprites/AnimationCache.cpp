/*
 * Keeps one shared map from name to animation, made on first use, and hands out its entries
 * without adding a reference. After destroyInstance the next getInstance makes a new, empty cache.
 */
#include "scene/sprites/AnimationCache.h"

#include "scene/sprites/Animation.h"

#include <new>

namespace kite {

namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new (std::nothrow) AnimationCache();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    KITE_SAFE_RELEASE_NULL(s_sharedAnimationCache);
}

AnimationCache::AnimationCache()
{
    _animations.max_load_factor(1.0f);
}

AnimationCache::~AnimationCache()
{
    // The map holds plain pointers, so the reference owned by each entry is given back by hand.
    for (auto& entry : _animations) {
        entry.second->release();
    }
}

Animation* AnimationCache::getAnimation(const std::string& name) const
{
    auto it = _animations.find(name);
    return it != _animations.end() ? it->second : nullptr;
}

} // namespace kite
