#pragma once

#include "scene/nodes/LayerColor.h"

#include <string>

namespace kite {
class Ref;
class Scene;
namespace experimental::ui {
class WebView;
}
namespace ui {
class ImageView;
}
} // namespace kite

// The terms and advertising-consent screen: a page of the maker's service in a web view
// between a title, an explanation and two buttons. Accepting the terms builds the advertising
// page in place; either answer there goes to the ad service and the screen gives way to the
// home screen, replacing only the top of the scene stack.
class PrivacyScene : public kite::LayerColor {
public:
    // Non-zero opens on the advertising page instead of the terms; null when init fails.
    static kite::Scene* createScene(int startWithAdConsent);

    bool init() override;
    void showTermsAndConditions();
    void showAdConsent();
    void onButtonClicked(kite::Ref* sender);
    void finish();

    bool startsWithAdConsent() const { return _startWithAdConsent; }
    bool showsAdConsent() const { return _showsAdConsent; }
    // The current page's web view and buttons; null when not built.
    kite::experimental::ui::WebView* webView() const { return _webView; }
    kite::ui::ImageView* button(const std::string& name) const;

private:
    struct Page;
    void buildPage(const Page& page);

    bool _startWithAdConsent = false;
    bool _showsAdConsent = false;
    kite::experimental::ui::WebView* _webView = nullptr;
};
