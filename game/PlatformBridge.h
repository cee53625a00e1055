#pragma once

// The game's one road to the platform's services. The game calls these free functions on the
// main thread; the shell installs the platform side at launch. Without one (tests, tools) the
// service half of a call reaches nothing and the game-side half still happens.
namespace PlatformBridge {

// What the shell provides to the bridge.
class PlatformSide {
public:
    virtual ~PlatformSide() = default;
    // Removes the banner, asynchronously.
    virtual void hideBannerAd() = 0;
};

// Not owned; null uninstalls.
void setPlatformSide(PlatformSide* side);

// Asks the platform to remove the banner, then drops the strip under it at once.
void hideBannerAd();
// The black strip under the banner, installed as the director's notification node so that it
// covers every scene; a height of 0 removes it. The height is in pixels, the width unused.
void updateBannerStrip(int width, int height);

} // namespace PlatformBridge
