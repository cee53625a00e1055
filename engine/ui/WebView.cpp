/*
 * Puts a web page into the scene graph by forwarding to a platform implementation object that the
 * node creates on construction and deletes on destruction. Loading, history, script and look calls
 * pass straight through. The scene overrides run the base class first and then tell the
 * implementation whether to show the page and where to place it. Cloning makes a fresh view and
 * copies only the callbacks to it.
 */
#include "ui/WebView.h"

#include "ui/WebViewImpl.h"

#include <new>

namespace kite::experimental::ui {

WebView::WebView() : _impl(new WebViewImpl(this)) {}

WebView::~WebView()
{
    delete _impl;
    _impl = nullptr;
}

WebView* WebView::create()
{
    auto* view = new (std::nothrow) WebView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    // Reached with null or with a view whose init failed; deleting null does nothing, and the
    // destructor frees the implementation of a failed view.
    delete view;
    return nullptr;
}

void WebView::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _impl->setJavascriptInterfaceScheme(scheme);
}

void WebView::loadURL(const std::string& url)
{
    _impl->loadURL(url, false);
}

void WebView::loadURL(const std::string& url, bool cleanCachedData)
{
    _impl->loadURL(url, cleanCachedData);
}

void WebView::loadFile(const std::string& fileName)
{
    _impl->loadFile(fileName);
}

void WebView::loadHTMLString(const std::string& string, const std::string& baseURL)
{
    _impl->loadHTMLString(string, baseURL);
}

void WebView::loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                       const std::string& baseURL)
{
    _impl->loadData(data, mimeType, encoding, baseURL);
}

void WebView::stopLoading()
{
    _impl->stopLoading();
}

void WebView::reload()
{
    _impl->reload();
}

bool WebView::canGoBack() const
{
    return _impl->canGoBack();
}

bool WebView::canGoForward() const
{
    return _impl->canGoForward();
}

void WebView::goBack()
{
    _impl->goBack();
}

void WebView::goForward()
{
    _impl->goForward();
}

void WebView::evaluateJS(const std::string& js)
{
    _impl->evaluateJS(js);
}

void WebView::setScalesPageToFit(bool scalesPageToFit)
{
    _impl->setScalesPageToFit(scalesPageToFit);
}

void WebView::setBounces(bool bounce)
{
    _impl->setBounces(bounce);
}

void WebView::setOpacityWebView(float opacity)
{
    _impl->setOpacityWebView(opacity);
}

float WebView::getOpacityWebView() const
{
    return _impl->getOpacityWebView();
}

void WebView::setBackgroundTransparent()
{
    _impl->setBackgroundTransparent();
}

// Hiding is passed on at once, in or out of a running scene.
void WebView::setVisible(bool visible)
{
    Node::setVisible(visible);
    // Made visible outside a running scene, it shows once it enters.
    if (!visible || isRunning()) {
        _impl->setVisible(visible);
    }
}

void WebView::onEnter()
{
    Widget::onEnter();
    // A node hidden while it was out of the scene stays hidden on entering.
    if (isVisible()) {
        _impl->setVisible(true);
    }
}

void WebView::onExit()
{
    Widget::onExit();
    // The node's own visible flag is untouched, so onEnter can show the page again.
    _impl->setVisible(false);
}

void WebView::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Node::draw(renderer, transform, flags);
    _impl->draw(renderer, transform, flags);
}

kite::ui::Widget* WebView::createCloneInstance()
{
    return WebView::create();
}

void WebView::copySpecialProperties(kite::ui::Widget* model)
{
    if (auto* webView = dynamic_cast<WebView*>(model)) {
        // The implementation passes its own view as sender, so a copied callback receives the
        // clone. The loaded page and the interface scheme are not copied.
        onShouldStartLoading = webView->onShouldStartLoading;
        onDidFinishLoading = webView->onDidFinishLoading;
        onDidFailLoading = webView->onDidFailLoading;
        onJSCallback = webView->onJSCallback;
    }
}

} // namespace kite::experimental::ui
