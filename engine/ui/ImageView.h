#pragma once

#include "scene/sprites/TextureProtocol.h"
#include "ui/Widget.h"

#include <string>

namespace kite::ui {

class Scale9Sprite;

// A widget showing one picture, from a file or a sprite frame, through a nine-slice sprite;
// with touch on and a click callback it is the game's image button. Its content size is the
// picture's unless scale-9 is on. Main thread only.
class ImageView : public Widget, public BlendProtocol {
public:
    static ImageView* create();
    // A name that does not load still gives an image view, with no picture.
    static ImageView* create(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);

    ~ImageView() override;

    std::string getDescription() const override { return "ImageView"; }

    // An empty name does nothing; one that does not load keeps the picture shown.
    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    // Restricted to the picture's size; handed to the renderer only with scale-9 on.
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }
    const std::string& getTextureFile() const { return _textureFile; }
    TextureResType getTextureResType() const { return _imageTexType; }

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    void setGLProgram(GLProgram* glProgram) override;
    void setGLProgramState(GLProgramState* glProgramState) override;

    // Refused while scale-9 is on.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override { return _imageTextureSize; }

    bool init() override;
    virtual bool init(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);

protected:
    ImageView();

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void setupTexture();

    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    Scale9Sprite* _imageRenderer = nullptr;
    TextureResType _imageTexType = TextureResType::LOCAL;
    Size _imageTextureSize;
    bool _imageRendererAdaptDirty = true;
    std::string _textureFile;
};

} // namespace kite::ui
