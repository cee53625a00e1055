#pragma once

#include "ui/Widget.h"

#include <functional>
#include <string>

namespace kite::experimental::ui {

class WebViewImpl;

// A web page in the platform's own web view laid over the GL surface: the node reserves the
// rectangle, and the page shows while the node is visible in a running scene. Main thread only.
class WebView : public kite::ui::Widget {
public:
    using ktWebViewCallback = std::function<void(WebView* sender, const std::string& url)>;
    using ShouldStartLoading = std::function<bool(WebView* sender, const std::string& url)>;

    static WebView* create();
    ~WebView() override;

    void setJavascriptInterfaceScheme(const std::string& scheme);
    // Loads without clearing cached data.
    void loadURL(const std::string& url);
    void loadURL(const std::string& url, bool cleanCachedData);
    void loadFile(const std::string& fileName);
    void loadHTMLString(const std::string& string, const std::string& baseURL = "");
    void loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL);
    void stopLoading();
    void reload();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    // The result is ignored.
    void evaluateJS(const std::string& js);
    void setScalesPageToFit(bool scalesPageToFit);
    void setBounces(bool bounce);

    void setOnShouldStartLoading(const ShouldStartLoading& callback) { onShouldStartLoading = callback; }
    void setOnDidFinishLoading(const ktWebViewCallback& callback) { onDidFinishLoading = callback; }
    void setOnDidFailLoading(const ktWebViewCallback& callback) { onDidFailLoading = callback; }
    void setOnJSCallback(const ktWebViewCallback& callback) { onJSCallback = callback; }

    virtual void setOpacityWebView(float opacity);
    virtual float getOpacityWebView() const;
    virtual void setBackgroundTransparent();

    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    ShouldStartLoading onShouldStartLoading;
    ktWebViewCallback onDidFinishLoading;
    ktWebViewCallback onDidFailLoading;
    ktWebViewCallback onJSCallback;

    WebViewImpl* getImpl() const { return _impl; }

protected:
    WebView();
    kite::ui::Widget* createCloneInstance() override;
    void copySpecialProperties(kite::ui::Widget* model) override;

private:
    WebViewImpl* _impl;
};

} // namespace kite::experimental::ui
