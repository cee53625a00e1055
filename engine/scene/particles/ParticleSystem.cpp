/*
 * Simulates a particle emitter on the CPU, keeping each attribute in its own array so that one
 * index across all arrays is one particle. A property-list definition is read into the system's
 * settings; update then emits particles from those settings, ages them, removes the dead, moves
 * the rest and has the quads rewritten. Live particles fill the slots from 0 to _particleCount - 1
 * without gaps, and a dead one is replaced by the last live one. In a batch, atlasIndex also
 * records which quad belongs to each particle. The arrays are allocated by initWithTotalParticles,
 * which has to succeed before anything is emitted.
 */
#include "scene/particles/ParticleSystem.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/Vector.h"
#include "foundation/ZipUtils.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/QuadCommand.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kite {

const int ParticleSystem::MAX_TOTAL_PARTICLES = QuadCommand::MAX_QUADS;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// Multiplies the live limit of every system; nothing changes it.
constexpr float kParticleCountFactor = 1.0f;

// Every system between its onEnter and its onExit.
Vector<ParticleSystem*>& systemsOnStage()
{
    static auto* systems = new Vector<ParticleSystem*>(); // immortal, like the director
    return *systems;
}

// The variance draw: a value in [-1, 1) in steps of 2 / 32768, from a linear congruential
// step whose low 15 bits fill the mantissa of a float in [2, 4).
inline float randomMinus1To1(uint32_t& seed)
{
    // Unsigned arithmetic wraps, which the generator relies on. From seed 0 the new seed is 1, the
    // bits are 0x40000100, the float is 2.00006 and the result is -0.99994.
    seed = seed * 134775813u + 1u;
    const uint32_t bits = 0x40000000u | ((seed & 0x7FFFu) << 8);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value - 3.0f;
}

inline float clamp01(float value)
{
    return std::min(std::max(value, 0.0f), 1.0f);
}

template <class T>
bool allocateArray(T*& array, int count)
{
    // A count of 0 counts as success with a null array, so a system without particles can still be
    // set up. Otherwise the entries are left uninitialised, and addParticles writes a slot before
    // it counts as emitted.
    if (count <= 0) {
        array = nullptr;
        return true;
    }
    array = static_cast<T*>(std::malloc(sizeof(T) * size_t(count)));
    return array != nullptr;
}

template <class T>
void freeArray(T*& array)
{
    std::free(array);
    // Null after freeing lets release run again on the same data, as init does before each
    // allocation.
    array = nullptr;
}

} // namespace

// ---- ParticleData ------------------------------------------------------------------------

namespace {

// Every array of the particle data, for the operations that treat them all alike.
template <class Data, class Fn>
void forEachArray(Data& d, Fn fn)
{
    // The order matters: copyFrom and swap pair arrays by their place in this list. An array added
    // to the data belongs here too, and the 26-entry tables in those two methods must grow with
    // it.
    fn(d.posx);
    fn(d.posy);
    fn(d.startPosX);
    fn(d.startPosY);
    fn(d.colorR);
    fn(d.colorG);
    fn(d.colorB);
    fn(d.colorA);
    fn(d.deltaColorR);
    fn(d.deltaColorG);
    fn(d.deltaColorB);
    fn(d.deltaColorA);
    fn(d.size);
    fn(d.deltaSize);
    fn(d.rotation);
    fn(d.deltaRotation);
    fn(d.timeToLive);
    fn(d.atlasIndex);
    fn(d.modeA.dirX);
    fn(d.modeA.dirY);
    fn(d.modeA.radialAccel);
    fn(d.modeA.tangentialAccel);
    fn(d.modeB.angle);
    fn(d.modeB.degreesPerSecond);
    fn(d.modeB.radius);
    fn(d.modeB.deltaRadius);
}

} // namespace

bool ParticleData::init(int count)
{
    release();
    bool ok = true;
    // The allocation stands left of the && so that it runs for every array even after one has
    // failed. Each pointer is then either valid or null when release frees them.
    forEachArray(*this, [&](auto*& array) { ok = allocateArray(array, count) && ok; });
    if (!ok) {
        release();
        return false;
    }
    maxCount = count > 0 ? static_cast<unsigned int>(count) : 0u;
    return true;
}

void ParticleData::release()
{
    forEachArray(*this, [](auto*& array) { freeArray(array); });
    maxCount = 0;
}

void ParticleData::copyParticle(int p, int q)
{
    // Both arrays of a pair are this one's: entry q into entry p.
    ParticleData& self = *this;
    // Takes atlasIndex along with the rest, so a moved particle keeps its quad; update then gives
    // the vacated slot the dead particle's quad number.
    forEachArray(self, [p, q](auto* array) { array[p] = array[q]; });
}

void ParticleData::copyFrom(const ParticleData& other, int count)
{
    // Limited by the smaller of the two capacities, so neither side is overrun: asking for 100
    // entries between sets of 80 and 50 copies 50.
    count = std::min(count, static_cast<int>(std::min(maxCount, other.maxCount)));
    if (count <= 0) {
        return;
    }
    // Walk both sets of arrays in step.
    void* targets[26];
    const void* sources[26];
    int n = 0;
    forEachArray(*this, [&](auto* array) { targets[n++] = array; });
    n = 0;
    forEachArray(other, [&](auto* array) { sources[n++] = array; });
    for (int i = 0; i < n; ++i) {
        // One entry size serves for all arrays, the unsigned atlasIndex included; the
        // static_assert below holds that up.
        std::memcpy(targets[i], sources[i], sizeof(float) * size_t(count));
    }
}

void ParticleData::swap(ParticleData& other)
{
    // Exchanges the array pointers and capacities only; no particle data is copied, so the cost
    // does not depend on the count.
    void** mine[26];
    void** theirs[26];
    int n = 0;
    forEachArray(*this, [&](auto*& array) { mine[n++] = reinterpret_cast<void**>(&array); });
    n = 0;
    forEachArray(other, [&](auto*& array) { theirs[n++] = reinterpret_cast<void**>(&array); });
    for (int i = 0; i < n; ++i) {
        std::swap(*mine[i], *theirs[i]);
    }
    std::swap(maxCount, other.maxCount);
}

static_assert(sizeof(float) == sizeof(unsigned int), "every particle array holds 32-bit entries");

// ---- ParticleSystem: set-up --------------------------------------------------------------

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem()
{
    _particleData.release();
    if (_texture) {
        _texture->release();
    }
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

int ParticleSystem::clampTotalParticles(int totalParticles) const
{
    // The upper limit comes from the quads one draw command can hold. Out-of-range counts are
    // logged and pulled to the nearest limit rather than refused.
    if (totalParticles > MAX_TOTAL_PARTICLES) {
        log("ParticleSystem: %s: %d particles are more than one draw holds; limited to %d",
            describeSource().c_str(), totalParticles, MAX_TOTAL_PARTICLES);
        return MAX_TOTAL_PARTICLES;
    }
    if (totalParticles < 0) {
        log("ParticleSystem: %s: %d particles is a negative count; limited to 0", describeSource().c_str(),
            totalParticles);
        return 0;
    }
    return totalParticles;
}

std::string ParticleSystem::describeSource() const
{
    return _plistFile.empty() ? getDescription() : _plistFile;
}

bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    numberOfParticles = clampTotalParticles(numberOfParticles);
    // The new arrays are allocated aside and swapped in only on success, so a failed allocation
    // leaves the existing particles and counts as they were.
    ParticleData fresh;
    if (!fresh.init(numberOfParticles)) {
        log("ParticleSystem: %s: no memory for %d particles", describeSource().c_str(), numberOfParticles);
        return false;
    }
    _particleData.swap(fresh);
    _totalParticles = numberOfParticles;
    _allocatedParticles = numberOfParticles;
    _particleCount = 0;
    if (_batchNode) {
        // Numbers the quads one to one with the slots; update shuffles these numbers later as
        // particles die.
        for (int i = 0; i < _totalParticles; ++i) {
            _particleData.atlasIndex[i] = static_cast<unsigned int>(i);
        }
    }
    // Each initialisation returns to these defaults, so settings made earlier are lost and a
    // definition's values have to be applied afterwards.
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    _transformSystemDirty = false;
    return true;
}

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    _plistFile = files->fullPathForFilename(plistFile);
    if (_plistFile.empty() || !files->isFileExist(_plistFile)) {
        log("ParticleSystem: %s: the particle definition file is missing", plistFile.c_str());
        // The resolved path may be empty at this point, so the name as given is put back for later
        // log lines.
        _plistFile = plistFile;
        return false;
    }
    ValueMap dictionary = files->getValueMapFromFile(_plistFile);
    if (dictionary.empty()) {
        log("ParticleSystem: %s: not a particle definition (no property-list dictionary)", _plistFile.c_str());
        return false;
    }
    // The folder is taken from the name as passed, not from the resolved path, and keeps its
    // slash: "fx/fire.plist" gives "fx/" and "fire.plist" gives an empty string.
    const size_t slash = plistFile.rfind('/');
    const std::string dirname = slash == std::string::npos ? std::string() : plistFile.substr(0, slash + 1);
    return initWithDictionary(dictionary, dirname);
}

// ---- ParticleSystem: the definition ------------------------------------------------------

namespace {

// Reads the definition's numbers: absent keys give 0, numbers that are not finite give 0 with
// a log line, integers come from values within int's range.
class DefinitionReader {
public:
    // Keeps references to both arguments, so the dictionary and the source string must outlive the
    // reader.
    DefinitionReader(const ValueMap& dictionary, const std::string& source) : _dictionary(dictionary), _source(source)
    {
    }

    bool has(const char* key) const { return _dictionary.find(key) != _dictionary.end(); }

    float number(const char* key) const
    {
        const auto it = _dictionary.find(key);
        if (it == _dictionary.end()) {
            return 0.0f;
        }
        const double value = it->second.asDouble();
        // The range is tested before the cast because converting a double beyond float's range is
        // undefined. A value such as 1e39 becomes NAN here and is then logged and read as 0.
        const float narrowed = static_cast<float>(std::isfinite(value) && std::fabs(value) <= 3.4e38 ? value : NAN);
        if (!std::isfinite(narrowed)) {
            log("ParticleSystem: %s: \"%s\" is not a finite number; read as 0", _source.c_str(), key);
            return 0.0f;
        }
        return narrowed;
    }

    // Truncated toward zero and saturated to int's range.
    int integer(const char* key) const
    {
        const auto it = _dictionary.find(key);
        if (it == _dictionary.end()) {
            return 0;
        }
        if (it->second.getType() == Value::Type::INTEGER) {
            return it->second.asInt();
        }
        const double value = it->second.asDouble();
        if (!std::isfinite(value)) {
            log("ParticleSystem: %s: \"%s\" is not a finite number; read as 0", _source.c_str(), key);
            return 0;
        }
        // Both limits are tested before the cast, which is undefined for values an int cannot
        // hold. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives INT_MAX.
        if (value >= double(INT_MAX)) {
            return INT_MAX;
        }
        if (value <= double(INT_MIN)) {
            return INT_MIN;
        }
        return static_cast<int>(value);
    }

    bool boolean(const char* key) const
    {
        const auto it = _dictionary.find(key);
        return it != _dictionary.end() && it->second.asBool();
    }

    std::string text(const char* key) const
    {
        const auto it = _dictionary.find(key);
        return it == _dictionary.end() ? std::string() : it->second.asString();
    }

    Color4F colour(const char* prefix) const
    {
        const std::string p(prefix);
        // The prefix and channel name form the key, as in "startColorRed". A channel that is
        // absent reads as 0, alpha included, so a colour without an alpha key is fully
        // transparent.
        return Color4F(number((p + "Red").c_str()), number((p + "Green").c_str()), number((p + "Blue").c_str()),
                       number((p + "Alpha").c_str()));
    }

private:
    const ValueMap& _dictionary;
    const std::string& _source;
};

} // namespace

bool ParticleSystem::initWithDictionary(ValueMap& dictionary, const std::string& dirname)
{
    const std::string source = describeSource();
    const DefinitionReader read(dictionary, source);

    const int maxParticles = read.integer("maxParticles");
    // Has to precede the settings below: it resets the blend function and emitter mode, and it
    // sets the clamped _totalParticles from which the emission rate is worked out.
    if (!initWithTotalParticles(maxParticles)) {
        return false;
    }
    if (_totalParticles == 0) {
        log("ParticleSystem: %s: the definition has no particles (maxParticles %d); it shows nothing",
            source.c_str(), maxParticles);
    }

    _configName = read.text("configName");
    const bool integerRadii = !_configName.empty();
    _angle = read.number("angle");
    _angleVar = read.number("angleVariance");
    // A duration of -1 means no end; update stops the system by elapsed time for any other value.
    _duration = read.number("duration");
    _blendFunc.src = static_cast<uint32_t>(read.integer("blendFuncSource"));
    _blendFunc.dst = static_cast<uint32_t>(read.integer("blendFuncDestination"));
    _startColor = read.colour("startColor");
    _startColorVar = read.colour("startColorVariance");
    _endColor = read.colour("finishColor");
    _endColorVar = read.colour("finishColorVariance");
    _startSize = read.number("startParticleSize");
    _startSizeVar = read.number("startParticleSizeVariance");
    _endSize = read.number("finishParticleSize");
    _endSizeVar = read.number("finishParticleSizeVariance");
    const Vec2 origin(read.number("sourcePositionx"), read.number("sourcePositiony"));
    // The source position either moves the node itself or stays an offset inside it, which
    // addParticles uses as the centre of the spawn area.
    if (_sourcePositionCompatible) {
        setPosition(origin);
    } else {
        _sourcePosition = origin;
    }
    _posVar = Vec2(read.number("sourcePositionVariancex"), read.number("sourcePositionVariancey"));
    _startSpin = read.number("rotationStart");
    _startSpinVar = read.number("rotationStartVariance");
    _endSpin = read.number("rotationEnd");
    _endSpinVar = read.number("rotationEndVariance");

    // A definition without this key reads as 0 and so becomes a gravity emitter. Only the chosen
    // mode's settings are read; those of the other mode keep their values.
    const int emitterType = read.integer("emitterType");
    if (emitterType == 0) {
        _emitterMode = Mode::GRAVITY;
        modeA.gravity = Vec2(read.number("gravityx"), read.number("gravityy"));
        modeA.speed = read.number("speed");
        modeA.speedVar = read.number("speedVariance");
        modeA.radialAccel = read.number("radialAcceleration");
        modeA.radialAccelVar = read.number("radialAccelVariance");
        modeA.tangentialAccel = read.number("tangentialAcceleration");
        modeA.tangentialAccelVar = read.number("tangentialAccelVariance");
        modeA.rotationIsDir = read.boolean("rotationIsDir");
    } else if (emitterType == 1) {
        _emitterMode = Mode::RADIUS;
        // Definitions written by the named tool store these as whole numbers.
        const auto radius = [&](const char* key) {
            // With a configName present, 12.7 is cut to 12; without one it stays 12.7. The
            // variances are read as fractions either way.
            return integerRadii ? static_cast<float>(read.integer(key)) : read.number(key);
        };
        modeB.startRadius = radius("maxRadius");
        modeB.startRadiusVar = read.number("maxRadiusVariance");
        modeB.endRadius = radius("minRadius");
        modeB.endRadiusVar = read.has("minRadiusVariance") ? read.number("minRadiusVariance") : 0.0f;
        modeB.rotatePerSecond = radius("rotatePerSecond");
        modeB.rotatePerSecondVar = read.number("rotatePerSecondVariance");
    } else {
        log("ParticleSystem: %s: emitterType %d is neither 0 (gravity) nor 1 (radius)", source.c_str(), emitterType);
        return false;
    }

    _life = read.number("particleLifespan");
    _lifeVar = read.number("particleLifespanVariance");
    if (!(_life > 0.0f)) {
        log("ParticleSystem: %s: particleLifespan %g is not above 0; the definition shows nothing, or only what "
            "its variance gives",
            source.c_str(), double(_life));
    }
    // Emits one full system per average life: 200 particles living 4 seconds give 50 a second,
    // which roughly replaces those that die. A life of 0 gives an infinite rate when there are
    // particles, and update then fills the free slots once time has passed.
    _emissionRate = float(_totalParticles) / _life;

    // A batched system writes its quads into the batch's atlas, so it loads no picture of its own.
    if (!_batchNode) {
        _opacityModifyRGB = false;
        if (!loadTexture(dictionary, dirname)) {
            return false;
        }
        // The reader's 0 for an absent key would cancel all gravity-mode movement in update, where
        // this value is a factor, so 1 stands in.
        _yCoordFlipped = read.has("yCoordFlipped") ? read.integer("yCoordFlipped") : 1;
    }
    return true;
}

// Tries the named picture file first and then the picture embedded in the definition as compressed
// base64 text. Having neither is accepted and leaves the texture as it was; embedded data that is
// present but cannot be turned into a texture fails the whole definition.
bool ParticleSystem::loadTexture(ValueMap& dictionary, const std::string& dirname)
{
    const DefinitionReader read(dictionary, _plistFile);
    std::string textureName = read.text("textureFileName");
    const size_t slash = textureName.rfind('/');
    if (slash != std::string::npos) {
        // A folder in the name gives way to the definition's own.
        const std::string textureDir = textureName.substr(0, slash + 1);
        // With the definition in "fx/", a texture named "old/spark.png" is looked up as
        // "fx/spark.png". Without a definition folder the name is used unchanged.
        if (!dirname.empty() && textureDir != dirname) {
            textureName = dirname + textureName.substr(slash + 1);
        }
    } else if (!dirname.empty() && !textureName.empty()) {
        textureName = dirname + textureName;
    }

    TextureCache* cache = _director ? _director->getTextureCache() : nullptr;
    Texture2D* texture = nullptr;
    if (!textureName.empty() && cache) {
        // A missing file is not an error here: the embedded picture may stand in.
        FileUtils* files = FileUtils::getInstance();
        // The previous setting is remembered and restored, so notices are held back for this one
        // lookup only.
        const bool notify = files->isPopupNotify();
        files->setPopupNotify(false);
        texture = cache->addImage(textureName);
        files->setPopupNotify(notify);
    }
    if (texture) {
        setTexture(texture);
        return true;
    }

    const std::string encoded = read.text("textureImageData");
    if (encoded.empty()) {
        return true;
    }
    unsigned char* compressed = nullptr;
    const int compressedLength = base64Decode(reinterpret_cast<const unsigned char*>(encoded.data()),
                                              static_cast<unsigned int>(encoded.size()), &compressed);
    if (compressedLength <= 0 || !compressed) {
        // The buffer may or may not have been allocated when decoding fails; free accepts null, so
        // both cases take this path.
        std::free(compressed);
        log("ParticleSystem: %s: textureImageData is not base64 text", _plistFile.c_str());
        return false;
    }
    unsigned char* inflated = nullptr;
    const ssize_t inflatedLength = ZipUtils::inflateMemory(compressed, compressedLength, &inflated);
    std::free(compressed);
    if (inflatedLength <= 0 || !inflated) {
        std::free(inflated);
        log("ParticleSystem: %s: textureImageData is neither gzip nor zlib data", _plistFile.c_str());
        return false;
    }
    auto* image = new (std::nothrow) Image();
    const bool decoded = image && image->initWithImageData(inflated, inflatedLength);
    std::free(inflated);
    // Covers both a failed allocation, where there is nothing to release, and an image object that
    // could not read the data.
    if (!decoded) {
        if (image) {
            image->release();
        }
        log("ParticleSystem: %s: textureImageData does not hold a picture", _plistFile.c_str());
        return false;
    }
    // The definition's path is part of the cache key, which keeps pictures embedded in different
    // definitions apart even if they share a texture name.
    texture = cache ? cache->addImage(image, _plistFile + textureName) : nullptr;
    image->release();
    if (!texture) {
        log("ParticleSystem: %s: the embedded picture does not make a texture", _plistFile.c_str());
        return false;
    }
    setTexture(texture);
    return true;
}

// ---- ParticleSystem: emission and ageing -------------------------------------------------

Vec2 ParticleSystem::emitterOrigin() const
{
    // Gives the emitter's place in the space its position type works in: world, parent, or none at
    // all. addParticles stores the result with each particle at birth.
    switch (_positionType) {
    case PositionType::FREE:
        return convertToWorldSpace(Vec2());
    case PositionType::RELATIVE:
        return _position;
    case PositionType::GROUPED:
    default:
        return Vec2();
    }
}

// Fills the slots just past the live ones. Start values are drawn first, then end values are
// turned into rates per second by dividing the difference by the particle's life, so update only
// has to add rate times dt.
void ParticleSystem::addParticles(int count)
{
    if (_paused || count <= 0) {
        return;
    }
    // Slots past the total stay empty: a batch gives the system only that many quads.
    count = std::min(count, _totalParticles - _particleCount);
    if (count <= 0) {
        return;
    }
    // One call of the library generator seeds the whole group; all further draws advance this
    // local seed, which the mode-specific emitters receive by reference and continue.
    uint32_t seed = static_cast<uint32_t>(std::rand());
    const int start = _particleCount;
    const int end = start + count;
    _particleCount += count;
    ParticleData& d = _particleData;
    // Each attribute over all new particles before the next: the order of the draws is fixed.
    const auto vary = [&seed](float base, float variance) { return base + variance * randomMinus1To1(seed); };

    for (int i = start; i < end; ++i) {
        // Drawn first because the rates below divide by it. A life of 0 makes those rates infinite
        // or not a number, but with a dt of 0 or more update removes the particle before applying
        // them.
        d.timeToLive[i] = std::max(vary(_life, _lifeVar), 0.0f);
    }
    for (int i = start; i < end; ++i) {
        d.posx[i] = vary(_sourcePosition.x, _posVar.x);
    }
    for (int i = start; i < end; ++i) {
        d.posy[i] = vary(_sourcePosition.y, _posVar.y);
    }

    const auto drawChannel = [&](float* out, float base, float variance) {
        for (int i = start; i < end; ++i) {
            out[i] = clamp01(vary(base, variance));
        }
    };
    drawChannel(d.colorR, _startColor.r, _startColorVar.r);
    drawChannel(d.colorG, _startColor.g, _startColorVar.g);
    drawChannel(d.colorB, _startColor.b, _startColorVar.b);
    drawChannel(d.colorA, _startColor.a, _startColorVar.a);
    // The delta arrays hold the end colours for the moment; the loop below replaces them with
    // rates. Red going from 1 to 0 over 2 seconds ends up as -0.5 a second.
    drawChannel(d.deltaColorR, _endColor.r, _endColorVar.r);
    drawChannel(d.deltaColorG, _endColor.g, _endColorVar.g);
    drawChannel(d.deltaColorB, _endColor.b, _endColorVar.b);
    drawChannel(d.deltaColorA, _endColor.a, _endColorVar.a);
    for (int i = start; i < end; ++i) {
        d.deltaColorR[i] = (d.deltaColorR[i] - d.colorR[i]) / d.timeToLive[i];
        d.deltaColorG[i] = (d.deltaColorG[i] - d.colorG[i]) / d.timeToLive[i];
        d.deltaColorB[i] = (d.deltaColorB[i] - d.colorB[i]) / d.timeToLive[i];
        d.deltaColorA[i] = (d.deltaColorA[i] - d.colorA[i]) / d.timeToLive[i];
    }

    for (int i = start; i < end; ++i) {
        d.size[i] = std::max(vary(_startSize, _startSizeVar), 0.0f);
    }
    // An end size of -1 means the particle keeps its start size. No random numbers are drawn in
    // that case, so the later attributes take different values from the same seed.
    if (_endSize == -1.0f) {
        std::fill(d.deltaSize + start, d.deltaSize + end, 0.0f);
    } else {
        for (int i = start; i < end; ++i) {
            const float endSize = std::max(vary(_endSize, _endSizeVar), 0.0f);
            // Growing from 10 to 30 over a life of 4 seconds gives 5 a second.
            d.deltaSize[i] = (endSize - d.size[i]) / d.timeToLive[i];
        }
    }

    for (int i = start; i < end; ++i) {
        d.rotation[i] = vary(_startSpin, _startSpinVar);
    }
    for (int i = start; i < end; ++i) {
        d.deltaRotation[i] = (vary(_endSpin, _endSpinVar) - d.rotation[i]) / d.timeToLive[i];
    }

    const Vec2 origin = emitterOrigin();
    std::fill(d.startPosX + start, d.startPosX + end, origin.x);
    std::fill(d.startPosY + start, d.startPosY + end, origin.y);

    // The mode's own attributes come last, since the radius rates need timeToLive and the gravity
    // emitter may overwrite the rotation drawn above.
    if (_emitterMode == Mode::GRAVITY) {
        emitGravity(start, count, seed);
    } else {
        emitRadius(start, count, seed);
    }
}

void ParticleSystem::emitGravity(int start, int count, uint32_t& seed)
{
    ParticleData& d = _particleData;
    const int end = start + count;
    for (int i = start; i < end; ++i) {
        d.modeA.radialAccel[i] = modeA.radialAccel + modeA.radialAccelVar * randomMinus1To1(seed);
    }
    for (int i = start; i < end; ++i) {
        d.modeA.tangentialAccel[i] = modeA.tangentialAccel + modeA.tangentialAccelVar * randomMinus1To1(seed);
    }
    for (int i = start; i < end; ++i) {
        // Angle and speed are drawn in turn for each particle. An angle of 90 degrees with speed
        // 100 gives a velocity of about (0, 100).
        const float a = (_angle + _angleVar * randomMinus1To1(seed)) * kDegreesToRadians;
        const float s = modeA.speed + modeA.speedVar * randomMinus1To1(seed);
        d.modeA.dirX[i] = std::cos(a) * s;
        d.modeA.dirY[i] = std::sin(a) * s;
        if (modeA.rotationIsDir) {
            // Replaces the start spin drawn in addParticles. A particle flying straight up, along
            // (0, 1), has an angle of 90 and gets a rotation of -90.
            d.rotation[i] = -(std::atan2(d.modeA.dirY[i], d.modeA.dirX[i]) * kRadiansToDegrees);
        }
    }
}

void ParticleSystem::emitRadius(int start, int count, uint32_t& seed)
{
    ParticleData& d = _particleData;
    const int end = start + count;
    for (int i = start; i < end; ++i) {
        d.modeB.radius[i] = modeB.startRadius + modeB.startRadiusVar * randomMinus1To1(seed);
    }
    for (int i = start; i < end; ++i) {
        d.modeB.angle[i] = (_angle + _angleVar * randomMinus1To1(seed)) * kDegreesToRadians;
    }
    for (int i = start; i < end; ++i) {
        // Despite the array's name the stored value is in radians per second; update adds it
        // straight to the angle, which is in radians too.
        d.modeB.degreesPerSecond[i] =
            (modeB.rotatePerSecond + modeB.rotatePerSecondVar * randomMinus1To1(seed)) * kDegreesToRadians;
    }
    // An end radius of -1 keeps each particle at the radius it started with, so it circles without
    // moving in or out.
    if (modeB.endRadius == -1.0f) {
        std::fill(d.modeB.deltaRadius + start, d.modeB.deltaRadius + end, 0.0f);
    } else {
        for (int i = start; i < end; ++i) {
            const float endRadius = modeB.endRadius + modeB.endRadiusVar * randomMinus1To1(seed);
            d.modeB.deltaRadius[i] = (endRadius - d.modeB.radius[i]) / d.timeToLive[i];
        }
    }
}

void ParticleSystem::stopSystem()
{
    // Ends emission only: particles already alive go on ageing and moving in update until their
    // lives run out. Clearing the counter drops emission time saved up so far, so a later restart
    // does not begin with a burst.
    _isActive = false;
    _elapsed = _duration;
    _emitCounter = 0.0f;
}

void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0.0f;
    // Ends every life but leaves _particleCount alone; the slots come free in the sweep of the
    // next update, which also sees to the quads of a batch.
    std::fill(_particleData.timeToLive, _particleData.timeToLive + _particleCount, 0.0f);
}

bool ParticleSystem::isFull() const
{
    return _particleCount == _totalParticles;
}

void ParticleSystem::updateWithNoTime()
{
    // Lives do not shrink in a step of zero, but dead particles are still removed and the quads
    // are still rewritten.
    update(0.0f);
}

// ---- ParticleSystem: the step ------------------------------------------------------------

void ParticleSystem::update(float dt)
{
    // Emission comes before ageing, so particles born in this step lose dt from their lives and
    // are moved in the same step.
    if (_isActive && _emissionRate != 0.0f) {
        // Seconds per particle, the inverse of the emission rate: 50 a second gives 0.02.
        const float rate = 1.0f / _emissionRate;
        const int limit = static_cast<int>(float(_totalParticles) * kParticleCountFactor);
        // Time is not saved up while the system is full; otherwise a long full spell would be
        // followed by a burst as soon as slots came free.
        if (_particleCount < limit) {
            _emitCounter = std::max(_emitCounter + dt, 0.0f);
        }
        // A rate that is negative or not a number emits nothing; an infinite one fills up.
        const int room = std::max(limit - _particleCount, 0);
        const float wanted = _emitCounter / rate;
        int emitCount = 0;
        // Compared as floats before the cast, so an infinite or huge wish never reaches the int
        // conversion. With 0.02 seconds per particle and 0.05 saved, 2.5 are wanted, 2 are emitted
        // and 0.01 stays for the next step.
        if (wanted >= float(room)) {
            emitCount = room;
        } else if (wanted > 0.0f) {
            emitCount = static_cast<int>(wanted);
        }
        addParticles(emitCount);
        if (emitCount > 0) {
            _emitCounter -= rate * float(emitCount);
        }
        _elapsed = std::max(_elapsed + dt, 0.0f);
        if (_duration != -1.0f && _duration < _elapsed) {
            stopSystem();
        }
    }

    for (int i = 0; i < _particleCount; ++i) {
        _particleData.timeToLive[i] -= dt;
    }
    // Closes gaps while scanning. With five particles of which 1 and 4 are dead, reaching 1 drops
    // slot 4, copies 3 into 1 and leaves three live slots. The copied particle is known to be
    // alive, so slot i needs no second look.
    for (int i = 0; i < _particleCount; ++i) {
        if (_particleData.timeToLive[i] > 0.0f) {
            continue;
        }
        // The last live particle takes the dead one's slot; dead ones at the end go first.
        int last = _particleCount - 1;
        while (last > i && _particleData.timeToLive[last] <= 0.0f) {
            --_particleCount;
            --last;
        }
        // Only batched systems number their quads.
        const unsigned int freedQuad = _batchNode ? _particleData.atlasIndex[i] : 0u;
        if (last != i) {
            _particleData.copyParticle(i, last);
        }
        if (_batchNode) {
            if (V3F_C4B_T2F_Quad* quads = batchQuads()) {
                V3F_C4B_T2F_Quad& quad = quads[freedQuad];
                // With all four corners on one point the quad covers no area, so the dead particle
                // is no longer drawn.
                quad.tl.vertices = quad.bl.vertices = quad.tr.vertices = quad.br.vertices = Vec3();
            }
            // The vacated slot inherits the freed quad, so no number is lost or used twice and the
            // next particle emitted there draws into it.
            _particleData.atlasIndex[last] = freedQuad;
        }
        --_particleCount;
        // Reached only when the sweep takes the last particle, so a system that has not emitted
        // yet is not removed.
        if (_particleCount == 0 && _isAutoRemoveOnFinish) {
            unscheduleUpdate();
            // Kept alive to the end of the frame: the scheduler is still inside this call.
            retain();
            autorelease();
            if (_parent) {
                _parent->removeChild(this, true);
            }
            return;
        }
    }

    ParticleData& d = _particleData;
    if (_emitterMode == Mode::GRAVITY) {
        for (int i = 0; i < _particleCount; ++i) {
            float ax = modeA.gravity.x;
            float ay = modeA.gravity.y;
            // Each particle keeps the accelerations it was emitted with, whatever the system's
            // settings are now; only a particle without any skips the unit vectors.
            const float radial = d.modeA.radialAccel[i];
            const float tangential = d.modeA.tangentialAccel[i];
            if (radial != 0.0f || tangential != 0.0f) {
                float rx = 0.0f;
                float ry = 0.0f;
                const float x = d.posx[i];
                const float y = d.posy[i];
                if (x != 0.0f || y != 0.0f) {
                    const float length = std::sqrt(x * x + y * y);
                    // For tiny offsets the squares underflow and the length may come out as 0. The
                    // unit vectors then stay zero and the particle feels gravity alone.
                    if (length >= 2e-37f) {
                        rx = x / length;
                        ry = y / length;
                    }
                }
                // The tangent is the outward direction turned a quarter counter-clockwise. At (3,
                // 4) the outward vector is (0.6, 0.8) and the tangent (-0.8, 0.6), so a radial
                // acceleration of 10 adds (6, 8).
                const float tx = -ry;
                const float ty = rx;
                ax = rx * radial + tx * tangential + modeA.gravity.x;
                ay = ry * radial + ty * tangential + modeA.gravity.y;
            }
            // Velocity is advanced first and the new value moves the particle: from rest, with
            // gravity -10 and dt 0.1, the velocity becomes -1 and the particle moves by -0.1.
            d.modeA.dirX[i] += ax * dt;
            d.modeA.dirY[i] += ay * dt;
            d.posx[i] += d.modeA.dirX[i] * dt * float(_yCoordFlipped);
            d.posy[i] += d.modeA.dirY[i] * dt * float(_yCoordFlipped);
        }
    } else {
        for (int i = 0; i < _particleCount; ++i) {
            d.modeB.angle[i] += d.modeB.degreesPerSecond[i] * dt;
            d.modeB.radius[i] += d.modeB.deltaRadius[i] * dt;
            // The position is rebuilt from angle and radius in each step, so the spawn position
            // drawn in addParticles has no effect in this mode. The minus signs put angle 0 on the
            // left: radius 10 gives (-10, 0).
            d.posx[i] = -std::cos(d.modeB.angle[i]) * d.modeB.radius[i];
            d.posy[i] = -std::sin(d.modeB.angle[i]) * d.modeB.radius[i] * float(_yCoordFlipped);
        }
    }
    for (int i = 0; i < _particleCount; ++i) {
        d.colorR[i] += d.deltaColorR[i] * dt;
        d.colorG[i] += d.deltaColorG[i] * dt;
        d.colorB[i] += d.deltaColorB[i] * dt;
        d.colorA[i] += d.deltaColorA[i] * dt;
        // The floor keeps a shrinking particle from turning to a negative size when a step
        // overshoots the end value.
        d.size[i] = std::max(d.size[i] + d.deltaSize[i] * dt, 0.0f);
        d.rotation[i] += d.deltaRotation[i] * dt;
    }

    updateParticleQuads();
    // Cleared only after the quads are written, as the scale and rotation setters raise it to
    // announce a change since the last step.
    _transformSystemDirty = false;
    if (_visible && !_batchNode) {
        postStep();
    }
}

// ---- ParticleSystem: properties ----------------------------------------------------------

void ParticleSystem::setTotalParticles(int totalParticles)
{
    // The arrays do not grow here: a system allocated for 100 particles stays at 100 when asked
    // for 200. More room takes a new initWithTotalParticles, which also drops the live particles.
    _totalParticles = std::min(clampTotalParticles(totalParticles), _allocatedParticles);
}

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (_texture == texture) {
        return;
    }
    // The system holds one reference to its texture, which the destructor gives back. Null is
    // accepted and leaves the system without one.
    if (texture) {
        texture->retain();
    }
    if (_texture) {
        _texture->release();
    }
    _texture = texture;
    // Has to follow the assignment, since the choice of blend depends on the new texture's alpha.
    updateBlendFunc();
}

void ParticleSystem::updateBlendFunc()
{
    if (!_texture) {
        return;
    }
    const bool premultiplied = _texture->hasPremultipliedAlpha();
    _opacityModifyRGB = false;
    // Only the premultiplied pair is adapted to the texture; any other blend function is kept as
    // set. A texture with straight alpha switches that pair to the non-premultiplied one, since
    // its colours have not been multiplied by alpha yet.
    if (_blendFunc.src == GL_ONE && _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA) {
        if (premultiplied) {
            _opacityModifyRGB = true;
        } else {
            _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        }
    }
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blendFunc != blendFunc) {
        _blendFunc = blendFunc;
        updateBlendFunc();
    }
}

bool ParticleSystem::isBlendAdditive() const
{
    return _blendFunc.src == GL_SRC_ALPHA && _blendFunc.dst == GL_ONE;
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive) {
        _blendFunc = BlendFunc::ADDITIVE;
    } else if (_texture && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    } else {
        // Also the choice when there is no texture yet; setTexture corrects it through
        // updateBlendFunc if the texture turns out to have straight alpha.
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    }
}

void ParticleSystem::setBatchNode(ParticleBatch* batchNode)
{
    if (_batchNode == batchNode) {
        return;
    }
    _batchNode = batchNode;
    // Joining a batch renumbers the quads from 0 in slot order. Leaving one needs no such step,
    // because update uses the numbers only while there is a batch.
    if (batchNode) {
        for (int i = 0; i < _totalParticles; ++i) {
            _particleData.atlasIndex[i] = static_cast<unsigned int>(i);
        }
    }
}

V3F_C4B_T2F_Quad* ParticleSystem::batchQuads() const
{
    TextureAtlas* atlas = _batchNode ? _batchNode->getTextureAtlas() : nullptr;
    // The system's whole range must fit, not just its first quad: start 100 with 50 particles in
    // an atlas of 120 gives null, and update then skips clearing the quad.
    if (!atlas || _atlasIndex < 0 || _atlasIndex + _totalParticles > atlas->getCapacity()) {
        return nullptr;
    }
    return atlas->getQuads() + _atlasIndex;
}

// ---- ParticleSystem: node overrides ------------------------------------------------------

void ParticleSystem::onEnter()
{
    Node::onEnter();
    scheduleUpdateWithPriority(1);
    systemsOnStage().pushBack(this);
}

void ParticleSystem::onExit()
{
    // Unscheduled before the node leaves, so that no step runs while the system is off stage;
    // onEnter schedules it anew and the particles carry on from where they were.
    unscheduleUpdate();
    Node::onExit();
    Vector<ParticleSystem*>& systems = systemsOnStage();
    if (systems.contains(this)) {
        systems.eraseObject(this);
    }
}

void ParticleSystem::setScale(float s)
{
    // Scale and rotation changes raise this flag because they can alter the quads even when no
    // particle has moved; the next update that reaches the quad step clears it.
    _transformSystemDirty = true;
    Node::setScale(s);
}

void ParticleSystem::setScaleX(float newScaleX)
{
    _transformSystemDirty = true;
    Node::setScaleX(newScaleX);
}

void ParticleSystem::setScaleY(float newScaleY)
{
    _transformSystemDirty = true;
    Node::setScaleY(newScaleY);
}

void ParticleSystem::setRotation(float newRotation)
{
    _transformSystemDirty = true;
    Node::setRotation(newRotation);
}

} // namespace kite
