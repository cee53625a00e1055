#pragma once

#include "scene/nodes/LayerColor.h"

#include <string>

namespace kite {
class EventListenerTouchOneByOne;
class Label;
class ProgressTimer;
class Scene;
class Sprite;
} // namespace kite

class Game;

// Fetches the level pack the current position needs: "DOWNLOAD MORE" starts the download from
// one of the two content servers (alternating, so a retry goes to the other), the bar shows the
// progress, and once the pack is unpacked the gameplay screen follows. A failure resets the
// screen and says so. While a download runs every tap is ignored.
class DownloadLevelsScene : public kite::LayerColor {
public:
    static kite::Scene* createScene();

    bool init() override;
    void onEnter() override;
    void onExit() override;

    void updateCoinsLabel(kite::Ref* sender = nullptr);
    // The progress travels in the object pointer: 0..99, 100 when unpacked, -1 on failure.
    void onDownloadProgress(kite::Ref* progress);
    void showProgress(int progress);

    // "pack1_v2.zip" for pack 1, "packN_v1.zip" for packs 2 to 7; "" outside 1..7.
    static std::string archiveName(int pack);

    bool isDownloading() const { return _downloading; }
    const std::string& packName() const { return _packName; }
    kite::Label* coinsLabel() const { return _coinsLabel; }
    kite::ProgressTimer* progressBar() const { return _progressBar; }
    kite::Sprite* backButton() const { return _backButton; }
    kite::Sprite* coinsButton() const { return _coinsButton; }
    kite::Sprite* downloadButton() const { return _downloadButton; }

protected:
    DownloadLevelsScene();

private:
    void onTap(const kite::Vec2& location);
    void startDownload();

    std::string _packName;
    kite::Label* _coinsLabel = nullptr;
    kite::Label* _messageLabel = nullptr;
    Game* _game = nullptr;
    kite::Layer* _layer = nullptr;
    kite::EventListenerTouchOneByOne* _touchListener = nullptr;
    kite::Sprite* _backButton = nullptr;
    kite::Sprite* _coinsButton = nullptr;
    kite::Sprite* _downloadButton = nullptr;
    int _deviceClass = 0;
    kite::ProgressTimer* _progressBar = nullptr;
    kite::Sprite* _progressBackground = nullptr;
    float _messageY = 0;
    float _barY = 0;
    float _buttonY = 0;
    float _elementScale = 1;
    float _topOffset = 60;
    bool _downloading = false;
};
