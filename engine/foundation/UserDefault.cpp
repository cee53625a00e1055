#include "foundation/UserDefault.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"
#include "host/storage/UserDefaults.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace kite {

namespace {

using host::plist::Value;

UserDefault* s_userDefault = nullptr;
std::string s_filePath;
bool s_isFilePathInitialized = false;

const char* const kLegacyFileName = "UserDefault.xml";

host::UserDefaults& store()
{
    return host::UserDefaults::standard();
}

// The legacy document and the entry named by key in it; no element when there is none.
struct LegacyNode {
    std::unique_ptr<tinyxml2::XMLDocument> document;
    tinyxml2::XMLElement* element = nullptr;
};

LegacyNode findLegacyNode(const char* key)
{
    LegacyNode found;
    const std::string& path = UserDefault::getXMLFilePath();
    if (!key || !host::fileExists(path)) {
        return found;
    }
    found.document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    switch (found.document->LoadFile(path.c_str())) {
    case tinyxml2::XML_ERROR_FILE_NOT_FOUND:
    case tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED:
    case tinyxml2::XML_ERROR_FILE_READ_ERROR:
    case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
        log("can not read xml file");
        return found;
    default:
        break;
    }
    tinyxml2::XMLElement* root = found.document->RootElement();
    if (!root) {
        log("read root node error");
        return found;
    }
    tinyxml2::XMLElement* entry = root->FirstChildElement();
    if (!entry) {
        // Every entry has moved into the store: the file has done its job.
        std::remove(path.c_str());
        return found;
    }
    for (; entry; entry = entry->NextSiblingElement()) {
        if (std::strcmp(entry->Name(), key) == 0) {
            found.element = entry;
            break;
        }
    }
    return found;
}

void removeLegacyNode(LegacyNode& node)
{
    if (node.element) {
        node.document->DeleteNode(node.element);
        node.element = nullptr;
        node.document->SaveFile(UserDefault::getXMLFilePath().c_str(), false);
    }
    node.document.reset();
}

// The entry's text when the legacy file holds the key with some content. An entry without
// content is removed here; the caller then reads the store.
std::optional<std::string> legacyText(LegacyNode& node)
{
    if (!node.element) {
        return std::nullopt;
    }
    const tinyxml2::XMLNode* content = node.element->FirstChild();
    if (!content) {
        removeLegacyNode(node);
        return std::nullopt;
    }
    return std::string(content->Value() ? content->Value() : "");
}

// The legacy entry for key, as parse reads its text, moved into the store. Nothing when the file
// holds no such entry or parse finds no value in the text; that entry then stays in the file.
template <class Parse>
std::optional<Value> takeLegacyValue(const char* key, const Parse& parse)
{
    LegacyNode node = findLegacyNode(key);
    std::optional<std::string> text = legacyText(node);
    std::optional<Value> value;
    if (text) {
        value = parse(*text);
    }
    if (value && store().set(key, *value)) {
        removeLegacyNode(node);
    }
    return value;
}

std::optional<Value> base64Value(const std::string& text)
{
    unsigned char* decoded = nullptr;
    const int length = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned int>(text.size()), &decoded);
    std::optional<Value> value;
    if (decoded && length > 0) {
        value = Value::makeData(host::plist::Bytes(decoded, decoded + length));
    }
    std::free(decoded);
    return value;
}

// A stored number (or text read as one); data has no numeric reading.
std::optional<Value> numberForKey(const char* key)
{
    if (!key) {
        return std::nullopt;
    }
    std::optional<Value> value = store().object(key);
    if (value && value->type() == host::plist::Type::Data) {
        return std::nullopt;
    }
    return value;
}

bool storeValue(const char* key, const Value& value)
{
    if (!key) {
        log("UserDefault: a value needs a key");
        return false;
    }
    LegacyNode stale = findLegacyNode(key);
    removeLegacyNode(stale);
    return store().set(key, value);
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_userDefault) {
        initXMLFilePath();
        s_userDefault = new (std::nothrow) UserDefault();
    }
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    delete s_userDefault;
    s_userDefault = nullptr;
}

void UserDefault::initXMLFilePath()
{
    if (!s_isFilePathInitialized) {
        s_filePath = host::cachesDirectory() + "/" + kLegacyFileName;
        s_isFilePathInitialized = true;
    }
}

const std::string& UserDefault::getXMLFilePath()
{
    return s_filePath;
}

UserDefault::~UserDefault() = default;

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    std::optional<Value> value =
        takeLegacyValue(key, [](const std::string& text) { return Value::makeBool(text == "true"); });
    if (!value) {
        value = numberForKey(key);
    }
    return value ? host::UserDefaults::boolValue(*value) : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    std::optional<Value> value =
        takeLegacyValue(key, [](const std::string& text) { return Value::makeInt(std::atoi(text.c_str())); });
    if (!value) {
        value = numberForKey(key);
    }
    return value ? host::UserDefaults::intValue(*value) : defaultValue;
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    std::optional<Value> value = takeLegacyValue(key, [](const std::string& text) {
        return Value::makeFloat32(static_cast<float>(std::atof(text.c_str())));
    });
    if (!value) {
        value = numberForKey(key);
    }
    return value ? host::UserDefaults::floatValue(*value) : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    std::optional<Value> value =
        takeLegacyValue(key, [](const std::string& text) { return Value::makeFloat64(std::atof(text.c_str())); });
    if (!value) {
        value = numberForKey(key);
    }
    return value ? host::UserDefaults::doubleValue(*value) : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    if (std::optional<Value> legacy = takeLegacyValue(key, Value::makeString)) {
        return legacy->stringValue();
    }
    std::optional<std::string> value = key ? store().stringForKey(key) : std::nullopt;
    return value ? *value : defaultValue;
}

Data UserDefault::getDataForKey(const char* key, const Data& defaultValue)
{
    std::optional<host::plist::Bytes> bytes;
    if (std::optional<Value> legacy = takeLegacyValue(key, base64Value)) {
        bytes = legacy->dataValue();
    } else if (key) {
        bytes = store().dataForKey(key);
    }
    if (!bytes) {
        return defaultValue;
    }
    Data value;
    value.copy(bytes->data(), static_cast<ssize_t>(bytes->size()));
    return value;
}

void UserDefault::setBoolForKey(const char* key, bool value)
{
    storeValue(key, Value::makeBool(value));
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    storeValue(key, Value::makeInt(value));
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    storeValue(key, Value::makeFloat32(value));
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    storeValue(key, Value::makeFloat64(value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    storeValue(key, Value::makeString(value));
}

void UserDefault::setDataForKey(const char* key, const Data& value)
{
    const unsigned char* bytes = value.getBytes();
    host::plist::Bytes copy;
    if (bytes && value.getSize() > 0) {
        copy.assign(bytes, bytes + value.getSize());
    }
    storeValue(key, Value::makeData(std::move(copy)));
}

void UserDefault::flush()
{
    store().synchronize();
}

void UserDefault::deleteValueForKey(const char* key)
{
    if (!key) {
        return;
    }
    store().remove(key);
    flush();
}

} // namespace kite
