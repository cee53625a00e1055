/*
 * Connects the engine's file utilities to the host: it looks up files and directories, and reads
 * and writes property lists as ValueMap and ValueVector. Absolute paths go to the file system and
 * relative ones to the application bundle. Reading parses a host property-list tree and converts
 * it with fromPlist, which empties parts of that tree as it goes; writing goes the other way
 * through toPlist. A map is compacted before it is written, because a property list has no place
 * for null values.
 */
#include "platform/ios/FileUtilsApple.h"

#include "foundation/Log.h"
#include "host/storage/Bundle.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"
#include "host/storage/Plist.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ftw.h>

namespace kite {

namespace {

namespace plist = host::plist;

// Declared ahead because fillMap and fromPlist call each other for nested dictionaries.
Value fromPlist(plist::Value& source);

void fillMap(plist::Dict& dict, ValueMap& map)
{
    // Keys are moved out, so the source dictionary must not be used after this call.
    map.reserve(dict.size());
    for (auto& [key, value] : dict) {
        // A repeated key keeps its last value, as the platform's dictionaries do.
        map[std::move(key)] = fromPlist(value);
    }
}

// The read mapping. Contents are moved out of the source where the engine's types allow it.
Value fromPlist(plist::Value& source)
{
    switch (source.type()) {
    case plist::Type::String:
        return Value(source.stringValue());
    case plist::Type::Bool:
        return Value(source.boolValue());
    case plist::Type::Float32:
        return Value(source.float32Value());
    case plist::Type::Float64:
        return Value(source.realValue());
    case plist::Type::Int64:
        // The number's 32-bit reading: wider integers keep their low 32 bits.
        return Value(static_cast<int>(static_cast<uint32_t>(source.intValue())));
    case plist::Type::Dict: {
        Value out;
        // The reset gives the Value an empty map, which is then filled in place so that the
        // finished map need not be copied.
        out.reset(Value::Type::MAP);
        fillMap(*source.dictIf(), out.asValueMap());
        return out;
    }
    case plist::Type::Array: {
        Value out;
        out.reset(Value::Type::VECTOR);
        ValueVector& vector = out.asValueVector();
        plist::Array& array = *source.arrayIf();
        vector.reserve(array.size());
        for (plist::Value& element : array) {
            vector.push_back(fromPlist(element));
        }
        return out;
    }
    default:
        // Dates, data and nulls have no counterpart in Value.
        return Value();
    }
}

// The write mapping. None and integer-keyed maps become the null that no list can hold.
plist::Value toPlist(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::BYTE:
        // Bytes and unsigned numbers are written as plain integers, so reading the file back gives
        // INTEGER values; the original type is not kept.
        return plist::Value::makeInt(static_cast<int>(value.asByte()));
    case Value::Type::INTEGER:
        return plist::Value::makeInt(value.asInt());
    case Value::Type::UNSIGNED:
        return plist::Value::makeInt(value.asUnsignedInt());
    case Value::Type::FLOAT:
        // Float and double keep separate widths in the tree, matching the two cases that fromPlist
        // tells apart.
        return plist::Value::makeFloat32(value.asFloat());
    case Value::Type::DOUBLE:
        return plist::Value::makeFloat64(value.asDouble());
    case Value::Type::BOOLEAN:
        return plist::Value::makeBool(value.asBool());
    case Value::Type::STRING:
        return plist::Value::makeString(value.asString());
    case Value::Type::VECTOR: {
        plist::Array array;
        array.reserve(value.asValueVector().size());
        for (const Value& element : value.asValueVector()) {
            array.push_back(toPlist(element));
        }
        return plist::Value::makeArray(std::move(array));
    }
    case Value::Type::MAP: {
        plist::Dict dict;
        dict.reserve(value.asValueMap().size());
        for (const auto& [key, element] : value.asValueMap()) {
            dict.emplace_back(key, toPlist(element));
        }
        // Sorted keys make the written file the same for the same map.
        std::sort(dict.begin(), dict.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return plist::Value::makeDict(std::move(dict));
    }
    default:
        return plist::Value();
    }
}

int removeEntryLoggingErrors(const char* path, const struct stat*, int, struct FTW*)
{
    // std::remove deletes files and empty directories alike. A non-zero result stops the nftw
    // walk, so the first failure ends the removal and leaves the remaining entries in place.
    int result = std::remove(path);
    if (result != 0) {
        log("Fail to remove: %s ", path);
    }
    return result;
}

} // namespace

FileUtilsApple::FileUtilsApple() = default;
FileUtilsApple::~FileUtilsApple() = default;

std::string FileUtilsApple::getWritablePath() const
{
    // The lock covers both the test and the copy of _writablePath. The mutex is recursive, so a
    // thread that already holds it may call this.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_writablePath.empty()) {
        return _writablePath;
    }
    // The default ends in a slash, so callers can append a file name directly; a path that was set
    // is returned unchanged.
    return host::documentsDirectory() + "/";
}

bool FileUtilsApple::isFileExistInternal(const std::string& filePath) const
{
    if (filePath.empty()) {
        return false;
    }
    if (filePath[0] == '/') {
        return host::fileExists(filePath);
    }
    size_t slash = filePath.find_last_of('/');
    // The directory part keeps its slash: "ui/icon.png" is looked up as "icon.png" in "ui/", and a
    // bare "icon.png" in "".
    std::string directory = slash == std::string::npos ? "" : filePath.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    return !host::bundleResource(file, "", directory).empty();
}

std::string FileUtilsApple::getFullPathForFilenameWithinDirectory(const std::string& directory,
                                                                  const std::string& filename) const
{
    if (!directory.empty() && directory[0] == '/') {
        // The two parts are joined without a separator, so an absolute directory must end in a
        // slash: "/data/" and "a.png" give "/data/a.png". A missing file gives an empty string.
        std::string fullPath = directory + filename;
        return host::fileExists(fullPath) ? fullPath : "";
    }
    return host::bundleResource(filename, "", directory);
}

std::string FileUtilsApple::getPathForDirectory(const std::string& dir,
                                                const std::string& resolutionDirectory,
                                                const std::string& searchPath) const
{
    std::string path = searchPath + resolutionDirectory + dir;
    // One trailing slash is dropped, so "/data/" with "maps/" gives "/data/maps".
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (!path.empty() && path[0] == '/') {
        bool isDirectory = false;
        // An ordinary file at this path does not count and gives an empty string, like a missing
        // one.
        return host::fileExists(path, &isDirectory) && isDirectory ? path : "";
    }
    return host::bundleResource(path);
}

ValueMap FileUtilsApple::getValueMapFromFile(const std::string& filename)
{
    Data data = getDataFromFile(filename);
    // getValueMapFromData takes its size as an int. Without this limit a larger size would not
    // survive the cast and could turn negative, which that method treats as no data.
    if (data.getSize() > INT_MAX) {
        log("FileUtils: %s is too large for a property list", filename.c_str());
        return ValueMap();
    }
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()),
                               static_cast<int>(data.getSize()));
}

ValueMap FileUtilsApple::getValueMapFromData(const char* filedata, int filesize)
{
    ValueMap map;
    // Empty input, data that cannot be parsed and a root of another type all give an empty map, so
    // the caller cannot tell them from an empty dictionary.
    if (!filedata || filesize <= 0) {
        return map;
    }
    std::optional<plist::Value> root = plist::parse(filedata, static_cast<size_t>(filesize));
    if (!root) {
        return map;
    }
    if (root->type() != plist::Type::Dict) {
        log("FileUtils: the property list's root is not a dictionary");
        return map;
    }
    fillMap(*root->dictIf(), map);
    return map;
}

ValueVector FileUtilsApple::getValueVectorFromFile(const std::string& filename)
{
    ValueVector vector;
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty() || !host::fileExists(fullPath)) {
        return vector;
    }
    // The array is read straight from the resolved path, whereas getValueMapFromFile loads the
    // bytes first. Every failure gives an empty vector.
    std::optional<plist::Value> root = plist::readFile(fullPath);
    if (!root) {
        return vector;
    }
    if (root->type() != plist::Type::Array) {
        log("FileUtils: the property list's root in %s is not an array", fullPath.c_str());
        return vector;
    }
    plist::Array& array = *root->arrayIf();
    vector.reserve(array.size());
    for (plist::Value& element : array) {
        vector.push_back(fromPlist(element));
    }
    return vector;
}

bool FileUtilsApple::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    return writeValueMapToFile(dict, fullPath);
}

// The platform's writers of FileUtils: the property-list service writes atomically.
bool FileUtils::writeValueMapToFile(ValueMap dict, const std::string& fullPath)
{
    // The map was passed by value, so compacting it leaves the caller's map untouched. It has to
    // happen before the conversion, as toPlist turns a None value into a null instead of leaving
    // it out.
    valueMapCompact(dict);
    Value root;
    root.reset(Value::Type::MAP);
    root.asValueMap() = std::move(dict);
    return plist::writeFile(toPlist(root), fullPath);
}

bool FileUtils::writeValueVectorToFile(ValueVector vecData, const std::string& fullPath)
{
    plist::Array array;
    array.reserve(vecData.size());
    for (const Value& element : vecData) {
        array.push_back(toPlist(element));
    }
    return plist::writeFile(plist::Value::makeArray(std::move(array)), fullPath);
}

// Removes None values at every depth, in place: {a: None, b: [None, 1]} becomes {b: [1]}. A
// container left empty by this is kept.
void FileUtilsApple::valueMapCompact(ValueMap& valueMap)
{
    for (auto it = valueMap.begin(); it != valueMap.end();) {
        Value::Type type = it->second.getType();
        if (type == Value::Type::NONE) {
            // erase returns the next entry, so the loop must continue without advancing again or
            // it would skip one.
            it = valueMap.erase(it);
            continue;
        }
        if (type == Value::Type::MAP) {
            valueMapCompact(it->second.asValueMap());
        } else if (type == Value::Type::VECTOR) {
            valueVectorCompact(it->second.asValueVector());
        }
        ++it;
    }
}

void FileUtilsApple::valueVectorCompact(ValueVector& valueVector)
{
    // Removing nulls moves later elements forward, so indexes can change. It is done before the
    // loop, which then descends only into the elements that remain.
    valueVector.erase(std::remove_if(valueVector.begin(), valueVector.end(),
                                     [](const Value& v) { return v.isNull(); }),
                      valueVector.end());
    for (Value& element : valueVector) {
        if (element.getType() == Value::Type::MAP) {
            valueMapCompact(element.asValueMap());
        } else if (element.getType() == Value::Type::VECTOR) {
            valueVectorCompact(element.asValueVector());
        }
    }
}

bool FileUtilsApple::createDirectory(const std::string& dirPath)
{
    if (isDirectoryExist(dirPath)) {
        return true;
    }
    return host::createDirectory(dirPath, true);
}

bool FileUtilsApple::removeDirectory(const std::string& dirPath)
{
    if (dirPath.empty()) {
        return false;
    }
    // FTW_DEPTH visits a directory's contents before the directory itself, which must be empty
    // when it is removed. FTW_PHYS does not follow symbolic links, so a link is removed and its
    // target stays. The walk keeps at most 64 descriptors open, and a path that does not exist
    // gives false.
    return ::nftw(dirPath.c_str(), removeEntryLoggingErrors, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace kite
