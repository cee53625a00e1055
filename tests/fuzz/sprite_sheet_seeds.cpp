// Writes sprite-sheet seeds into the directory argv[1]: a sheet of each format (0 to 3), each in
// XML, binary and old ASCII form, with trimming, rotation, aliases, a polygon mesh, an anchor, a
// pixel format and ".9.png" frames, all inside the fuzzer's texture.
#include "../host/BplistBuilder.h"
#include "SeedFiles.h"
#include "SheetFuzzing.h"

#include "host/storage/Plist.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using host::plist::Value;

Value dict(host::plist::Dict entries)
{
    return Value::makeDict(std::move(entries));
}

Value text(const char* s)
{
    return Value::makeString(s);
}

// Wraps the frames in the outline all four formats share. Metadata is taken by value because the
// format entry is added to it; without an argument the format is the only entry.
Value sheet(int format, Value frames, host::plist::Dict metadata = {})
{
    metadata.insert(metadata.begin(), {"format", Value::makeInt(format)});
    return dict({{"frames", std::move(frames)}, {"metadata", dict(std::move(metadata))}});
}

// Adds the value and everything below it to the builder, children first, and returns the index of
// the value itself. Indexes mean something only within the builder that gave them, so the whole
// tree must go through one.
size_t binary(BplistBuilder& out, const Value& v)
{
    switch (v.type()) {
    case host::plist::Type::Bool: return out.boolean(v.boolValue());
    case host::plist::Type::Int64: return out.integer(v.intValue());
    case host::plist::Type::Float32: return out.real32(v.float32Value());
    case host::plist::Type::Float64: return out.real64(v.realValue());
    case host::plist::Type::String: return out.ascii(v.stringValue());
    case host::plist::Type::Array: {
        // An array stores references, so its items must be added, and their indexes known, before
        // the array is.
        std::vector<size_t> refs;
        for (const Value& item : v.arrayValue()) {
            refs.push_back(binary(out, item));
        }
        return out.array(refs);
    }
    case host::plist::Type::Dict: {
        std::vector<std::pair<size_t, size_t>> entries;
        for (const auto& entry : v.dictValue()) {
            const size_t key = out.ascii(entry.first);
            entries.push_back({key, binary(out, entry.second)});
        }
        return out.dict(entries);
    }
    // Kinds without a case above become null, so the tree keeps its shape.
    default: return out.null();
    }
}

// Strings are always quoted, because a bare {{16,0},{16,16}} would read as a nested dictionary.
// Quotes and backslashes gain a backslash, so a"b becomes "a\"b"; other characters pass unchanged.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Old ASCII lists hold only text: numbers and truth values are written as it.
std::string ascii(const Value& v)
{
    switch (v.type()) {
    case host::plist::Type::Bool: return v.boolValue() ? "YES" : "NO";
    case host::plist::Type::Int64: return std::to_string(v.intValue());
    case host::plist::Type::Float32:
    // to_string writes six decimals: the offset 1.5 becomes 1.500000.
    case host::plist::Type::Float64: return std::to_string(v.realValue());
    case host::plist::Type::String: return quoted(v.stringValue());
    case host::plist::Type::Array: {
        std::string out = "(";
        for (const Value& item : v.arrayValue()) {
            // The text starts as "(", so a length above 1 means an item is already there and a
            // comma is due. Two aliases give ("hero", "hero-alt"), and an empty array gives ().
            out += (out.size() > 1 ? ", " : "") + ascii(item);
        }
        return out + ")";
    }
    case host::plist::Type::Dict: {
        std::string out = "{";
        for (const auto& entry : v.dictValue()) {
            // Every entry ends with a semicolon, the last one too: {"rotated" = YES; }.
            out += quoted(entry.first) + " = " + ascii(entry.second) + "; ";
        }
        return out + "}";
    }
    default: return "\"\"";
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    // The rectangles below are plain numbers, so a change of either size must stop the build until
    // they are moved. The trimmed frame, for example, ends at 16 + 10 = 26 across and 16 + 12 = 28
    // down, within 32. Rotated frames fit with width and height exchanged as well:
    // {{0,16},{16,12}} then ends at 12 across and 32 down. The ".9.png" frames all take the 16 by
    // 16 square at the origin.
    static_assert(sheetfuzz::kTextureSize == 32 && sheetfuzz::kNinePatchSize == 16, "the frames below lie in it");
    // The first of each pair becomes the file name. Format 0 gives its rectangles as separate
    // numbers, one original width being negative; the later ones use brace strings. In format 3
    // the mesh must agree with its textureRect: the UV corners are the vertices moved by (16,16),
    // so 16 0 becomes 32 16, and the triangles 0 1 2 and 0 2 3 split the square along a diagonal.
    // One alias list is empty, to cover that case too.
    const std::vector<std::pair<std::string, Value>> sheets = {
        {"format0",
         sheet(0, dict({{"plain.png", dict({{"x", Value::makeInt(16)}, {"y", Value::makeInt(0)},
                                            {"width", Value::makeInt(16)}, {"height", Value::makeInt(16)},
                                            {"offsetX", Value::makeInt(0)}, {"offsetY", Value::makeInt(0)},
                                            {"originalWidth", Value::makeInt(16)},
                                            {"originalHeight", Value::makeInt(16)}})},
                        {"trimmed.png", dict({{"x", Value::makeInt(16)}, {"y", Value::makeInt(16)},
                                              {"width", Value::makeInt(10)}, {"height", Value::makeInt(12)},
                                              {"offsetX", Value::makeFloat64(1.5)}, {"offsetY", Value::makeInt(-1)},
                                              {"originalWidth", Value::makeInt(-14)},
                                              {"originalHeight", Value::makeInt(16)}})}}))},
        {"format1",
         sheet(1,
               dict({{"a.png", dict({{"frame", text("{{16,0},{16,16}}")}, {"offset", text("{0,0}")},
                                     {"sourceSize", text("{16,16}")}})},
                     {"button.9.png", dict({{"frame", text("{{0,0},{16,16}}")}, {"offset", text("{0,0}")},
                                            {"sourceSize", text("{16,16}")}})}}),
               {{"size", text("{32,32}")}})},
        {"format2",
         sheet(2,
               dict({{"turned.png", dict({{"frame", text("{{0,16},{16,12}}")}, {"offset", text("{1,0}")},
                                          {"sourceSize", text("{18,12}")}, {"rotated", Value::makeBool(true)}})},
                     {"button.9.png", dict({{"frame", text("{{0,0},{16,16}}")}, {"offset", text("{0,0}")},
                                            {"sourceSize", text("{16,16}")}, {"rotated", Value::makeBool(false)}})}}),
               {{"size", text("{32,32}")}, {"pixelFormat", text("RGBA4444")}, {"textureFileName", text("sheet.png")}})},
        {"format3",
         sheet(3,
               dict({{"hero.png",
                      dict({{"spriteSize", text("{16,16}")}, {"spriteOffset", text("{0,0}")},
                            {"spriteSourceSize", text("{16,16}")}, {"textureRect", text("{{16,16},{16,16}}")},
                            {"textureRotated", Value::makeBool(false)},
                            {"aliases", Value::makeArray({text("hero"), text("hero-alt")})},
                            {"vertices", text("0 0 16 0 16 16 0 16")}, {"verticesUV", text("16 16 32 16 32 32 16 32")},
                            {"triangles", text("0 1 2 0 2 3")}, {"anchor", text("{0.5,0.25}")}})},
                     {"side.png", dict({{"spriteSize", text("{16,12}")}, {"spriteOffset", text("{0,-2}")},
                                        {"spriteSourceSize", text("{16,16}")}, {"textureRect", text("{{16,0},{16,12}}")},
                                        {"textureRotated", Value::makeBool(true)}, {"aliases", Value::makeArray()}})},
                     {"panel.9.png", dict({{"spriteSize", text("{16,16}")}, {"spriteOffset", text("{0,0}")},
                                           {"spriteSourceSize", text("{16,16}")}, {"textureRect", text("{{0,0},{16,16}}")},
                                           {"textureRotated", Value::makeBool(true)},
                                           {"aliases", Value::makeArray({text("panel")})}})}}),
               {{"size", text("{32,32}")}, {"pixelFormat", text("RGBA8888")}})},
    };
    bool ok = true;
    for (const auto& [name, value] : sheets) {
        std::string xml;
        // A sheet that fails to serialize is not written as XML, but its other two forms and the
        // remaining sheets still are; the failure shows only in the exit status.
        ok &= host::plist::serializeXml(value, xml) && seedfiles::write(dir, name + ".plist", xml);
        // A new builder for each sheet, so that indexes start afresh and no objects of the
        // previous sheet end up in this file.
        BplistBuilder builder(2);
        const size_t top = binary(builder, value);
        ok &= seedfiles::write(dir, name + ".bplist", builder.build(top));
        // The endings only keep the three forms apart: the fuzzer copies its input to a path of
        // its own, so the form has to be told from the bytes.
        ok &= seedfiles::write(dir, name + ".txt", ascii(value));
    }
    return ok ? 0 : 1;
}
