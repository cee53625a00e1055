// The web view on the whole host stack, headless: pages from the content server on 127.0.0.1
// drawn through WebKit's snapshots into the host's compositor.

#include "ui/gl/PageServer.h"
#include "ui/gl/PlatformWidgetStack.h"

#include "host/AlertView.h"
#include "host/AppScript.h"
#include "host/WebView.h"
#include "ui/UIWebViewWrapper.h"
#include "ui/WebView.h"
#include "ui/WebViewImpl.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kite;
using kite::experimental::ui::WebView;
using kite_test::colourAt;
using kite_test::runUntil;

namespace {

constexpr kite_test::Colour kBlue{32, 96, 192};
constexpr kite_test::Colour kGreen{40, 180, 60};
constexpr kite_test::Colour kGrey{90, 90, 90};

class WebViewGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new ScratchDir;
        s_server = new PageServer(s_scratch->str());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_scratch;
    }
    void SetUp() override
    {
        setenv("HOST_NET_TIMEOUT", "5", 1);
        s_server->reset();
        scene = kite_test::freshWidgetScene();
    }
    void TearDown() override
    {
        while (host::ui::visibleAlert()) {
            host::ui::dismissVisibleAlert();
        }
        host::test::advance(0.05);
    }

    // A web view over the design rectangle from (x0, y0) to (x1, y1), its callbacks recorded.
    WebView* addWebView(float x0, float y0, float x1, float y1)
    {
        WebView* view = WebView::create();
        view->setAnchorPoint(Vec2(0, 0));
        view->setPosition(Vec2(x0, y0));
        view->setContentSize(Size(x1 - x0, y1 - y0));
        view->setOnShouldStartLoading([this](WebView*, const std::string& url) {
            heard.push_back("start " + url);
            return refuse.empty() || url.find(refuse) == std::string::npos;
        });
        view->setOnDidFinishLoading([this](WebView*, const std::string& url) { heard.push_back("finish " + url); });
        view->setOnDidFailLoading([this](WebView*, const std::string& url) { heard.push_back("fail " + url); });
        scene->addChild(view);
        return view;
    }
    host::ui::WebView* native(WebView* view) { return view->getImpl()->wrapper()->wkWebView(); }
    bool heardLine(const std::string& line) const
    {
        return std::find(heard.begin(), heard.end(), line) != heard.end();
    }
    bool settled(WebView* view) { return !native(view)->isLoading() && native(view)->imageIsCurrent(); }
    void loadAndWait(WebView* view, const std::string& url)
    {
        view->loadURL(url);
        ASSERT_TRUE(runUntil([&] { return heardLine("finish " + url) || heardLine("fail " + url); }, record));
        ASSERT_TRUE(runUntil([&] { return settled(view); }, record));
    }
    // Scripted tap at a design point, in drawable pixels.
    void tapAt(double x, double y)
    {
        std::ostringstream script;
        script << "at " << host::secondsSinceLaunch() + 0.02 << " tap " << x * kite_test::kUnit << " "
               << (1280 - y) * kite_test::kUnit << "\n";
        ASSERT_TRUE(host::test::runScriptText(script.str()));
        host::test::advance(0.1);
    }

    static inline ScratchDir* s_scratch = nullptr;
    static inline PageServer* s_server = nullptr;
    RecordFile record;
    Scene* scene = nullptr;
    std::vector<std::string> heard;
    std::string refuse;
};

TEST_F(WebViewGLTest, ALoadAsksThenFinishesOnceAndThePageShowsAtTheNodesRectangle)
{
    WebView* view = addWebView(20, 100, 620, 1100);
    const std::string url = s_server->page("blue.html");
    loadAndWait(view, url);
    EXPECT_EQ(heard, (std::vector<std::string>{"start " + url, "finish " + url}));

    // 1080 x 2160 pixels at scale 3 with the design area stretched: the frame in points.
    const host::ui::Rect frame = native(view)->frame();
    EXPECT_DOUBLE_EQ(frame.x, 11.25);
    EXPECT_DOUBLE_EQ(frame.y, 101.25);
    EXPECT_DOUBLE_EQ(frame.width, 337.5);
    EXPECT_DOUBLE_EQ(frame.height, 562.5);
    record.clear();
    view->getImpl()->draw(nullptr, Mat4(), Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_TRUE(record.events("web.frame").empty()) << "an unchanged frame is not set again";

    kite_test::screenshot();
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
    host::test::advance(0.5);
    EXPECT_EQ(heard, std::vector<std::string>{"start " + s_server->page("green.html")});
    for (const std::string& path : s_server->requests()) {
        EXPECT_EQ(path.find("green"), std::string::npos) << path;
    }
}

} // namespace
