#pragma once

#include "foundation/math/Mat4.h"

#include <cstdint>
#include <string>

class UIWebViewWrapper;

namespace kite {
class Renderer;
namespace experimental::ui {

class WebView;

// The platform implementation the web view owns: it holds the wrapper, routes the wrapper's
// four callbacks to the view's, and places the platform view when the node's transform changed.
class WebViewImpl {
public:
    explicit WebViewImpl(WebView* webView);
    virtual ~WebViewImpl();
    WebViewImpl(const WebViewImpl&) = delete;
    WebViewImpl& operator=(const WebViewImpl&) = delete;

    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void setVisible(bool visible);
    virtual void setOpacityWebView(float opacity);
    virtual float getOpacityWebView() const;
    virtual void setBackgroundTransparent();

    void setJavascriptInterfaceScheme(const std::string& scheme);
    void loadURL(const std::string& url, bool cleanCachedData);
    void loadFile(const std::string& fileName);
    void loadHTMLString(const std::string& string, const std::string& baseURL);
    void loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL);
    void stopLoading();
    void reload();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void evaluateJS(const std::string& js);
    void setScalesPageToFit(bool scalesPageToFit);
    void setBounces(bool bounces);

    UIWebViewWrapper* wrapper() const { return _uiWebViewWrapper; }

private:
    UIWebViewWrapper* _uiWebViewWrapper;
    WebView* _webView;
};

} // namespace experimental::ui
} // namespace kite
