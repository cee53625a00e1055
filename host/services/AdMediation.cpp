/*
 * Simulates an ad service: it shows test ads and plays the callbacks of loading, showing, closing
 * and rewarding on timers, with outcomes chosen by settings. Loading and showing do nothing beyond
 * recording the call until init() has accepted a key. Delegates are called on the service's own
 * queue with the mutex free, while the full-screen ad's view is handled on the main thread. Such
 * an ad runs from show() through startShow() and endCountdown() to closeAd(), and its serial
 * number lets late timers and presses recognise that their ad is gone.
 */
#include "host/services/AdMediation.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/app/ServiceQueue.h"
#include "host/display/AlertView.h"
#include "host/display/Window.h"
#include "host/services/TestAdView.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace host::ads {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr double kBannerLoadSeconds = 0.5;
constexpr double kInterstitialLoadSeconds = 1;
constexpr double kRewardedCoolDownSeconds = 1;
// Kept as text so that the recorded line shows exactly this figure; deliverImpression() converts
// it for the delegate.
constexpr const char* kImpressionRevenue = "0.01";
constexpr const char* kImpressionNetwork = "sim";

enum class Rewarded { Available, None, Fail };
enum class Kind { Interstitial, Rewarded };

// What HOST_ADS decides.
struct Outcomes {
    bool bannerFill = true;
    bool interstitialFill = true;
    Rewarded rewarded = Rewarded::Available;
    double rewardAfter = -1; // seconds after the close; below 0 before it
    // Placement to the number of shows at which it counts as capped; a placement without an entry
    // has no cap.
    std::map<std::string, int> caps;
};

// Accepts the text when the whole of it is a number that is not negative: "1.5" passes, "1.5s" and
// "-1" do not. Writing the test as !(value >= 0) also turns NaN away, since comparisons with NaN
// are false. On failure *out is left alone.
bool parseNumber(const std::string& text, double* out)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != '\0' || !(value >= 0)) {
        return false;
    }
    *out = value;
    return true;
}

bool applyWord(const std::string& word, Outcomes& out)
{
    static const std::map<std::string, void (*)(Outcomes&)> fixed = {
        {"banner=ok", [](Outcomes& o) { o.bannerFill = true; }},
        {"banner=fail", [](Outcomes& o) { o.bannerFill = false; }},
        {"interstitial=ready", [](Outcomes& o) { o.interstitialFill = true; }},
        {"interstitial=none", [](Outcomes& o) { o.interstitialFill = false; }},
        {"rewarded=available", [](Outcomes& o) { o.rewarded = Rewarded::Available; }},
        {"rewarded=none", [](Outcomes& o) { o.rewarded = Rewarded::None; }},
        {"rewarded=fail", [](Outcomes& o) { o.rewarded = Rewarded::Fail; }},
        {"reward=before", [](Outcomes& o) { o.rewardAfter = -1; }},
    };
    if (auto found = fixed.find(word); found != fixed.end()) {
        found->second(out);
        return true;
    }
    double number = 0;
    if (word.rfind("reward=after:", 0) == 0 && parseNumber(word.substr(13), &number)) {
        out.rewardAfter = number;
        return true;
    }
    const size_t equals = word.find('=');
    // For "cap.home=3" the equals sign is at index 8, so the name is the 4 characters from index 4
    // and the cap is 3. An empty name or a fraction is refused, and a huge number is cut to 1e9 so
    // that it fits an int.
    if (word.rfind("cap.", 0) == 0 && equals != std::string::npos && equals > 4 &&
        parseNumber(word.substr(equals + 1), &number) && number == std::floor(number)) {
        out.caps[word.substr(4, equals - 4)] = static_cast<int>(std::min(number, 1e9));
        return true;
    }
    return false;
}

// Unknown words get one log line per value of the setting, and the defaults hold for them.
Outcomes outcomes()
{
    // The setting is read again at each call, so a change counts from the next one; `complained`
    // holds the last value logged about and keeps a repeated read from logging again.
    static std::mutex mutex;
    static std::string complained;
    const std::string text = setting("HOST_ADS");
    Outcomes out;
    std::stringstream words(text);
    std::string word;
    std::string unknown;
    while (std::getline(words, word, ',')) {
        if (!word.empty() && !applyWord(word, out)) {
            unknown += (unknown.empty() ? "" : ", ") + word;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!unknown.empty() && complained != text) {
        complained = text;
        log("host: ads: HOST_ADS words not understood (the defaults hold): %s", unknown.c_str());
    }
    return out;
}

double adDuration()
{
    return std::max(0.0, settingNumber("HOST_AD_DURATION", 2));
}

// Seconds after the countdown; below 0 waits for the close button.
double autoClose()
{
    const std::string text = setting("HOST_AD_CLOSE", isHeadless() ? "auto:0.5" : "manual");
    double seconds = 0;
    if (text == "manual") {
        return -1;
    }
    if (text.rfind("auto:", 0) == 0 && parseNumber(text.substr(5), &seconds)) {
        return seconds;
    }
    log("host: ads: HOST_AD_CLOSE \"%s\" is neither auto:<seconds> nor manual; closing after 0.5 s", text.c_str());
    return 0.5;
}

struct ShownAd {
    Kind kind;
    std::string placement;
    uint64_t serial;
    double rewardAfter;
    bool countdownDone = false;
};

// The one shared state of the service. The mutex is not recursive, so code holding it must not
// call active(), capped() or deliver(), which lock it themselves.
struct Service {
    // Everything but the views, from any thread.
    std::mutex mutex;
    bool initialized = false;
    std::string userId;
    RewardedVideoDelegate* rewardedDelegate = nullptr;
    InterstitialDelegate* interstitialDelegate = nullptr;
    BannerDelegate* bannerDelegate = nullptr;
    ImpressionDataDelegate* impressionDelegate = nullptr;
    bool interstitialReady = false;
    bool rewardedOffered = true; // by the setting and the script
    bool rewardedCooling = false; // just after a show
    // Leaves the video on offer but makes its show fail, unlike rewardedOffered, which withdraws
    // it.
    bool rewardedFailing = false;
    // At most one ad, of either kind; startShow() fills it, and closeAd() or test::reset() empties
    // it.
    std::optional<ShownAd> up;
    uint64_t nextSerial = 1;
    std::map<std::string, int> shows; // per placement, both kinds
    bool failNextBanner = false;
    std::set<BannerView*> banners;
    ServiceQueue queue{"ads"};

    // Main thread only.
    std::unique_ptr<TestAdView> overlay;
    // Tells which ad the overlay belongs to, because the view may lag behind `up`: it is put up
    // and removed by blocks posted to the main thread.
    uint64_t overlaySerial = 0;

    // Call with the mutex held.
    bool rewardedAvailable() const { return rewardedOffered && !rewardedCooling; }
};

Service& service()
{
    static Service* shared = new Service; // immortal: its queue stops at process exit
    return *shared;
}

bool active()
{
    if (!servicesEnabled()) {
        return false;
    }
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initialized;
}

// A callback: its line, then the delegate, called outside the lock.
template <typename Delegate, typename Call>
void deliver(Delegate* Service::*which, const std::string& event, const Fields& fields, Call call)
{
    record(event, fields);
    Delegate* delegate = nullptr;
    {
        // The pointer is read under the lock and used after its release, so a delegate may call
        // back into the service, for example to show an ad from its loaded callback, without
        // deadlock.
        Service& s = service();
        std::lock_guard<std::mutex> lock(s.mutex);
        delegate = s.*which;
    }
    if (delegate) {
        call(*delegate);
    }
}

void deliverAvailability(bool available)
{
    deliver(&Service::rewardedDelegate, "ads.rewardedAvailability", {{"available", available ? "1" : "0"}},
            [available](RewardedVideoDelegate& d) { d.rewardedVideoHasChangedAvailability(available); });
}

void deliverReward(const std::string& placement)
{
    deliver(&Service::rewardedDelegate, "ads.reward", {{"placement", placement}},
            [placement](RewardedVideoDelegate& d) { d.didReceiveReward(placement); });
}

void deliverImpression(const std::string& unit, const std::string& placement)
{
    Impression impression{std::atof(kImpressionRevenue), kImpressionNetwork, unit, placement};
    deliver(&Service::impressionDelegate, "ads.impression",
            {{"revenue", kImpressionRevenue}, {"network", impression.network}, {"unit", unit}, {"placement", placement}},
            [impression](ImpressionDataDelegate& d) { d.impressionDataDidSucceed(impression); });
}

// Compares the shows so far, of both kinds together, with the cap: with "cap.home=2" the placement
// is capped once two shows have started, and a cap of 0 holds from the beginning. The answer
// informs the caller; startShow() does not consult it.
bool capped(const std::string& placement)
{
    const Outcomes settings = outcomes();
    const auto cap = settings.caps.find(placement);
    if (cap == settings.caps.end()) {
        return false;
    }
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto shown = s.shows.find(placement);
    return (shown == s.shows.end() ? 0 : shown->second) >= cap->second;
}

// ---- the test ad on screen (main thread) ----------------------------------------------------

void clickAd(uint64_t serial);

// Builds the test ad and its countdown. The close button goes through test::pressClose(), the same
// way a script closes an ad, while a click carries the serial of its own ad.
void presentOverlay(Kind kind, const std::string& placement, double duration, uint64_t serial)
{
    Service& s = service();
    const int seconds = static_cast<int>(std::ceil(duration));
    s.overlay = std::make_unique<TestAdView>(kind == Kind::Interstitial ? "Interstitial" : "Rewarded video", placement,
                                             seconds, [] { test::pressClose(); }, [serial] { clickAd(serial); });
    s.overlaySerial = serial;
    // The platform cancels touches in progress when a full-screen ad comes up.
    ui::cancelActiveTouches();
    // Without a key window the overlay exists but is not on screen, and the ad runs its course all
    // the same. Alerts are raised again so that the ad does not cover them.
    if (ui::Window* window = ui::Window::keyWindow()) {
        window->addSubview(s.overlay.get());
        ui::bringAlertToFront();
    }
    // One tick per whole second, rounded up like the starting figure: 2.5 s starts at 3, then
    // shows 2 after one second and 1 after two.
    for (int k = 1; k <= static_cast<int>(std::floor(duration)); ++k) {
        const int left = static_cast<int>(std::ceil(duration - k));
        // Ticks are not called off when the ad closes, so they check that their ad is still the
        // one on screen.
        dispatchMainAfter(k, [serial, left] {
            Service& s = service();
            if (s.overlay && s.overlaySerial == serial) {
                s.overlay->setSecondsLeft(left);
            }
        });
    }
}

void removeOverlay(uint64_t serial)
{
    Service& s = service();
    if (s.overlay && s.overlaySerial == serial) {
        s.overlay.reset();
    }
}

// ---- the service's thread ---------------------------------------------------------------

void closeAd(uint64_t serial)
{
    Service& s = service();
    ShownAd ad{};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The close button and the automatic close can both be posted for one ad. The first
        // empties `up`; the second finds no match and returns, so the closed callback comes once.
        if (!s.up || s.up->serial != serial) {
            return;
        }
        ad = *s.up;
        s.up.reset();
    }
    dispatchMain([serial] { removeOverlay(serial); });
    if (ad.kind == Kind::Interstitial) {
        deliver(&Service::interstitialDelegate, "ads.interstitialClosed", {},
                [](InterstitialDelegate& d) { d.interstitialDidClose(); });
        return;
    }
    const bool skipped = !ad.countdownDone;
    deliver(&Service::rewardedDelegate, "ads.rewardedClosed", {{"skipped", skipped ? "1" : "0"}},
            [](RewardedVideoDelegate& d) { d.rewardedVideoDidClose(); });
    // A skipped video earns nothing. A negative delay means endCountdown() has already given the
    // reward; 2 gives it two seconds after the close.
    if (!skipped && ad.rewardAfter >= 0) {
        s.queue.postAfter(ad.rewardAfter, [placement = ad.placement] { deliverReward(placement); });
    }
}

// Runs when the ad's duration is over. An ad closed earlier no longer matches the serial, so it
// gets neither an ended callback nor a reward here.
void endCountdown(uint64_t serial, double closeAfter)
{
    Service& s = service();
    ShownAd ad{};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.up || s.up->serial != serial) {
            return;
        }
        s.up->countdownDone = true;
        ad = *s.up;
    }
    if (ad.kind == Kind::Rewarded) {
        deliver(&Service::rewardedDelegate, "ads.rewardedEnded", {},
                [](RewardedVideoDelegate& d) { d.rewardedVideoDidEnd(); });
        if (ad.rewardAfter < 0) {
            deliverReward(ad.placement);
        }
    }
    if (closeAfter >= 0) {
        s.queue.postAfter(closeAfter, [serial] { closeAd(serial); });
    }
}

// Reports availability only if it changed: when the video was withdrawn during the cool-down, it
// is unavailable before and after, and the delegate hears nothing.
void endCoolDown()
{
    Service& s = service();
    bool before = false;
    bool after = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        before = s.rewardedAvailable();
        s.rewardedCooling = false;
        after = s.rewardedAvailable();
    }
    if (before != after) {
        deliverAvailability(after);
    }
}

// `taken`: the interstitial the call took (the ready one is taken when the show is asked for).
void startShow(Kind kind, const std::string& placement, double duration, double closeAfter, double rewardAfter,
               bool taken)
{
    Service& s = service();
    bool shown = false;
    bool wasAvailable = false;
    uint64_t serial = 0;
    {
        // The decision, the serial, the show count and the cool-down change under one lock, so
        // other threads see either no show or a complete one.
        std::lock_guard<std::mutex> lock(s.mutex);
        wasAvailable = s.rewardedAvailable();
        // An interstitial needs the loaded ad that show() took; a rewarded video needs
        // availability and no forced failure. Neither starts while another ad is up.
        shown = !s.up && (kind == Kind::Interstitial ? taken : wasAvailable && !s.rewardedFailing);
        if (shown) {
            serial = s.nextSerial++;
            s.up = ShownAd{kind, placement, serial, rewardAfter};
            ++s.shows[placement];
            if (kind == Kind::Rewarded) {
                s.rewardedCooling = true;
            }
        } else if (taken) {
            s.interstitialReady = true; // another ad was up: this one stays ready
        }
    }
    if (!shown) {
        if (kind == Kind::Interstitial) {
            deliver(&Service::interstitialDelegate, "ads.interstitialShowFailed", {},
                    [](InterstitialDelegate& d) { d.interstitialDidFailToShow("no ad to show"); });
        } else {
            deliver(&Service::rewardedDelegate, "ads.rewardedShowFailed", {},
                    [](RewardedVideoDelegate& d) { d.rewardedVideoDidFailToShow("no video to show"); });
        }
        return;
    }
    dispatchMain([kind, placement, duration, serial] { presentOverlay(kind, placement, duration, serial); });
    if (kind == Kind::Interstitial) {
        deliver(&Service::interstitialDelegate, "ads.interstitialOpened", {},
                [](InterstitialDelegate& d) { d.interstitialDidOpen(); });
        deliver(&Service::interstitialDelegate, "ads.interstitialShown", {},
                [](InterstitialDelegate& d) { d.interstitialDidShow(); });
        deliverImpression("interstitial", placement);
    } else {
        if (wasAvailable) {
            deliverAvailability(false);
        }
        // The cool-down counts from the start of the show, not from its close, so with a 2 s ad
        // the video is on offer again while the ad is still up.
        s.queue.postAfter(kRewardedCoolDownSeconds, [] { endCoolDown(); });
        deliver(&Service::rewardedDelegate, "ads.rewardedOpened", {},
                [](RewardedVideoDelegate& d) { d.rewardedVideoDidOpen(); });
        deliver(&Service::rewardedDelegate, "ads.rewardedStarted", {},
                [](RewardedVideoDelegate& d) { d.rewardedVideoDidStart(); });
        deliverImpression("rewarded_video", placement);
    }
    // Posted last, so that even with a duration of 0 the opened and impression callbacks come
    // before the countdown's end.
    s.queue.postAfter(duration, [serial, closeAfter] { endCountdown(serial, closeAfter); });
}

// Carries a touch from the main thread to the service's queue. The ad may have closed before the
// block runs, so the serial is checked there.
void clickAd(uint64_t serial)
{
    service().queue.post([serial] {
        Service& s = service();
        std::optional<ShownAd> ad;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.up && s.up->serial == serial) {
                ad = s.up;
            }
        }
        if (!ad) {
            return;
        }
        if (ad->kind == Kind::Interstitial) {
            deliver(&Service::interstitialDelegate, "ads.interstitialClicked", {},
                    [](InterstitialDelegate& d) { d.didClickInterstitial(); });
        } else {
            deliver(&Service::rewardedDelegate, "ads.rewardedClicked", {},
                    [placement = ad->placement](RewardedVideoDelegate& d) { d.didClickRewardedVideo(placement); });
        }
    });
}

// The common path of the app's calls and the script's. The settings are read here and travel with
// the posted block, so the ad behaves as they stood when it was asked for.
void show(Kind kind, const std::string& placement, bool byScript)
{
    Fields fields = {{"placement", placement}};
    if (byScript) {
        fields.emplace_back("by", "script");
    }
    record(kind == Kind::Interstitial ? "ads.showInterstitial" : "ads.showRewarded", fields);
    if (!active()) {
        return;
    }
    const double duration = adDuration();
    const double closeAfter = autoClose();
    const double rewardAfter = outcomes().rewardAfter;
    bool taken = false;
    if (kind == Kind::Interstitial) {
        Service& s = service();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The ready interstitial is taken at once, not when the block runs, so two quick calls
        // cannot both show it and hasInterstitial() turns false immediately. startShow() puts it
        // back if another ad was up.
        taken = s.interstitialReady;
        s.interstitialReady = false;
    }
    service().queue.post([=] { startShow(kind, placement, duration, closeAfter, rewardAfter, taken); });
}

// The service keeps the bare pointer and does not own it: a delegate must stay alive at least
// until it has been replaced or cleared with null. `which` selects the field to set.
template <typename Delegate>
void setDelegate(Delegate* Service::*which, Delegate* delegate, const char* role)
{
    record("ads.setDelegate", {{"role", role}});
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.*which = delegate;
}

bool isHexKey(const std::string& key)
{
    if (key.size() != 8) {
        return false;
    }
    for (char c : key) {
        // isxdigit() is undefined for negative values other than EOF, which a plain char may hold;
        // hence the cast.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- the banner view ------------------------------------------------------------------------

BannerView::BannerView(double width, double height) : View(Kind::Banner)
{
    setFrame(ui::Rect{0, 0, width, height});
    placeholderRGBA[0] = 1;
    placeholderRGBA[1] = 0.84f;
    placeholderRGBA[2] = 0.3f;
    placeholderRGBA[3] = 1;
    static const float ink[4] = {0.15f, 0.12f, 0.05f, 1};
    drawLabel(*this, "Test banner", 17, ink, true);
}

void BannerView::touchesEnded(const std::vector<ui::Touch>&)
{
    service().queue.post([] {
        deliver(&Service::bannerDelegate, "ads.bannerClicked", {}, [](BannerDelegate& d) { d.didClickBanner(); });
    });
}

// ---- calls --------------------------------------------------------------------------------

void setUserId(const std::string& userId)
{
    record("ads.setUserId", {{"id", userId.empty() ? "none" : userId}});
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.userId = userId;
}

void setRewardedVideoDelegate(RewardedVideoDelegate* delegate)
{
    setDelegate(&Service::rewardedDelegate, delegate, "rewardedVideo");
}

void setInterstitialDelegate(InterstitialDelegate* delegate)
{
    setDelegate(&Service::interstitialDelegate, delegate, "interstitial");
}

void setBannerDelegate(BannerDelegate* delegate)
{
    setDelegate(&Service::bannerDelegate, delegate, "banner");
}

void setImpressionDataDelegate(ImpressionDataDelegate* delegate)
{
    setDelegate(&Service::impressionDelegate, delegate, "impressionData");
}

bool init(const std::string& appKey, const std::vector<std::string>& adUnits)
{
    std::string units;
    for (const std::string& unit : adUnits) {
        units += (units.empty() ? "" : ",") + unit;
    }
    record("ads.init", {{"key", appKey}, {"units", units}});
    // With services off init reports success, and active() keeps later loads and shows quiet.
    if (!servicesEnabled()) {
        return true;
    }
    if (!isHexKey(appKey)) {
        log("host: ads: the app key is not 8 hexadecimal digits; init refused");
        return false;
    }
    const Outcomes settings = outcomes();
    Service& s = service();
    bool available = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.initialized = true;
        s.rewardedOffered = settings.rewarded != Rewarded::None;
        s.rewardedFailing = settings.rewarded == Rewarded::Fail;
        available = s.rewardedAvailable();
    }
    s.queue.post([available] { deliverAvailability(available); });
    return true;
}

void setConsent(bool consent)
{
    record("ads.setConsent", {{"consent", consent ? "1" : "0"}});
}

void loadInterstitial()
{
    record("ads.loadInterstitial");
    if (!active()) {
        return;
    }
    const bool fill = outcomes().interstitialFill;
    service().queue.postAfter(kInterstitialLoadSeconds, [fill] {
        if (!fill) {
            deliver(&Service::interstitialDelegate, "ads.interstitialLoadFailed", {},
                    [](InterstitialDelegate& d) { d.interstitialDidFailToLoad("no fill"); });
            return;
        }
        {
            Service& s = service();
            std::lock_guard<std::mutex> lock(s.mutex);
            // Set before the loaded callback, so a delegate may show the ad from within it.
            s.interstitialReady = true;
        }
        deliver(&Service::interstitialDelegate, "ads.interstitialLoaded", {},
                [](InterstitialDelegate& d) { d.interstitialDidLoad(); });
    });
}

bool hasInterstitial()
{
    if (!active()) {
        return false;
    }
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.interstitialReady;
}

bool isInterstitialCappedForPlacement(const std::string& placement)
{
    return active() && capped(placement);
}

void showInterstitial(const std::string& placement)
{
    show(Kind::Interstitial, placement, false);
}

bool hasRewardedVideo()
{
    if (!active()) {
        return false;
    }
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.rewardedAvailable();
}

bool isRewardedVideoCappedForPlacement(const std::string& placement)
{
    return active() && capped(placement);
}

void showRewardedVideo(const std::string& placement)
{
    show(Kind::Rewarded, placement, false);
}

// The requested size goes into the record alone; the view made spans the screen's width in whole
// points and is 90 high for idiom 1, otherwise 50. A screen 375.5 wide gives 375.
void loadBanner(const BannerSize& size)
{
    record("ads.loadBanner", {{"size", size.description},
                              {"width", std::to_string(size.width)},
                              {"height", std::to_string(size.height)},
                              {"adaptive", size.adaptive ? "1" : "0"}});
    if (!active()) {
        return;
    }
    Service& s = service();
    bool fill = outcomes().bannerFill;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A forced failure is used up by one load, even if that load would have failed anyway.
        fill = fill && !s.failNextBanner;
        s.failNextBanner = false;
    }
    BannerView* banner = nullptr;
    std::string width;
    std::string height;
    if (fill) {
        const device::Screen screen = device::mainScreen();
        banner = new BannerView(std::floor(screen.widthPt), device::idiom() == 1 ? 90 : 50);
        width = std::to_string(static_cast<int>(banner->frame().width));
        height = std::to_string(static_cast<int>(banner->frame().height));
        std::lock_guard<std::mutex> lock(s.mutex);
        s.banners.insert(banner);
    }
    s.queue.postAfter(kBannerLoadSeconds, [banner, width, height] {
        if (!banner) {
            deliver(&Service::bannerDelegate, "ads.bannerFailed", {},
                    [](BannerDelegate& d) { d.bannerDidFailToLoad("no fill"); });
            return;
        }
        deliver(&Service::bannerDelegate, "ads.bannerLoaded", {{"w", width}, {"h", height}},
                [banner](BannerDelegate& d) { d.bannerDidLoad(banner); });
        deliverImpression("banner", "");
    });
}

void destroyBanner(BannerView* banner)
{
    record("ads.destroyBanner");
    Service& s = service();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The pointer is looked up, not followed, until the set confirms it. Erasing it first
        // makes a second call with the same view log a line instead of deleting twice.
        if (!banner || s.banners.erase(banner) == 0) {
            log("host: ads: destroyBanner with a view the service did not make");
            return;
        }
    }
    delete banner;
}

// ---- script and test control --------------------------------------------------------------

namespace test {

// Takes the same path as the app's calls, marked as the script's in the record. True means that
// the kind was known, not that an ad came up.
bool show(const std::string& kind, const std::string& placement)
{
    if (kind != "interstitial" && kind != "rewarded") {
        return false;
    }
    ads::show(kind == "interstitial" ? Kind::Interstitial : Kind::Rewarded, placement, true);
    return true;
}

void pressClose()
{
    Service& s = service();
    std::optional<uint64_t> serial;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.up) {
            serial = s.up->serial;
        }
    }
    if (!serial) {
        log("host: ads: no test ad to close");
        return;
    }
    // The serial ties the press to the ad that was up when it happened; if that ad is gone by the
    // time the block runs, a newer one is not closed.
    s.queue.post([serial] { closeAd(*serial); });
}

void sendReward()
{
    // Gives an extra reward for the video that is up and leaves its state alone, so the regular
    // reward still follows its own rule.
    service().queue.post([] {
        Service& s = service();
        std::optional<std::string> placement;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.up && s.up->kind == Kind::Rewarded) {
                placement = s.up->placement;
            }
        }
        if (placement) {
            deliverReward(*placement);
        } else {
            log("host: ads: no rewarded video is up to reward");
        }
    });
}

void failNextBanner()
{
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failNextBanner = true;
}

void setRewardedAvailable(bool available)
{
    service().queue.post([available] {
        Service& s = service();
        bool now = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.rewardedOffered = available;
            now = s.rewardedAvailable();
        }
        // Reported even when nothing changed. During the cool-down `now` is false even if
        // `available` is true, and endCoolDown() reports the change later.
        deliverAvailability(now);
    });
}

const ui::View* overlay()
{
    // Read without the lock, so it belongs on the main thread; null when no overlay is up, and the
    // view goes away with removeOverlay().
    return service().overlay.get();
}

ui::Rect closeButtonFrame()
{
    return TestAdView::closeButtonFrame();
}

void reset()
{
    Service& s = service();
    // The queue stops first, because its blocks use the state and the banners that are cleared
    // below. nextSerial is not set back, so a countdown tick left over on the main thread cannot
    // match a later ad.
    s.queue.stop();
    s.overlay.reset();
    std::set<BannerView*> banners;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        banners.swap(s.banners);
        s.initialized = false;
        s.userId.clear();
        s.rewardedDelegate = nullptr;
        s.interstitialDelegate = nullptr;
        s.bannerDelegate = nullptr;
        s.impressionDelegate = nullptr;
        s.interstitialReady = false;
        s.rewardedOffered = true;
        s.rewardedCooling = false;
        s.rewardedFailing = false;
        s.up.reset();
        s.shows.clear();
        s.failNextBanner = false;
    }
    for (BannerView* banner : banners) {
        delete banner;
    }
}

} // namespace test

} // namespace host::ads
