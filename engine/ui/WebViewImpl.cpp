/*
 * Connects one web view node to one platform wrapper. Calls go down from the node to the wrapper
 * unchanged, and page events come back up through four lambdas that look up the node's callbacks.
 * Drawing paints nothing here: it only moves the platform view when the node's transform has
 * changed.
 */
#include "ui/WebViewImpl.h"

#include "scene/nodes/Node.h"
#include "ui/PlatformViewFrame.h"
#include "ui/UIWebViewWrapper.h"
#include "ui/WebView.h"

namespace kite::experimental::ui {

// Creates the wrapper, which this object owns, and keeps the view as a plain back pointer; the
// view owns this object and so outlives it. The lambdas capture this, so they are usable only as
// long as this object exists.
WebViewImpl::WebViewImpl(WebView* webView)
    : _uiWebViewWrapper(UIWebViewWrapper::newWebViewWrapper()), _webView(webView)
{
    _uiWebViewWrapper->shouldStartLoading = [this](const std::string& url) {
        // The callback is looked up when the event arrives, so one set or replaced later takes
        // effect without registering again. With none set the answer is true and the page loads.
        return _webView->onShouldStartLoading ? _webView->onShouldStartLoading(_webView, url) : true;
    };
    _uiWebViewWrapper->didFinishLoading = [this](const std::string& url) {
        // An empty function object would throw when called, hence the test here and in the two
        // handlers below.
        if (_webView->onDidFinishLoading) {
            _webView->onDidFinishLoading(_webView, url);
        }
    };
    _uiWebViewWrapper->didFailLoading = [this](const std::string& url) {
        if (_webView->onDidFailLoading) {
            _webView->onDidFailLoading(_webView, url);
        }
    };
    _uiWebViewWrapper->onJsCallback = [this](const std::string& url) {
        if (_webView->onJSCallback) {
            _webView->onJSCallback(_webView, url);
        }
    };
}

WebViewImpl::~WebViewImpl()
{
    delete _uiWebViewWrapper;
}

void WebViewImpl::draw(Renderer*, const Mat4&, uint32_t flags)
{
    // Without the dirty flag the platform view keeps the frame it was last given, which spares the
    // wrapper a call on each frame the node stands still.
    if (flags & Node::FLAGS_TRANSFORM_DIRTY) {
        // The frame is worked out from the node itself, so the renderer and transform arguments go
        // unused.
        const host::ui::Rect frame = platformViewFrame(_webView);
        _uiWebViewWrapper->setFrameWithX(static_cast<float>(frame.x), static_cast<float>(frame.y),
                                         static_cast<float>(frame.width), static_cast<float>(frame.height));
    }
}

void WebViewImpl::setVisible(bool visible)
{
    _uiWebViewWrapper->setVisible(visible);
}

void WebViewImpl::setOpacityWebView(float opacity)
{
    _uiWebViewWrapper->setOpacityWebView(opacity);
}

float WebViewImpl::getOpacityWebView() const
{
    return _uiWebViewWrapper->getOpacityWebView();
}

void WebViewImpl::setBackgroundTransparent()
{
    _uiWebViewWrapper->setBackgroundTransparent();
}

void WebViewImpl::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _uiWebViewWrapper->setJavascriptInterfaceScheme(scheme);
}

void WebViewImpl::loadURL(const std::string& url, bool cleanCachedData)
{
    _uiWebViewWrapper->loadUrl(url, cleanCachedData);
}

void WebViewImpl::loadFile(const std::string& fileName)
{
    _uiWebViewWrapper->loadFile(fileName);
}

void WebViewImpl::loadHTMLString(const std::string& string, const std::string& baseURL)
{
    _uiWebViewWrapper->loadHTMLString(string, baseURL);
}

void WebViewImpl::loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                           const std::string& baseURL)
{
    _uiWebViewWrapper->loadData(data, mimeType, encoding, baseURL);
}

void WebViewImpl::stopLoading()
{
    _uiWebViewWrapper->stopLoading();
}

void WebViewImpl::reload()
{
    _uiWebViewWrapper->reload();
}

bool WebViewImpl::canGoBack() const
{
    return _uiWebViewWrapper->canGoBack();
}

bool WebViewImpl::canGoForward() const
{
    return _uiWebViewWrapper->canGoForward();
}

void WebViewImpl::goBack()
{
    _uiWebViewWrapper->goBack();
}

void WebViewImpl::goForward()
{
    _uiWebViewWrapper->goForward();
}

void WebViewImpl::evaluateJS(const std::string& js)
{
    _uiWebViewWrapper->evaluateJS(js);
}

void WebViewImpl::setScalesPageToFit(bool scalesPageToFit)
{
    _uiWebViewWrapper->setScalesPageToFit(scalesPageToFit);
}

void WebViewImpl::setBounces(bool bounces)
{
    _uiWebViewWrapper->setBounces(bounces);
}

} // namespace kite::experimental::ui
