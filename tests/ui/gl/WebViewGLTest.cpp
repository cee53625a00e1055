// The web view on the whole host stack, headless: pages from the content server on 127.0.0.1
// drawn through WebKit's snapshots into the host's compositor.

#include "ui/gl/PageServer.h"
#include "ui/gl/PlatformWidgetStack.h"

#include "host/display/AlertView.h"
#include "host/main/AppScript.h"
#include "host/media/WebView.h"
#include "ui/UIWebViewWrapper.h"
#include "ui/WebView.h"
#include "ui/WebViewImpl.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "host/storage/Bundle.h"
#include "scene/SheetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace kite;
using kite::experimental::ui::WebView;
using kite_test::colourAt;
using kite_test::runUntil;

namespace {

// kBlue and kGreen are compared with drawn pixels, so they have to match the colours the pages
// paint: the bundle test below writes the same numbers into its HTML background and its picture.
// kGrey is what the screen shows where no web view covers it.
constexpr kite_test::Colour kBlue{32, 96, 192};
constexpr kite_test::Colour kGreen{40, 180, 60};
constexpr kite_test::Colour kGrey{90, 90, 90};

// Each test gets a new fixture, so the recorded callbacks start empty, while the page server and
// its scratch folder serve the whole suite. A test places a view with addWebView, loads a page,
// and runs the host's clock through runUntil until the expected callback line turns up in heard.
// Only then does it look at pixels or tap, because loading, layout and snapshots finish on the web
// process's own time.
class WebViewGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new ScratchDir;
        s_server = new PageServer(s_scratch->str());
    }
    static void TearDownTestSuite()
    {
        // The server was built on the scratch folder's path, so it goes first.
        delete s_server;
        delete s_scratch;
    }
    void SetUp() override
    {
        // Set again for every test, overwriting, because the failure cases below lower it to 1.
        setenv("HOST_NET_TIMEOUT", "30", 1); // a bound: the first load also starts the web process
        s_server->reset();
        scene = kite_test::freshWidgetScene();
    }
    void TearDown() override
    {
        // A loop, since an alert waiting in the queue can come up once the visible one is
        // dismissed.
        while (host::ui::visibleAlert()) {
            host::ui::dismissVisibleAlert();
        }
        host::test::advance(0.05);
    }

    // A web view over the design rectangle from (x0, y0) to (x1, y1), its callbacks recorded.
    WebView* addWebView(float x0, float y0, float x1, float y1)
    {
        WebView* view = WebView::create();
        // With the anchor at the corner, the position is the rectangle's lower left; design y
        // grows upwards.
        view->setAnchorPoint(Vec2(0, 0));
        view->setPosition(Vec2(x0, y0));
        view->setContentSize(Size(x1 - x0, y1 - y0));
        view->setOnShouldStartLoading([this](WebView*, const std::string& url) {
            heard.push_back("start " + url);
            // An empty refuse has to be tested first: find("") matches at 0 in any URL and would
            // refuse them all. Otherwise a URL that contains the text is refused, after its
            // "start" line has been recorded.
            return refuse.empty() || url.find(refuse) == std::string::npos;
        });
        view->setOnDidFinishLoading([this](WebView*, const std::string& url) { heard.push_back("finish " + url); });
        view->setOnDidFailLoading([this](WebView*, const std::string& url) { heard.push_back("fail " + url); });
        scene->addChild(view);
        return view;
    }
    // The host's view behind the node. It can be null, as it is after loadData alone, so the tests
    // start a loadURL or loadHTMLString before they use what this returns.
    host::ui::WebView* native(WebView* view) { return view->getImpl()->wrapper()->wkWebView(); }
    bool heardLine(const std::string& line) const
    {
        return std::find(heard.begin(), heard.end(), line) != heard.end();
    }
    // The end of loading is not enough for a screenshot: the compositor draws a snapshot of the
    // page, which also has to have caught up.
    bool settled(WebView* view) { return !native(view)->isLoading() && native(view)->imageIsCurrent(); }
    // Returns on either outcome, so a test that needs success checks for the "finish" line itself.
    // It looks through all of heard: before loading the same URL a second time, clear heard, or
    // the old line ends the wait at once. The ASSERT macros return without a value, which is why
    // this helper and waitLaidOut are void.
    void loadAndWait(WebView* view, const std::string& url)
    {
        view->loadURL(url);
        ASSERT_TRUE(runUntil([&] { return heardLine("finish " + url) || heardLine("fail " + url); }, record));
        ASSERT_TRUE(runUntil([&] { return settled(view); }, record));
        waitLaidOut(view);
    }
    // The web process lays the placed page out on its own time; a tap before that misses the link.
    // Asks the page until the document is complete and its viewport is the view's frame (to the
    // whole CSS pixel the engine rounds it to).
    void waitLaidOut(WebView* view)
    {
        const host::ui::Rect frame = native(view)->frame();
        // Shared with the script callback, which may still arrive after a timed-out wait has left
        // this function; locals captured by reference would be gone by then.
        auto answer = std::make_shared<std::string>();
        auto asking = std::make_shared<bool>(false);
        const auto laidOut = [&] {
            double width = 0;
            double height = 0;
            // Both numbers are read only if the text starts with "complete", so "loading 180x214"
            // and an empty answer count as not ready. For a view of 320 x 380 design units the
            // frame is 180 x 213.75 points, and a viewport of 180x213 or 180x214 passes.
            return std::sscanf(answer->c_str(), "complete %lfx%lf", &width, &height) == 2
                   && std::abs(width - frame.width) < 1 && std::abs(height - frame.height) < 1;
        };
        ASSERT_TRUE(runUntil(
            [&] {
                // Judges the answer to an earlier question, since the script's result comes back
                // while the clock runs between two polls.
                if (laidOut() && settled(view)) {
                    return true;
                }
                // One question at a time: the next is sent only after the callback has cleared the
                // flag, however often runUntil polls.
                if (!*asking) {
                    *asking = true;
                    native(view)->evaluateJavaScript("document.readyState + ' ' + innerWidth + 'x' + innerHeight",
                                                     [answer, asking](bool ok, const std::string& result) {
                                                         *answer = ok ? result : "";
                                                         *asking = false;
                                                     });
                }
                return false;
            },
            record))
            << "the page's state and viewport: " << *answer << ", the frame " << frame.width << "x" << frame.height;
    }
    // The qualification matters: the bare name would find this method and call itself for ever.
    void tapAt(double x, double y) { kite_test::tapAt(x, y); }

    static inline ScratchDir* s_scratch = nullptr;
    static inline PageServer* s_server = nullptr;
    RecordFile record;
    Scene* scene = nullptr;
    // The callbacks in order of arrival, each "start ", "finish " or "fail " followed by the URL.
    // heardLine compares whole lines.
    std::vector<std::string> heard;
    // Text that makes the should-start callback say no to any URL containing it; empty lets every
    // navigation through.
    std::string refuse;
};

TEST_F(WebViewGLTest, ALoadAsksThenFinishesOnceAndThePageShowsAtTheNodesRectangle)
{
    WebView* view = addWebView(20, 100, 620, 1100);
    const std::string url = s_server->page("blue.html");
    loadAndWait(view, url);
    // Comparing the whole list also catches a second "finish" or a stray "fail".
    EXPECT_EQ(heard, (std::vector<std::string>{"start " + url, "finish " + url}));

    // 1080 x 2160 pixels at scale 3 with the design area stretched: the frame in points.
    const host::ui::Rect frame = native(view)->frame();
    // 360 x 720 points over 640 x 1280 units is 0.5625 points a unit, and the frame's y counts
    // down from the top: x is 20 * 0.5625 = 11.25, y is (1280 - 1100) * 0.5625 = 101.25, the width
    // 600 * 0.5625 and the height 1000 * 0.5625.
    EXPECT_DOUBLE_EQ(frame.x, 11.25);
    EXPECT_DOUBLE_EQ(frame.y, 101.25);
    EXPECT_DOUBLE_EQ(frame.width, 337.5);
    EXPECT_DOUBLE_EQ(frame.height, 562.5);
    record.clear();
    // The transform is flagged dirty on purpose: the node has to work out its rectangle again,
    // find it the same and leave the host's view alone.
    view->getImpl()->draw(nullptr, Mat4(), Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_TRUE(record.events("web.frame").empty()) << "an unchanged frame is not set again";

    kite_test::screenshot();
    // Two points inside the view, the second 10 units in from its lower left corner, then one
    // point each beyond the left, top and bottom edges.
    EXPECT_TRUE(colourAt(320, 600, kBlue));
    EXPECT_TRUE(colourAt(30, 110, kBlue));
    EXPECT_TRUE(colourAt(10, 600, kGrey));
    EXPECT_TRUE(colourAt(320, 1150, kGrey));
    EXPECT_TRUE(colourAt(320, 90, kGrey));
}

TEST_F(WebViewGLTest, ARefusedNavigationIsNeverRequestedAndNothingFinishes)
{
    WebView* view = addWebView(100, 100, 300, 300);
    refuse = "green.html";
    view->loadURL(s_server->page("green.html"));
    // Nothing is expected to happen, so there is no condition to wait for; the clock runs on for a
    // fixed time in which a request or a "finish" would show.
    host::test::advance(0.5);
    EXPECT_EQ(heard, std::vector<std::string>{"start " + s_server->page("green.html")});
    for (const std::string& path : s_server->requests()) {
        EXPECT_EQ(path.find("green"), std::string::npos) << path;
    }
}

TEST_F(WebViewGLTest, TheScriptInterfaceSchemeTakesLinksAndScriptedNavigationsWithoutARequest)
{
    WebView* view = addWebView(0, 900, 320, 1280);
    std::vector<std::string> js;
    view->setJavascriptInterfaceScheme("kitejs");
    view->setOnJSCallback([&](WebView*, const std::string& url) { js.push_back(url); });
    loadAndWait(view, s_server->page("links.html"));
    // Drops the lines of the first load, so that the list must stay empty through both callback
    // navigations.
    heard.clear();

    // The view's top edge is the screen's top, so 40 units down is 22.5 points, inside the link's
    // 50.
    tapAt(100, 1280 - 40); // the first link, 50 CSS pixels (points) high at the top
    ASSERT_TRUE(runUntil([&] { return js.size() == 1; }, record));
    EXPECT_EQ(js[0], "kitejs://action?x=1");
    view->evaluateJS("var v = 6 * 7; location.href = 'kitejs://computed?v=' + v;");
    ASSERT_TRUE(runUntil([&] { return js.size() == 2; }, record));
    EXPECT_EQ(js[1], "kitejs://computed?v=42");
    // Time for a wrongly started load to leave a trace before the absence checks.
    host::test::advance(0.2);
    EXPECT_TRUE(heard.empty()) << "no navigation asks or loads";
    EXPECT_EQ(native(view)->url(), s_server->page("links.html"));
    for (const std::string& path : s_server->requests()) {
        EXPECT_EQ(path.find("action"), std::string::npos) << path;
    }

    // Without a scheme the same link is an ordinary navigation, refused here.
    view->setJavascriptInterfaceScheme("");
    // Refusing keeps the page where it is, while the "start" line still proves that the navigation
    // was asked about. The count of js then shows that the callback was left out of it.
    refuse = "kitejs";
    tapAt(100, 1280 - 40);
    ASSERT_TRUE(runUntil([&] { return heardLine("start kitejs://action?x=1"); }, record));
    EXPECT_EQ(js.size(), 2u);
}

TEST_F(WebViewGLTest, WithTheSchemeHttpABundledPagesHttpLinkGoesToTheCallbackAndHttpsLoads)
{
    WebView* view = addWebView(0, 900, 320, 1280);
    std::vector<std::string> js;
    view->setJavascriptInterfaceScheme("http");
    view->setOnJSCallback([&](WebView*, const std::string& url) { js.push_back(url); });
    // The http link never loads (the callback takes it); the https one loads from the server, or
    // fails where the server speaks only http.
    const std::string https = "https://127.0.0.1:" + std::to_string(s_server->port()) + "/green.html";
    const std::string http = "http://127.0.0.1:" + std::to_string(s_server->port()) + "/green.html";
    view->loadHTMLString("<body style='margin:0'><a href='" + http + "' style='display:block;height:50px'>a</a>"
                         "<a href='" + https + "' style='display:block;height:50px'>b</a></body>", "");
    // The test does not name the URL an HTML string loads under, so it waits for any line and a
    // settled view instead of using loadAndWait.
    ASSERT_TRUE(runUntil([&] { return !heard.empty() && settled(view); }, record));
    waitLaidOut(view);
    heard.clear();
    tapAt(100, 1280 - 40);
    ASSERT_TRUE(runUntil([&] { return js.size() == 1; }, record));
    EXPECT_EQ(js[0], http);
    EXPECT_TRUE(heard.empty());
    // 75 points is the middle of the second link; times 640 / 360 that is about 133 design units
    // down.
    tapAt(100, 1280 - 75 * 640.0 / 360); // the second link: 50 to 100 points from the top
    ASSERT_TRUE(runUntil([&] { return heardLine("finish " + https) || heardLine("fail " + https); }, record));
    // The list was still empty after the first tap, so its first line must belong to the https
    // link.
    EXPECT_EQ(heard.front(), "start " + https);
    EXPECT_TRUE(heardLine("finish " + https));
}

TEST_F(WebViewGLTest, AScriptsResultComesBackAsTextThroughTheHost)
{
    WebView* view = addWebView(100, 100, 300, 300);
    loadAndWait(view, s_server->page("green.html"));
    std::string title;
    native(view)->evaluateJavaScript("document.title", [&](bool ok, const std::string& result) {
        // A script error also fills the title, which ends the wait at once and puts the error into
        // the failed comparison.
        title = ok ? result : "error: " + result;
    });
    ASSERT_TRUE(runUntil([&] { return !title.empty(); }, record));
    EXPECT_EQ(title, "Green");
}

TEST_F(WebViewGLTest, FailuresReportFailedLoadingWithTheURLAndNeverFinish)
{
    WebView* view = addWebView(100, 100, 300, 300);
    struct Case {
        const char* name;
        // Starts the load and returns its URL, for which the loop then expects a "fail" line.
        // Where a query is added, it keeps the URL apart from the plain page's.
        std::function<std::string()> start; // the URL that must fail
    };
    const Case cases[] = {
        {"a 404 page", [&] {
             // The server does answer here, so the status alone has to turn the load into a
             // failure.
             s_server->control("pages=1&fail=404");
             const std::string url = s_server->page("blue.html?missing");
             view->loadURL(url);
             return url;
         }},
        {"a closed ephemeral port", [&] {
             // Bound and let go again: nothing listens there.
             const std::string url = "http://127.0.0.1:" + std::to_string(s_server->port() + 1) + "/";
             view->loadURL(url);
             return url;
         }},
        {"a stall past the time-out", [&] {
             // The time-out of 1 is shorter than the stall of 3, so the load is given up before
             // the page arrives. The loop sets 30 again before the next case.
             setenv("HOST_NET_TIMEOUT", "1", 1);
             s_server->control("pages=1&stall=3");
             const std::string url = s_server->page("green.html?stalled");
             view->loadURL(url);
             return url;
         }},
        {"the web process ending mid-load", [&] {
             // The stall holds the page back, so the process is ended while the load is still
             // under way.
             s_server->control("pages=1&stall=3");
             const std::string url = s_server->page("blue.html?ended");
             view->loadURL(url);
             native(view)->terminateWebProcess();
             return url;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        s_server->reset();
        setenv("HOST_NET_TIMEOUT", "30", 1);
        const std::string url = c.start();
        ASSERT_TRUE(runUntil([&] { return heardLine("fail " + url); }, record));
        // Gives a late "finish" the chance to appear after the failure.
        host::test::advance(0.3);
        for (const std::string& line : heard) {
            // rfind with position 0 tests the start of the line only: npos means that it does not
            // begin with "finish".
            EXPECT_EQ(line.rfind("finish", 0), std::string::npos) << line;
        }
        // Also clears the last case's stall before the load after the loop.
        s_server->reset();
    }
    // After the process ended, the next load starts a new one and finishes.
    heard.clear();
    loadAndWait(view, s_server->page("green.html"));
    EXPECT_TRUE(heardLine("finish " + s_server->page("green.html")));
}

TEST_F(WebViewGLTest, APagesAlertShowsAHostAlertAndItsTapLetsTheScriptGoOn)
{
    WebView* view = addWebView(100, 100, 300, 300);
    view->loadURL(s_server->page("alert.html"));
    ASSERT_TRUE(runUntil([] { return host::ui::visibleAlert() != nullptr; }, record));
    const host::ui::AlertView* alert = host::ui::visibleAlert();
    EXPECT_EQ(alert->title, "Hello from the page");
    EXPECT_FALSE(alert->hasMessage);
    EXPECT_EQ(alert->buttons(), std::vector<std::string>{"Ok"});
    // The tap is scheduled just ahead of the present time on the host's clock, and takes effect
    // while the next runUntil advances it.
    ASSERT_TRUE(host::test::runScriptText("at " + std::to_string(host::secondsSinceLaunch() + 0.01) + " alert tap 0\n"));
    std::string title;
    // The page's script stands still in alert(), so the load can finish only once the tap has
    // closed it.
    ASSERT_TRUE(runUntil([&] { return heardLine("finish " + s_server->page("alert.html")); }, record));
    native(view)->evaluateJavaScript("document.title", [&](bool, const std::string& result) { title = result; });
    ASSERT_TRUE(runUntil([&] { return !title.empty(); }, record));
    EXPECT_EQ(title, "After");
}

TEST_F(WebViewGLTest, AnAlertIsCompletedWhenItsWebViewGoesWhileItIsUpOrQueued)
{
    // Another alert is up first, so the page's waits in the queue.
    host::ui::AlertView first;
    first.title = "first";
    host::ui::showAlert(first);
    WebView* view = addWebView(100, 100, 300, 300);
    view->loadURL(s_server->page("alert.html"));
    // The count covers waiting alerts only: "first" is on the screen and is not included.
    ASSERT_TRUE(runUntil([] { return host::ui::pendingAlertCount() == 1; }, record));
    // The scene holds the last reference by now, so leaving it destroys the view while its alert
    // still waits.
    view->removeFromParent();
    host::test::advance(0.1);
    EXPECT_EQ(host::ui::pendingAlertCount(), 0u) << "the queued alert is withdrawn";
    EXPECT_EQ(host::ui::visibleAlert()->title, "first");
}

TEST_F(WebViewGLTest, TheWebViewShowsOnlyWhileVisibleInARunningScene)
{
    WebView* view = WebView::create();
    // create() returns an autoreleased object, which would go at the end of a frame without a
    // parent. The reference also carries the view through its removal and second addChild below,
    // after which it is given back.
    view->retain(); // not in the scene yet
    view->setAnchorPoint(Vec2(0, 0));
    view->setContentSize(Size(200, 200));
    view->setPosition(Vec2(100, 100));
    view->loadURL(s_server->page("blue.html"));
    view->setVisible(true);
    ASSERT_TRUE(runUntil([&] { return !native(view)->isLoading(); }, record));
    EXPECT_TRUE(native(view)->hidden == false || native(view)->frame().width == 0) << "nothing shown yet";
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(200, 200, kGrey)) << "not running: not shown";

    scene->addChild(view);
    host::test::advance(1.0 / 30); // a frame places it
    ASSERT_TRUE(runUntil([&] { return settled(view); }, record));
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(200, 200, kBlue));

    view->removeFromParent();
    EXPECT_TRUE(native(view)->hidden) << "hidden on exit";
    scene->addChild(view);
    view->release();
    EXPECT_FALSE(native(view)->hidden) << "shown again on entering while visible";
    view->setVisible(false);
    EXPECT_TRUE(native(view)->hidden);
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(200, 200, kGrey));
}

TEST_F(WebViewGLTest, ATapOverThePageFollowsItsLinkAndNeverReachesTheGLSide)
{
    int glTouches = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++glTouches;
        // Claims the touch, so each tap that gets through to the GL side counts once.
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 30);
    WebView* view = addWebView(0, 900, 320, 1280);
    loadAndWait(view, s_server->page("links.html"));
    heard.clear();
    tapAt(160, 1280 - 300); // the big link
    ASSERT_TRUE(runUntil([&] { return heardLine("finish " + s_server->page("green.html")); }, record));
    // The page followed its link, so the tap did arrive, yet the listener of the GL side heard
    // nothing.
    EXPECT_EQ(glTouches, 0);
    view->setVisible(false);
    tapAt(160, 1280 - 300);
    EXPECT_EQ(glTouches, 1) << "over a hidden web view the GL side gets the touch";
    // The listener refers to the local counter and the dispatcher keeps it beyond this scope, so
    // it has to be removed before the test returns.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
}

TEST_F(WebViewGLTest, HistoryARelativeImageUnderTheBundleAndLoadDataBeforeAnyView)
{
    WebView* empty = WebView::create(); // autoreleased: it goes with this frame
    empty->loadData("<p>x</p>", "text/html", "utf-8", "");
    EXPECT_EQ(empty->getImpl()->wrapper()->wkWebView(), nullptr) << "loadData sets nothing up";
    EXPECT_FALSE(empty->canGoBack());

    WebView* view = addWebView(0, 900, 320, 1280);
    loadAndWait(view, s_server->page("blue.html"));
    loadAndWait(view, s_server->page("green.html"));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    // Both pages have finished once already; without this the waits for goBack and goForward would
    // be met by the old lines.
    heard.clear();
    view->goBack();
    ASSERT_TRUE(runUntil([&] { return heardLine("finish " + s_server->page("blue.html")) && settled(view); }, record));
    EXPECT_TRUE(view->canGoForward());
    view->goForward();
    ASSERT_TRUE(runUntil([&] { return heardLine("finish " + s_server->page("green.html")) && settled(view); }, record));

    // An HTML string whose base is a folder of the bundle shows the folder's image.
    ScratchDir bundle;
    std::filesystem::create_directories(bundle.path() / "pages");
    ASSERT_TRUE(kite_test::writePng((bundle.path() / "pages" / "green.png").string(),
                                    kite_test::Picture(8, 8, kite_test::Rgba{40, 180, 60, 255})));
    host::setBundleDirectory(bundle.str());
    heard.clear();
    // The blue background would show if the image did not load, so green at the sampled point can
    // come only from the file in the bundle.
    view->loadHTMLString("<body style='margin:0;background:rgb(32,96,192)'>"
                         "<img src='green.png' style='width:100%;height:100%'></body>",
                         "pages/");
    // The last line has to be a "finish", whatever URL the string is loaded under.
    ASSERT_TRUE(runUntil([&] { return !heard.empty() && heard.back().rfind("finish", 0) == 0 && settled(view); },
                         record));
    kite_test::screenshot();
    // The setting belongs to the whole process and the folder goes with this scope, so it is put
    // back before the check.
    host::setBundleDirectory("");
    EXPECT_TRUE(colourAt(160, 1100, kGreen));
}

TEST_F(WebViewGLTest, TheEngineStillDrawsAfterAWebViewHasLoaded)
{
    WebView* view = addWebView(100, 100, 200, 200);
    loadAndWait(view, s_server->page("green.html"));
    kite_test::screenshot();
    // The point lies far outside the small web view, so its colour comes from the engine's own
    // drawing.
    EXPECT_TRUE(colourAt(500, 1000, kGrey)) << "the GL content is drawn";
}

} // namespace
