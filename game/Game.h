#pragma once

#include <string>

namespace kite {
class UserDefault;
}

// Posted by Game::addCoins with notify on; the new total travels in the object pointer.
inline constexpr const char* COINS_CHANGED_NOTIFICATION = "COINS_CHANGED_NOTIFICATION";

// The player's coins and settings, cached here and written through to the key-value store
// (with a flush) on every change, plus the services several screens share: the coin
// notification, coin-label formatting and sound playback that honours the sound setting.
// Main thread only.
class Game {
public:
    static Game* getInstance();
    static void destroyInstance();
    virtual ~Game();

    // Sets the cached total to the stored "coins" (default 50), after paying what a killed
    // session left owed: the coins pending and the coins of a rewarded video granted and not
    // paid. Until then it is 50.
    bool reloadCoins();
    int getCoins() const { return _coins; }
    // Adds delta (negative to spend) and stores the total, which stays within 0..INT_MAX.
    void addCoins(int delta, bool notify);

    // Coins the player has been shown as won that have not landed yet, stored under
    // "pending-coins" so that a kill before they land does not lose them.
    int getPendingCoins() const;
    // A caller that stores more with them (the position, a level-up's flag) holds a
    // UserDefault::Batch around both, so a kill keeps both or neither.
    void addPendingCoins(int count);
    // Lands count coins (addCoins) and takes them off the pending ones, in one batch.
    void landPendingCoins(int count, bool notify);
    // "1,234,567"; 0 stands for the current coin total.
    std::string formatNumber(int value) const;

    // Alternates the content servers: true (the first) when the stored counter was even.
    bool nextCdnToggle();
    void resetSolvedWithoutHints();

    int getDeviceClass() const { return _deviceClass; }
    // Layout class 0..4; values outside are clamped, since screens index tables with it.
    void setDeviceClass(int deviceClass);

    bool isSoundOn() const { return _soundOn; }
    void setSoundOn(bool on);
    // Plays the file once at full volume when the sound is on; does nothing otherwise.
    void playSound(const char* path);

    // False once the player has bought "remove ads" (stored "ad"); the bridge then shows no
    // banner and no interstitial.
    bool isAdsOn() const { return _adsOn; }
    void removeAds();

    // Seconds until the stored "sale-end-time"; with the flag the last ten minutes do not count.
    int saleSecondsLeft(bool reserveLastTenMinutes) const;
    bool isSaleActive() const;

    // A consent prompt arrived while the start-up screens were up; never stored.
    int consentPromptPending = 0;
    // The splash screen has handed over to the home screen; never stored.
    int homeReached = 0;

protected:
    Game();

private:
    void payGrantedVideo();

    int _deviceClass = 3;
    int _coins = 50;
    int _solvedWithoutHints = 0;
    kite::UserDefault* _store = nullptr;
    bool _soundOn = true;
    bool _adsOn = true;

    static Game* s_instance;
};
