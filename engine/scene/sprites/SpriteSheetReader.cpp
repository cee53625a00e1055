/*
 * Builds a sprite frame from one dictionary entry in two stages: a reader chosen by the format
 * number fills a Geometry, then the region is checked against the texture before a frame is
 * created. The readers share one convention: they return false or null on failure and leave the
 * reason in `fault`, which makeFrame logs with the frame and sheet names. For format 3 an optional
 * mesh and anchor point are applied to the finished frame, and a failure there costs only that
 * extra, not the frame. makeFrame is const, so one reader can serve many entries of a sheet.
 */
#include "scene/sprites/SpriteSheetReader.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/sprites/SpriteFrame.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kite {

namespace {

// Larger meshes could not be indexed with 16 bits or would not fit one renderer batch.
constexpr size_t kMaxPolygonVertices = 65536;
// 98304 indices are 32768 whole triangles.
constexpr size_t kMaxPolygonIndices = 98304;

// Walks brace texts strictly: every number must be a finite decimal.
class BraceCursor {
public:
    // Keeps a pointer into the text without copying it, so the string must outlive the cursor and
    // stay unchanged.
    explicit BraceCursor(const std::string& text) : _p(text.c_str()) {}

    bool eat(char c)
    {
        skipSpace();
        if (*_p != c) {
            return false;
        }
        ++_p;
        return true;
    }
    bool number()
    {
        skipSpace();
        char* end = nullptr;
        // strtod also accepts "nan" and "inf" and overflows to infinity for text like 1e999, so
        // the result must pass isfinite. `end` equal to `_p` means that no number was there.
        const double v = std::strtod(_p, &end);
        if (end == _p || !std::isfinite(v)) {
            return false;
        }
        _p = end;
        return true;
    }
    // A failed step leaves the cursor in the middle of the text. Callers give up at the first
    // false and never retry from there.
    bool pair() { return eat('{') && number() && eat(',') && number() && eat('}'); }
    bool atEnd()
    {
        skipSpace();
        return *_p == '\0';
    }

private:
    void skipSpace()
    {
        // isspace is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast.
        while (*_p && std::isspace(static_cast<unsigned char>(*_p))) {
            ++_p;
        }
    }

    const char* _p;
};

bool isPairText(const std::string& text)
{
    BraceCursor c(text);
    // Without atEnd, "{1,2}x" would pass because its beginning is a valid pair.
    return c.pair() && c.atEnd();
}

bool isRectText(const std::string& text)
{
    BraceCursor c(text);
    // For "{{1,2},{30,40}}" the outer brace is eaten first, then each pair eats its own braces,
    // with one comma between them.
    return c.eat('{') && c.pair() && c.eat(',') && c.pair() && c.eat('}') && c.atEnd();
}

// Text is left out on purpose of this list: readNumber parses it separately and turns the
// remaining types into a fault.
bool isNumeric(Value::Type type)
{
    switch (type) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return true;
    default:
        return false;
    }
}

// A null value counts as missing. The result points into the dictionary, so it is valid only while
// that entry lives.
const Value* find(const ValueMap& d, const char* key, std::string* fault)
{
    auto it = d.find(key);
    if (it == d.end() || it->second.isNull()) {
        *fault = StringUtils::format("missing \"%s\"", key);
        return nullptr;
    }
    return &it->second;
}

bool readNumber(const ValueMap& d, const char* key, float* out, std::string* fault)
{
    const Value* v = find(d, key, fault);
    if (!v) {
        return false;
    }
    // NAN marks each rejected case, so the single isfinite test below reports them all with the
    // same fault.
    double number = 0.0;
    if (isNumeric(v->getType())) {
        number = v->asDouble();
    } else if (v->getType() == Value::Type::STRING) {
        const std::string text = v->asString();
        BraceCursor c(text);
        // The whole text has to be one number: "12px" reads 12, then fails atEnd.
        if (!c.number() || !c.atEnd()) {
            number = NAN;
        } else {
            number = v->asDouble();
        }
    } else {
        number = NAN;
    }
    if (!std::isfinite(number)) {
        *fault = StringUtils::format("\"%s\" is not a number", key);
        return false;
    }
    *out = static_cast<float>(number);
    return true;
}

// Accepts a value of whatever type and relies on asBool to convert it; only a missing or null
// value is a fault.
bool readBool(const ValueMap& d, const char* key, bool* out, std::string* fault)
{
    const Value* v = find(d, key, fault);
    if (!v) {
        return false;
    }
    *out = v->asBool();
    return true;
}

// shape: 2 for {a,b}, 4 for {{a,b},{c,d}}.
const Value* findBraces(const ValueMap& d, const char* key, int shape, std::string* fault)
{
    const Value* v = find(d, key, fault);
    if (!v) {
        return nullptr;
    }
    // The type is tested first, so asString is taken only from values that are text already. The
    // shape check must precede the fromString calls in readPoint, readSize and readRect, which
    // report no errors here.
    const bool ok = v->getType() == Value::Type::STRING
                    && (shape == 2 ? isPairText(v->asString()) : isRectText(v->asString()));
    if (!ok) {
        *fault = StringUtils::format("\"%s\" is not a %s text", key, shape == 2 ? "{a,b}" : "{{x,y},{w,h}}");
        return nullptr;
    }
    return v;
}

bool readPoint(const ValueMap& d, const char* key, Vec2* out, std::string* fault)
{
    const Value* v = findBraces(d, key, 2, fault);
    if (v) {
        *out = pointFromString(v->asString());
    }
    return v != nullptr;
}

bool readSize(const ValueMap& d, const char* key, Size* out, std::string* fault)
{
    const Value* v = findBraces(d, key, 2, fault);
    if (v) {
        *out = sizeFromString(v->asString());
    }
    return v != nullptr;
}

bool readRect(const ValueMap& d, const char* key, Rect* out, std::string* fault)
{
    const Value* v = findBraces(d, key, 4, fault);
    if (v) {
        *out = rectFromString(v->asString());
    }
    return v != nullptr;
}

// Checks only that the value is text. Whether the counts and indices make sense is for readPolygon
// to decide.
bool readIntegerList(const ValueMap& d, const char* key, std::vector<int>* out, std::string* fault)
{
    const Value* v = find(d, key, fault);
    if (!v) {
        return false;
    }
    if (v->getType() != Value::Type::STRING) {
        *fault = StringUtils::format("\"%s\" is not a list of integers", key);
        return false;
    }
    *out = utils::parseIntegerList(v->asString());
    return true;
}

} // namespace

// The texture pointer is stored without taking a reference. It must not be null, since
// insideTexture reads its size, and must stay alive as long as the reader is used.
SpriteSheetReader::SpriteSheetReader(int format, const Size& metadataSize, Texture2D* texture)
    : _format(format), _metadataSize(metadataSize), _texture(texture)
{
}

// `aliases` may be null when the caller does not want them. On a rejected entry it is emptied, so
// names gathered from that entry cannot be registered for a frame that does not exist.
SpriteFrame* SpriteSheetReader::makeFrame(const std::string& sheet, const std::string& name, const Value& entry,
                                          std::vector<std::string>* aliases) const
{
    std::string fault;
    Geometry g;
    bool ok = false;
    if (entry.getType() != Value::Type::MAP) {
        fault = "the entry is not a dictionary";
    } else {
        const ValueMap& d = entry.asValueMap();
        switch (_format) {
        case 0:
            ok = readFormat0(d, &g, &fault);
            break;
        case 1:
        case 2:
            ok = readFormat1or2(d, &g, &fault);
            break;
        case 3:
            ok = readFormat3(d, &g, aliases, &fault);
            break;
        default:
            fault = StringUtils::format("format %d is not a sheet format", _format);
            break;
        }
        // Runs only after a successful read, because a reader that stops halfway leaves the
        // Geometry partly filled.
        if (ok && !insideTexture(g)) {
            ok = false;
            fault = StringUtils::format("rect (%g, %g, %g, %g)%s lies outside the %d x %d texture",
                                        g.rect.origin.x, g.rect.origin.y, g.rect.size.width, g.rect.size.height,
                                        g.rotated ? " rotated" : "", _texture->getPixelsWide(),
                                        _texture->getPixelsHigh());
        }
    }
    if (!ok) {
        log("SpriteFrameCache: skipped frame '%s' of %s: %s", name.c_str(), sheet.c_str(), fault.c_str());
        // Format 3 may have filled the list already when the bounds check fails, or may have
        // stopped at a bad element after storing earlier ones.
        if (aliases) {
            aliases->clear();
        }
        return nullptr;
    }

    SpriteFrame* frame = SpriteFrame::createWithTexture(_texture, g.rect, g.rotated, g.offset, g.untrimmedSize);
    // Formats 0 to 2 are finished here; the mesh and the anchor are looked up for format 3 alone.
    if (!frame || _format != 3) {
        return frame;
    }
    const ValueMap& d = entry.asValueMap();
    // "vertices" decides whether a mesh is expected; once it is present, "verticesUV" and
    // "triangles" are required too. readPolygon touches the frame only as its last step, so after
    // a failure the quad is intact.
    if (d.count("vertices") && !readPolygon(d, g, frame, &fault)) {
        log("SpriteFrameCache: frame '%s' of %s keeps a plain quad: %s", name.c_str(), sheet.c_str(), fault.c_str());
    }
    if (d.count("anchor")) {
        Vec2 anchor;
        if (readPoint(d, "anchor", &anchor, &fault)) {
            frame->setAnchorPoint(anchor);
        } else {
            log("SpriteFrameCache: frame '%s' of %s has no anchor point: %s", name.c_str(), sheet.c_str(),
                fault.c_str());
        }
    }
    return frame;
}

// `ow` and `oh` are read only to check that both values are numbers. The size itself comes from
// the integer values without their sign, so an originalWidth of -64 gives 64.
bool SpriteSheetReader::readFormat0(const ValueMap& d, Geometry* g, std::string* fault) const
{
    float x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0, ow = 0, oh = 0;
    if (!readNumber(d, "x", &x, fault) || !readNumber(d, "y", &y, fault) || !readNumber(d, "width", &w, fault)
        || !readNumber(d, "height", &h, fault) || !readNumber(d, "offsetX", &ox, fault)
        || !readNumber(d, "offsetY", &oy, fault) || !readNumber(d, "originalWidth", &ow, fault)
        || !readNumber(d, "originalHeight", &oh, fault)) {
        return false;
    }
    g->rect = Rect(x, y, w, h);
    g->offset = Vec2(ox, oy);
    // Integers, and some packers write them negative.
    g->untrimmedSize = Size(static_cast<float>(std::abs(d.at("originalWidth").asInt())),
                            static_cast<float>(std::abs(d.at("originalHeight").asInt())));
    return true;
}

bool SpriteSheetReader::readFormat1or2(const ValueMap& d, Geometry* g, std::string* fault) const
{
    if (!readRect(d, "frame", &g->rect, fault) || !readPoint(d, "offset", &g->offset, fault)
        || !readSize(d, "sourceSize", &g->untrimmedSize, fault)) {
        return false;
    }
    // Format 1 stops at the first test and keeps `rotated` at its default of false; format 2 must
    // supply the key.
    return _format != 2 || readBool(d, "rotated", &g->rotated, fault);
}

bool SpriteSheetReader::readFormat3(const ValueMap& d, Geometry* g, std::vector<std::string>* aliases,
                                    std::string* fault) const
{
    Size spriteSize;
    Rect textureRect;
    if (!readSize(d, "spriteSize", &spriteSize, fault) || !readPoint(d, "spriteOffset", &g->offset, fault)
        || !readSize(d, "spriteSourceSize", &g->untrimmedSize, fault)
        || !readRect(d, "textureRect", &textureRect, fault) || !readBool(d, "textureRotated", &g->rotated, fault)) {
        return false;
    }
    // The key is required even when the caller passes no list, but an empty array is accepted.
    const Value* list = find(d, "aliases", fault);
    if (!list) {
        return false;
    }
    if (list->getType() != Value::Type::VECTOR) {
        *fault = "\"aliases\" is not an array";
        return false;
    }
    if (aliases) {
        // Starts from an empty list, so aliases of an earlier entry do not carry over when the
        // caller reuses the vector. A single element that is not text rejects the whole frame.
        aliases->clear();
        for (const Value& alias : list->asValueVector()) {
            if (alias.getType() != Value::Type::STRING) {
                *fault = "\"aliases\" holds something other than text";
                return false;
            }
            aliases->push_back(alias.asString());
        }
    }
    // Only the origin of "textureRect" is used; its size is parsed and then dropped. With
    // "{{10,20},{50,30}}" and a spriteSize of "{30,50}" the rect becomes (10, 20, 30, 50), and
    // insideTexture turns the size when the frame is rotated.
    g->rect = Rect(textureRect.origin, spriteSize);
    return true;
}

bool SpriteSheetReader::insideTexture(const Geometry& g) const
{
    const Rect& r = g.rect;
    // A rotated region occupies the turned rectangle in the texture.
    const float storedW = g.rotated ? r.size.height : r.size.width;
    // A rotated 30 x 50 frame takes 50 pixels across and 30 down. At x = 980 in a texture 1024
    // wide it ends at 1030 and is rejected, although the unturned 30 would fit. Ending exactly on
    // the edge is allowed.
    const float storedH = g.rotated ? r.size.width : r.size.height;
    const float texW = static_cast<float>(_texture->getPixelsWide());
    const float texH = static_cast<float>(_texture->getPixelsHigh());
    return r.origin.x >= 0 && r.origin.y >= 0 && storedW >= 0 && storedH >= 0 && r.origin.x + storedW <= texW
           && r.origin.y + storedH <= texH;
}

// All checks come before the first allocation, so a false return leaves nothing to free and the
// frame unchanged.
bool SpriteSheetReader::readPolygon(const ValueMap& d, const Geometry& g, SpriteFrame* frame,
                                    std::string* fault) const
{
    std::vector<int> vertices;
    std::vector<int> uvs;
    std::vector<int> indices;
    if (!readIntegerList(d, "vertices", &vertices, fault) || !readIntegerList(d, "verticesUV", &uvs, fault)
        || !readIntegerList(d, "triangles", &indices, fault)) {
        return false;
    }
    // Both lists are flat x,y sequences: 8 numbers are 4 vertices. Equal lengths are required
    // because the fill loop reads both with the same subscripts.
    const size_t vertCount = vertices.size() / 2;
    if (vertices.size() % 2 != 0 || vertices.size() != uvs.size()) {
        *fault = StringUtils::format("%zu \"vertices\" and %zu \"verticesUV\" numbers do not pair up", vertices.size(),
                                     uvs.size());
        return false;
    }
    if (indices.size() % 3 != 0) {
        *fault = StringUtils::format("%zu \"triangles\" indices are not whole triangles", indices.size());
        return false;
    }
    // With at most 65536 vertices the highest valid index is 65535, which still fits an unsigned
    // short. The limits also keep the counts within int for the casts below.
    if (vertCount > kMaxPolygonVertices || indices.size() > kMaxPolygonIndices) {
        *fault = StringUtils::format("%zu vertices and %zu indices are too many", vertCount, indices.size());
        return false;
    }
    // Has to pass before the indices are narrowed: a negative or too large one would otherwise
    // wrap to some other vertex. With no vertices, any index fails.
    for (int index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= vertCount) {
            *fault = StringUtils::format("index %d is not one of the %zu vertices", index, vertCount);
            return false;
        }
    }
    // Both sizes are divisors for the texture coordinates. Written as a negated comparison, the
    // test also catches NaN, which `<= 0` would let through.
    if (!(_metadataSize.width > 0) || !(_metadataSize.height > 0)) {
        *fault = "the metadata size is not positive";
        return false;
    }

    const float scale = Director::getInstance()->getContentScaleFactor();
    PolygonInfo info;
    info.triangles.vertCount = static_cast<int>(vertCount);
    info.triangles.indexCount = static_cast<int>(indices.size());
    info.triangles.verts = vertCount ? new V3F_C4B_T2F[vertCount] : nullptr;
    info.triangles.indices = indices.empty() ? nullptr : new unsigned short[indices.size()];
    for (size_t i = 0; i < vertCount; ++i) {
        V3F_C4B_T2F& v = info.triangles.verts[i];
        // Positions are divided by the content scale and y is flipped within the untrimmed height:
        // with a height of 100, a y of 30 and a scale of 2, the result is (100 - 30) / 2 = 35.
        v.vertices = Vec3(static_cast<float>(vertices[2 * i]) / scale,
                          (g.untrimmedSize.height - static_cast<float>(vertices[2 * i + 1])) / scale, 0.0f);
        v.colors = Color4B::WHITE;
        // Texture coordinates are normalised by the size given in the metadata, not by the size of
        // the loaded texture: 512 of 1024 gives 0.5.
        v.texCoords.u = static_cast<float>(uvs[2 * i]) / _metadataSize.width;
        v.texCoords.v = static_cast<float>(uvs[2 * i + 1]) / _metadataSize.height;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        info.triangles.indices[i] = static_cast<unsigned short>(indices[i]);
    }
    info.setRect(Rect(0, 0, g.untrimmedSize.width, g.untrimmedSize.height));
    frame->setPolygonInfo(info);
    return true;
}

} // namespace kite
