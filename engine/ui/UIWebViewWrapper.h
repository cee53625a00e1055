#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::ui {
class WebView;
}

// The platform half of the web view: owns the platform web view (created on the first call
// that needs it, laid over the GL surface), decides its navigations (the JavaScript-interface
// scheme first) and shows its pages' alerts. Main thread only.
class UIWebViewWrapper {
public:
    // A new wrapper, owned by the caller.
    static UIWebViewWrapper* newWebViewWrapper();
    ~UIWebViewWrapper();
    UIWebViewWrapper(const UIWebViewWrapper&) = delete;
    UIWebViewWrapper& operator=(const UIWebViewWrapper&) = delete;

    void setupWebView();
    void setVisible(bool visible);
    // Platform points; set only when it differs from the current frame.
    void setFrameWithX(float x, float y, float width, float height);
    void setOpacityWebView(float opacity);
    float getOpacityWebView() const;
    void setBackgroundTransparent();
    void setBounces(bool bounces);
    void setJavascriptInterfaceScheme(const std::string& scheme);
    void loadData(const std::string& data, const std::string& mimeType, const std::string& textEncodingName,
                  const std::string& baseURL);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadUrl(const std::string& urlString, bool cleanCachedData);
    void loadFile(const std::string& filePath);
    void stopLoading();
    void reload();
    void evaluateJS(const std::string& js);
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    void setScalesPageToFit(bool scalesPageToFit);

    std::function<bool(const std::string& url)> shouldStartLoading;
    std::function<void(const std::string& url)> didFinishLoading;
    std::function<void(const std::string& url)> didFailLoading;
    std::function<void(const std::string& url)> onJsCallback;

    host::ui::WebView* wkWebView() const { return _wkWebView.get(); }
    const std::string& jsScheme() const { return _jsScheme; }

private:
    UIWebViewWrapper() = default;
    void showAlert(const std::string& message, std::function<void()> done);

    std::unique_ptr<host::ui::WebView> _wkWebView;
    std::string _jsScheme;
    std::vector<int> _alerts; // shown or queued, withdrawn with the view
};

// Whether a navigation to the URL belongs to the page's script interface: its scheme is the
// given one, in any case (URL schemes are case-insensitive). An empty scheme takes nothing.
bool isJavascriptInterfaceURL(const std::string& url, const std::string& scheme);

// The file URL of the bundle's resource directory joined with `base` (the base URL of pages
// loaded from strings and bytes).
std::string bundleBaseURL(const std::string& base);
