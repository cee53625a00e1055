/*
 * Holds the state and interface of a particle emitter apart from its drawing: the emitter's
 * settings in ParticleSystem, the values of single particles in the parallel arrays of
 * ParticleData. A particle is just an index, and the quad code treats entries 0 to _particleCount
 * - 1 as the live ones. A drawing subclass overrides updateParticleQuads to turn the arrays into
 * vertices and postStep to pass those vertices on. Three counts matter throughout: the live count,
 * the limit _totalParticles and the array length _allocatedParticles. Once a batch is set, the
 * quads are written into its atlas instead of the subclass's own array.
 */
#pragma once

#include "foundation/Types.h"
#include "foundation/Value.h"
#include "foundation/math/Vec2.h"
#include "scene/nodes/Node.h"
#include "scene/sprites/PlayableProtocol.h"
#include "scene/sprites/TextureProtocol.h"

#include <string>

namespace kite {

class Texture2D;
class TextureAtlas;

// The per-particle values, one array per attribute, all `maxCount` long.
class ParticleData {
public:
    // Not a final position: for FREE and RELATIVE systems the quad code adds the start point and
    // subtracts the node's present place. GROUPED systems use the pair directly.
    float* posx = nullptr;
    float* posy = nullptr;
    // The space depends on the position type. FREE start points are put through the world-to-node
    // matrix, so they are world coordinates; RELATIVE ones are compared with the node's _position,
    // so they are in the parent's space. GROUPED drawing does not read them.
    float* startPosX = nullptr;
    float* startPosY = nullptr;

    // Channels are floats with 1.0 as full strength. They may stray outside 0..1, because the
    // conversion to bytes saturates: 1.2 is drawn as 255 and -0.1 as 0.
    float* colorR = nullptr;
    float* colorG = nullptr;
    float* colorB = nullptr;
    float* colorA = nullptr;

    float* deltaColorR = nullptr;
    float* deltaColorG = nullptr;
    float* deltaColorB = nullptr;
    float* deltaColorA = nullptr;

    // Full edge length of the square, half of it on each side of the centre: size 10 at x = 100
    // spans 95 to 105.
    float* size = nullptr;
    float* deltaSize = nullptr;
    // Degrees, positive clockwise, since the quad code negates the angle before taking its sine
    // and cosine.
    float* rotation = nullptr;
    float* deltaRotation = nullptr;
    float* timeToLive = nullptr;
    // The quad a particle writes to, counted from batchQuads() rather than from the start of the
    // atlas. The quad code reads it only while the system is in a batch; otherwise particle i uses
    // quad i.
    unsigned int* atlasIndex = nullptr;

    // Gravity mode.
    struct {
        float* dirX = nullptr;
        float* dirY = nullptr;
        float* radialAccel = nullptr;
        float* tangentialAccel = nullptr;
    } modeA;

    // Radius mode.
    struct {
        float* angle = nullptr;
        float* degreesPerSecond = nullptr;
        float* radius = nullptr;
        float* deltaRadius = nullptr;
    } modeB;

    unsigned int maxCount = 0;

    ParticleData() = default;
    ~ParticleData() { release(); }
    // The arrays are raw pointers that the destructor releases, so a member-wise copy would
    // release them twice. Contents travel through copyFrom and swap instead.
    ParticleData(const ParticleData&) = delete;
    ParticleData& operator=(const ParticleData&) = delete;

    // Replaces what was held by `count` entries of every array; false (holding nothing) when
    // an allocation fails. Zero entries is a success with nothing allocated.
    bool init(int count);
    void release();
    unsigned int getMaxCount() const { return maxCount; }
    // Entry q of every array into entry p.
    void copyParticle(int p, int q);
    // The first `count` entries of every array of `other` into this one.
    void copyFrom(const ParticleData& other, int count);
    // Lets a resize be all or nothing: setTotalParticles fills a local ParticleData, swaps it with
    // the member, and the local's destructor then releases the old arrays.
    void swap(ParticleData& other);
};

// What a batch of particle systems holds for them: the atlas their quads are written into.
class ParticleBatch {
public:
    virtual ~ParticleBatch() = default;
    // Callers have to expect null; a system leaving its batch tests the result before it asks for
    // the atlas's texture.
    virtual TextureAtlas* getTextureAtlas() const = 0;
};

// A node that emits, ages and moves particles in gravity or radius mode, as a particle
// definition (a property list) describes them, and hands them to a subclass that draws them.
// Random variances come from one rand() seed per emission batch. Main thread only.
class ParticleSystem : public Node, public TextureProtocol, public PlayableProtocol {
public:
    enum class Mode : int32_t {
        GRAVITY = 0,
        RADIUS = 1,
    };

    // Decides what happens to live particles when the node moves. If a node emits at x = 100 and
    // then moves to 130, FREE and RELATIVE shift the particle by -30 in the node's space so that
    // it stays behind, while GROUPED carries it along. FREE measures this in world space and
    // RELATIVE in the parent's, so moving the parent drags RELATIVE particles but not FREE ones.
    enum class PositionType : int32_t {
        FREE = 0,
        RELATIVE = 1,
        GROUPED = 2,
    };

    // The live count a system can draw: one quad command's worth.
    static const int MAX_TOTAL_PARTICLES;

    ~ParticleSystem() override;

    // Emits `count` particles; nothing for 0 or less, while paused, or past the arrays.
    void addParticles(int count);
    void stopSystem();
    void resetSystem();
    bool isFull() const;

    // The two drawing hooks do nothing here. In the quad subclass this one writes vertices in main
    // memory and postStep uploads them, so an upload shows only what was written before it.
    virtual void updateParticleQuads() {}
    virtual void postStep() {}
    virtual void updateWithNoTime();
    virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool value) { _isAutoRemoveOnFinish = value; }

    // ---- gravity mode ----------------------------------------------------------------------
    virtual const Vec2& getGravity() const { return modeA.gravity; }
    // The gravity setters store their value whatever the emitter mode is, so settings can be made
    // before or after the mode is chosen.
    virtual void setGravity(const Vec2& g) { modeA.gravity = g; }
    virtual float getSpeed() const { return modeA.speed; }
    virtual void setSpeed(float speed) { modeA.speed = speed; }
    virtual float getSpeedVar() const { return modeA.speedVar; }
    virtual void setSpeedVar(float speed) { modeA.speedVar = speed; }
    virtual float getTangentialAccel() const { return modeA.tangentialAccel; }
    virtual void setTangentialAccel(float t) { modeA.tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return modeA.tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { modeA.tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return modeA.radialAccel; }
    virtual void setRadialAccel(float t) { modeA.radialAccel = t; }
    virtual float getRadialAccelVar() const { return modeA.radialAccelVar; }
    virtual void setRadialAccelVar(float t) { modeA.radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return modeA.rotationIsDir; }
    virtual void setRotationIsDir(bool t) { modeA.rotationIsDir = t; }

    // ---- radius mode -----------------------------------------------------------------------
    virtual float getStartRadius() const { return modeB.startRadius; }
    // As with the gravity settings, nothing here checks the mode or touches particles that are
    // already live.
    virtual void setStartRadius(float r) { modeB.startRadius = r; }
    virtual float getStartRadiusVar() const { return modeB.startRadiusVar; }
    virtual void setStartRadiusVar(float r) { modeB.startRadiusVar = r; }
    virtual float getEndRadius() const { return modeB.endRadius; }
    virtual void setEndRadius(float r) { modeB.endRadius = r; }
    virtual float getEndRadiusVar() const { return modeB.endRadiusVar; }
    virtual void setEndRadiusVar(float r) { modeB.endRadiusVar = r; }
    virtual float getRotatePerSecond() const { return modeB.rotatePerSecond; }
    virtual void setRotatePerSecond(float degrees) { modeB.rotatePerSecond = degrees; }
    virtual float getRotatePerSecondVar() const { return modeB.rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float degrees) { modeB.rotatePerSecondVar = degrees; }

    virtual bool isActive() const { return _isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);
    virtual ParticleBatch* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(ParticleBatch* batchNode);
    // The limit, not the number alive; getParticleCount gives that.
    virtual int getTotalParticles() const { return _totalParticles; }
    // Clamped to 0..MAX_TOTAL_PARTICLES (logged) and to the allocated arrays.
    virtual void setTotalParticles(int totalParticles);
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void start() override { resetSystem(); }
    void stop() override { stopSystem(); }
    // An override has to call this first: the quad subclass sizes its own arrays from
    // _allocatedParticles once this has succeeded.
    virtual bool initWithTotalParticles(int numberOfParticles);
    virtual bool isPaused() const { return _paused; }
    // Only raises a flag that holds back new particles. The live ones and _isActive are left as
    // they are.
    virtual void pauseEmissions() { _paused = true; }
    virtual void resumeEmissions() { _paused = false; }

    // ---- the definition --------------------------------------------------------------------
    // The definition file found through the file utilities; false (logged) when it does not
    // load or is refused.
    bool initWithFile(const std::string& plistFile);
    // `dirname` (ending in "/", or empty) is where texture names are looked up.
    bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);

    // ---- the plain fields ------------------------------------------------------------------
    unsigned int getParticleCount() const { return static_cast<unsigned int>(_particleCount); }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    float getElapsed() const { return _elapsed; }
    float getEmitCounter() const { return _emitCounter; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    // Leaves the emission rate alone. The quad subclass derives the rate from the life only inside
    // setTotalParticles, so a new life does not change the rate until that is called.
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    Mode getEmitterMode() const { return _emitterMode; }
    // Changes the field only; values already stored for live particles are not converted to the
    // other mode.
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    // The quad subclass's setTotalParticles overwrites this with limit / life, for example 200 / 4
    // = 50 per second, so a rate of one's own has to be set after the limit.
    void setEmissionRate(float rate) { _emissionRate = rate; }
    int getYCoordFlipped() const { return _yCoordFlipped; }
    PositionType getPositionType() const { return _positionType; }
    // Live particles follow the new type at the next quad update, but their recorded start points
    // are not translated into its space.
    void setPositionType(PositionType type) { _positionType = type; }
    bool isSourcePositionCompatible() const { return _sourcePositionCompatible; }
    void setSourcePositionCompatible(bool compatible) { _sourcePositionCompatible = compatible; }
    const std::string& getConfigName() const { return _configName; }
    const std::string& getPlistFile() const { return _plistFile; }
    int getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(int index) { _atlasIndex = index; }
    // Array pointers read through this reference must not be kept: when setTotalParticles grows
    // the system, the old arrays are swapped out and released.
    const ParticleData& getParticleData() const { return _particleData; }

    // ---- node overrides --------------------------------------------------------------------
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    using Node::setScale;
    // Overriding one overload hides the others of that name in Node, hence the using-declaration
    // above it.
    void setScale(float s) override;
    void setScaleX(float newScaleX) override;
    void setScaleY(float newScaleY) override;
    void setRotation(float newRotation) override;
    // Takes effect when the colours are next written into the quads; nothing is recoloured here.
    void setOpacityModifyRGB(bool opacityModifyRGB) override { _opacityModifyRGB = opacityModifyRGB; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

protected:
    // Protected, so that objects are made through a subclass.
    ParticleSystem();

    virtual void updateBlendFunc();
    // The clamp of the particle limit, with the log line that says so.
    int clampTotalParticles(int totalParticles) const;
    // For log lines: the definition file, or the node when there is none.
    std::string describeSource() const;
    bool loadTexture(ValueMap& dictionary, const std::string& dirname);
    void emitGravity(int start, int count, uint32_t& seed);
    void emitRadius(int start, int count, uint32_t& seed);
    void ageParticles(float dt);
    Vec2 emitterOrigin() const;
    // This system's first quad in its batch's atlas; null without a batch or room in it.
    V3F_C4B_T2F_Quad* batchQuads() const;

    bool _isAutoRemoveOnFinish = false;
    std::string _plistFile;
    float _elapsed = 0.0f;

    // Settings for the whole emitter, not to be confused with ParticleData::modeA, which holds one
    // value per particle.
    struct {
        Vec2 gravity;
        float speed = 0.0f;
        float speedVar = 0.0f;
        float tangentialAccel = 0.0f;
        float tangentialAccelVar = 0.0f;
        float radialAccel = 0.0f;
        float radialAccelVar = 0.0f;
        bool rotationIsDir = false;
    } modeA;

    struct {
        float startRadius = 0.0f;
        float startRadiusVar = 0.0f;
        float endRadius = 0.0f;
        float endRadiusVar = 0.0f;
        float rotatePerSecond = 0.0f;
        float rotatePerSecondVar = 0.0f;
    } modeB;

    ParticleData _particleData;
    std::string _configName;
    float _emitCounter = 0.0f;
    // Also tells who owns the quads: while it is set, the quad subclass holds no quads, indices or
    // buffers of its own, and its destructor frees none.
    ParticleBatch* _batchNode = nullptr;
    int _atlasIndex = 0;
    bool _transformSystemDirty = false;
    // Length of the particle arrays and, outside a batch, of the quad arrays. Lowering the limit
    // leaves it unchanged, so a later rise up to this value needs no allocation.
    int _allocatedParticles = 0;
    bool _isActive = true;
    // Doubles as the end of the live range in every per-particle loop of the quad code.
    int _particleCount = 0;
    float _duration = 0.0f;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life = 0.0f;
    float _lifeVar = 0.0f;
    float _angle = 0.0f;
    float _angleVar = 0.0f;
    Mode _emitterMode = Mode::GRAVITY;
    float _startSize = 0.0f;
    float _startSizeVar = 0.0f;
    float _endSize = 0.0f;
    float _endSizeVar = 0.0f;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin = 0.0f;
    float _startSpinVar = 0.0f;
    float _endSpin = 0.0f;
    float _endSpinVar = 0.0f;
    float _emissionRate = 0.0f;
    int _totalParticles = 0;
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Whether colour is multiplied by alpha as the quads are written. White at alpha 0.5 becomes
    // 127, 127, 127, 127 when true and 255, 255, 255, 127 when false.
    bool _opacityModifyRGB = false;
    int _yCoordFlipped = 1;
    PositionType _positionType = PositionType::FREE;
    bool _paused = false;
    bool _sourcePositionCompatible = true;
};

} // namespace kite
