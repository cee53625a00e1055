/*
 * Wraps a platform web view that is made on demand: many calls go through setupWebView first,
 * while the history, reload and stop calls do nothing until the view exists. Navigations come back
 * through the handlers set there: a URL of the script scheme goes to onJsCallback, others are put
 * to shouldStartLoading, and finish and failure are passed on to the owner's callbacks. A page's
 * alert holds the page until its done callback runs, so alert ids are kept and the alerts are
 * dismissed on destruction.
 */
#include "ui/UIWebViewWrapper.h"

#include "host/display/AlertView.h"
#include "host/display/Window.h"
#include "host/media/WebView.h"
#include "host/storage/Bundle.h"
#include "platform/GLView.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace {

// Returns the text before the first colon in lower case, or an empty string when there is no
// colon, nothing before it, or a character a scheme cannot hold. "My.App:go" gives "my.app", while
// "/a:b" gives nothing because of the slash.
std::string schemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return "";
    }
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return "";
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

std::string fileURL(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

bool isJavascriptInterfaceURL(const std::string& url, const std::string& scheme)
{
    const std::string urlScheme = schemeOf(url);
    // The sizes are compared first because std::equal reads as many characters of scheme as
    // urlScheme has. urlScheme is already lower case, so only the other side is lowered.
    return !scheme.empty() && urlScheme.size() == scheme.size()
           && std::equal(urlScheme.begin(), urlScheme.end(), scheme.begin(), [](char a, char b) {
                  return a == std::tolower(static_cast<unsigned char>(b));
              });
}

std::string bundleBaseURL(const std::string& base)
{
    // Only the directory is escaped; base is appended as given, so it must already be in URL form.
    // The slash makes relative links resolve inside the directory.
    return fileURL(host::bundleDirectory() + "/") + base;
}

UIWebViewWrapper* UIWebViewWrapper::newWebViewWrapper()
{
    return new (std::nothrow) UIWebViewWrapper();
}

UIWebViewWrapper::~UIWebViewWrapper()
{
    // A page's alert that is still up or queued goes, and its page is let go on.
    const std::vector<int> alerts = _alerts;
    // Walks the copy because an alert's completion erases its id from _alerts, which would
    // invalidate a loop over the member.
    for (int id : alerts) {
        host::ui::dismissAlert(id);
    }
    if (_wkWebView) {
        // These handlers capture this, so they are cleared before the view is taken down and
        // cannot call into a wrapper that is being destroyed.
        _wkWebView->decideNavigation = nullptr;
        _wkWebView->didFinish = nullptr;
        _wkWebView->didFailProvisional = nullptr;
        _wkWebView->showScriptAlert = nullptr;
        _wkWebView->removeFromSuperview();
    }
    _wkWebView.reset();
}

// The view and its handlers are made once, but attaching is tried on each call while there is no
// superview, so a view made before the GL surface exists is attached by a later call.
void UIWebViewWrapper::setupWebView()
{
    if (!_wkWebView) {
        _wkWebView = std::make_unique<host::ui::WebView>();
        _wkWebView->decideNavigation = [this](const std::string& url) {
            // Tested before shouldStartLoading, so the owner's filter never sees script URLs; they
            // end as Script even when no onJsCallback is set.
            if (isJavascriptInterfaceURL(url, _jsScheme)) {
                if (onJsCallback) {
                    onJsCallback(url);
                }
                return host::ui::WebView::Navigation::Script;
            }
            if (shouldStartLoading && !url.empty()) {
                return shouldStartLoading(url) ? host::ui::WebView::Navigation::Allow
                                               : host::ui::WebView::Navigation::Cancel;
            }
            return host::ui::WebView::Navigation::Allow;
        };
        _wkWebView->didFinish = [this](const std::string& url) {
            if (didFinishLoading) {
                didFinishLoading(url);
            }
        };
        _wkWebView->didFailProvisional = [this](const std::string& url) {
            if (didFailLoading && !url.empty()) {
                didFailLoading(url);
            }
        };
        _wkWebView->showScriptAlert = [this](const std::string& message, std::function<void()> done) {
            showAlert(message, std::move(done));
        };
    }
    if (!_wkWebView->superview()) {
        const kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
        if (KTEAGLView* surface = view ? view->getEAGLView() : nullptr) {
            surface->addSubview(_wkWebView.get());
        }
    }
}

void UIWebViewWrapper::showAlert(const std::string& message, std::function<void()> done)
{
    if (!host::ui::Window::keyWindow()) {
        done(); // nothing to present on: the page must not stay blocked
        return;
    }
    host::ui::AlertView alert;
    alert.title = message;
    alert.hasMessage = false;
    alert.cancelButtonTitle = "Ok";
    // The id is known only after showAlert returns, yet the completion needs it to erase its
    // entry, so both share one integer that is filled in afterwards.
    auto id = std::make_shared<int>(0);
    alert.completion = [this, id, done](int) {
        _alerts.erase(std::remove(_alerts.begin(), _alerts.end(), *id), _alerts.end());
        done();
    };
    *id = host::ui::showAlert(alert);
    _alerts.push_back(*id);
}

void UIWebViewWrapper::setVisible(bool visible)
{
    setupWebView();
    _wkWebView->setHidden(!visible);
}

void UIWebViewWrapper::setFrameWithX(float x, float y, float width, float height)
{
    setupWebView();
    const host::ui::Rect frame{x, y, width, height};
    if (_wkWebView->frame() != frame) {
        _wkWebView->setFrame(frame);
    }
}

void UIWebViewWrapper::setOpacityWebView(float opacity)
{
    setupWebView();
    _wkWebView->setAlpha(opacity);
    // setBackgroundTransparent clears this same flag, so the later of the two calls decides it.
    _wkWebView->opaque = true;
}

float UIWebViewWrapper::getOpacityWebView() const
{
    return _wkWebView ? static_cast<float>(_wkWebView->alpha) : 1.0f;
}

void UIWebViewWrapper::setBackgroundTransparent()
{
    setupWebView();
    _wkWebView->opaque = false;
    _wkWebView->setTransparentBackground(true);
}

void UIWebViewWrapper::setBounces(bool bounces)
{
    if (_wkWebView) {
        _wkWebView->setBounces(bounces);
    }
}

void UIWebViewWrapper::setJavascriptInterfaceScheme(const std::string& scheme)
{
    // Read at each navigation, so a change also applies to a view that already exists.
    _jsScheme = scheme;
}

void UIWebViewWrapper::loadData(const std::string& data, const std::string& mimeType,
                                const std::string& textEncodingName, const std::string& baseURL)
{
    if (_wkWebView) {
        // The bytes are copied by length, so zero bytes inside the data are kept.
        _wkWebView->loadData(std::vector<uint8_t>(data.begin(), data.end()), mimeType, textEncodingName,
                             bundleBaseURL(baseURL));
    }
}

void UIWebViewWrapper::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    setupWebView();
    _wkWebView->loadHTMLString(html, bundleBaseURL(baseURL));
}

void UIWebViewWrapper::loadUrl(const std::string& urlString, bool cleanCachedData)
{
    setupWebView();
    _wkWebView->loadRequest(urlString, cleanCachedData);
}

void UIWebViewWrapper::loadFile(const std::string& filePath)
{
    setupWebView();
    // The path is turned into an escaped URL here, whereas loadUrl passes its string on as given.
    _wkWebView->loadRequest(fileURL(filePath));
}

void UIWebViewWrapper::stopLoading()
{
    if (_wkWebView) {
        _wkWebView->stopLoading();
    }
}

void UIWebViewWrapper::reload()
{
    if (_wkWebView) {
        _wkWebView->reload();
    }
}

void UIWebViewWrapper::evaluateJS(const std::string& js)
{
    setupWebView();
    _wkWebView->evaluateJavaScript(js);
}

void UIWebViewWrapper::goBack()
{
    if (_wkWebView) {
        _wkWebView->goBack();
    }
}

void UIWebViewWrapper::goForward()
{
    if (_wkWebView) {
        _wkWebView->goForward();
    }
}

bool UIWebViewWrapper::canGoBack() const
{
    return _wkWebView && _wkWebView->canGoBack();
}

bool UIWebViewWrapper::canGoForward() const
{
    return _wkWebView && _wkWebView->canGoForward();
}

void UIWebViewWrapper::setScalesPageToFit(bool)
{
    // Accepted; it has no effect.
}
