/*
 * Keeps one shared object with the player's coin total and settings, and writes coin and setting
 * changes through to the key-value store. Won coins can take two steps: addPendingCoins records
 * them as owed, and landPendingCoins moves them into the total through addCoins, which can also
 * post the new total to observers. reloadCoins has to run before addCoins, since until then the
 * total is the default 50 and a change would overwrite the stored one.
 */
#include "game/Game.h"

#include "audio/AudioEngine.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefault.h"
#include "game/PlatformBridge.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>

using kite::UserDefault;

Game* Game::s_instance = nullptr;

namespace {
// The header starts _coins at the same 50; change both together, or a new player's total would
// differ before and after reloadCoins.
constexpr int kDefaultCoins = 50;
constexpr long long kSaleReserveSeconds = 600;
constexpr const char* kPendingCoinsKey = "pending-coins";
} // namespace

Game* Game::getInstance()
{
    if (!s_instance) {
        s_instance = new (std::nothrow) Game();
    }
    return s_instance;
}

void Game::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

Game::Game() : _store(UserDefault::getInstance())
{
    _solvedWithoutHints = _store->getIntegerForKey("solved-without-hints", 0);
    _soundOn = _store->getBoolForKey("sound", true);
    _adsOn = _store->getBoolForKey("ad", true);
}

Game::~Game()
{
    // Covers a delete that bypasses destroyInstance; without it getInstance would hand out a
    // dangling pointer.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

bool Game::reloadCoins()
{
    // A total below zero can only come from a damaged store; the game never shows one.
    _coins = std::max(0, _store->getIntegerForKey("coins", kDefaultCoins));
    // The stored total must already be in _coins here, because addCoins adds to the cached value.
    // With 120 stored and 30 pending, this step makes the total 150 and the pending count 0.
    const int pending = _store->getIntegerForKey(kPendingCoinsKey, 0);
    if (pending > 0) {
        landPendingCoins(pending, false);
    } else if (pending < 0) {
        kite::log("Game: \"%s\" held %d, a damaged store; cleared", kPendingCoinsKey, pending);
        _store->setIntegerForKey(kPendingCoinsKey, 0);
        _store->flush();
    }
    payGrantedVideo();
    return true;
}

void Game::payGrantedVideo()
{
    const std::string granted = _store->getStringForKey(PlatformBridge::kVideoRewardedKey, "");
    if (granted.empty()) {
        return;
    }
    // Its coins and the clearing of its record are one batch: a kill pays them once, at a later
    // launch. A free hint went with its puzzle.
    UserDefault::Batch batch;
    const int coins = PlatformBridge::coinsOfVideo(granted);
    // An amount of zero or less pays nothing, yet the record is still cleared below, so the next
    // launch does not meet it again.
    if (coins > 0) {
        addCoins(coins, false);
    }
    _store->setStringForKey(PlatformBridge::kVideoRewardedKey, "");
    _store->setStringForKey("video_placement", "");
    _store->flush();
}

void Game::addCoins(int delta, bool notify)
{
    // Saturate instead of overflowing: the total stays a valid, non-negative int.
    long long total = static_cast<long long>(_coins) + delta;
    // Overspending is not refused: 30 coins with a delta of -50 leaves 0, so a caller has to
    // compare the price with getCoins first.
    _coins = static_cast<int>(std::clamp<long long>(total, 0, INT_MAX));
    _store->setIntegerForKey("coins", _coins);
    _store->flush();
    if (notify) {
        // The total is cast into the pointer itself, so an observer may convert it back but must
        // never dereference it.
        kite::__NotificationCenter::getInstance()->postNotification(
            COINS_CHANGED_NOTIFICATION,
            reinterpret_cast<kite::Ref*>(static_cast<intptr_t>(_coins)));
    }
}

int Game::getPendingCoins() const
{
    return std::max(0, _store->getIntegerForKey(kPendingCoinsKey, 0));
}

void Game::addPendingCoins(int count)
{
    if (count <= 0) {
        return;
    }
    const long long pending = static_cast<long long>(getPendingCoins()) + count;
    _store->setIntegerForKey(kPendingCoinsKey, static_cast<int>(std::min<long long>(pending, INT_MAX)));
    _store->flush();
}

void Game::landPendingCoins(int count, bool notify)
{
    if (count <= 0) {
        return;
    }
    // The total and the pending count are one batch: a kill can neither pay them twice nor
    // lose them.
    UserDefault::Batch batch;
    // The count need not match what is pending: with 5 pending and a count of 8, the pending count
    // stops at 0 while the total still rises by 8.
    const int pending = getPendingCoins();
    if (pending > 0) {
        _store->setIntegerForKey(kPendingCoinsKey, std::max(0, pending - count));
    }
    addCoins(count, notify);
}

std::string Game::formatNumber(int value) const
{
    // Widened so that negating INT_MIN cannot overflow.
    long long v = value == 0 ? _coins : value;
    bool negative = v < 0;
    std::string digits = std::to_string(negative ? -v : v);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: 1234567 gets one at i = 1 (6 left) and at i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return negative ? "-" + out : out;
}

bool Game::nextCdnToggle()
{
    // The answer uses the counter as read, before the step: an empty store gives 1, so the first
    // call returns false and the second, reading 2, returns true.
    int counter = _store->getIntegerForKey("cdn-counter", 1);
    // INT_MAX is odd, so 0 keeps the alternation going where +1 would overflow.
    _store->setIntegerForKey("cdn-counter", counter == INT_MAX ? 0 : counter + 1);
    _store->flush();
    return counter % 2 == 0;
}

void Game::resetSolvedWithoutHints()
{
    _solvedWithoutHints = 0;
    _store->setIntegerForKey("solved-without-hints", 0);
    _store->flush();
}

void Game::setDeviceClass(int deviceClass)
{
    _deviceClass = std::clamp(deviceClass, 0, 4);
}

void Game::setSoundOn(bool on)
{
    _soundOn = on;
    _store->setBoolForKey("sound", on);
    _store->flush();
}

void Game::playSound(const char* path)
{
    if (_soundOn && path) {
        kite::experimental::AudioEngine::play2d(path, false, 1.0f);
    }
}

void Game::removeAds()
{
    _adsOn = false;
    _store->setBoolForKey("ad", false);
    _store->flush();
    PlatformBridge::hideBannerAd();
}

int Game::saleSecondsLeft(bool reserveLastTenMinutes) const
{
    // Read as a double: seconds since 1970 outgrow 32 bits in 2038.
    double stored = _store->getDoubleForKey("sale-end-time", 0.0);
    // Negated so that NaN also ends here, along with a missing, zero or negative time.
    if (!(stored > 0.0)) {
        return 0;
    }
    // The cap keeps the cast defined, as a double beyond the range of long long has no valid
    // conversion.
    long long end = static_cast<long long>(std::min(stored, 9.0e18));
    long long now = static_cast<long long>(std::time(nullptr));
    if (now >= end) {
        return 0;
    }
    long long left = end - now;
    if (reserveLastTenMinutes) {
        // With the reserve, 900 seconds left count as 300, and 600 or fewer as 0.
        left = left <= kSaleReserveSeconds ? 0 : left - kSaleReserveSeconds;
    }
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

bool Game::isSaleActive() const
{
    return saleSecondsLeft(true) > 0;
}
