#include "foundation/UserDefault.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"
#include "host/storage/UserDefaults.h"

#include <sys/stat.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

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

// tinyxml2 drops character data that is only white space, so a value of spaces would read as an
// empty entry. Such data inside an entry is wrapped in CDATA before parsing, which keeps it;
// white space between the entries is left as it is.
std::string keepBlankText(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size());
    int depth = 0;
    size_t at = 0;
    auto copyThrough = [&](const char* end) {
        const size_t found = xml.find(end, at);
        const size_t stop = found == std::string::npos ? xml.size() : found + std::strlen(end);
        out.append(xml, at, stop - at);
        at = stop;
    };
    while (at < xml.size()) {
        if (xml[at] != '<') {
            size_t next = xml.find('<', at);
            next = next == std::string::npos ? xml.size() : next;
            const bool blank = xml.find_first_not_of(" \t\r\n", at) >= next;
            if (blank && depth >= 2) {
                out += "<![CDATA[";
                out.append(xml, at, next - at);
                out += "]]>";
            } else {
                out.append(xml, at, next - at);
            }
            at = next;
        } else if (xml.compare(at, 4, "<!--") == 0) {
            copyThrough("-->");
        } else if (xml.compare(at, 9, "<![CDATA[") == 0) {
            copyThrough("]]>");
        } else if (xml.compare(at, 2, "<?") == 0) {
            copyThrough("?>");
        } else if (xml.compare(at, 2, "<!") == 0) {
            copyThrough(">");
        } else {
            // A tag, to its '>' outside quoted attribute values.
            size_t end = at + 1;
            for (char quote = 0; end < xml.size() && (quote || xml[end] != '>'); ++end) {
                if (quote ? xml[end] == quote : xml[end] == '"' || xml[end] == '\'') {
                    quote = quote ? 0 : xml[end];
                }
            }
            if (xml[at + 1] == '/') {
                --depth;
            } else if (end < xml.size() && xml[end - 1] != '/') {
                ++depth;
            }
            end = std::min(end + 1, xml.size());
            out.append(xml, at, end - at);
            at = end;
        }
    }
    return out;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The legacy document as last read or written here, kept while the file keeps the size and
// modification time it had then, so each key costs a lookup rather than a parse. Entries
// removed while a batch is open are saved once the batch's writes are in the store. Until a save
// succeeds, the file still holds the keys whose entries left the document. A key the store
// refused to take is read from the document until it changes, not offered to the store again.
struct LegacyFile {
    std::unique_ptr<tinyxml2::XMLDocument> document;
    struct stat seen {};
    bool unsaved = false;
    std::set<std::string> leftInFile;
    std::set<std::string> refusedByStore;
};
LegacyFile s_legacy;

int s_batchDepth = 0;
bool s_batchBegun = false;

// The legacy document's root; null when there is no file or it holds no document.
tinyxml2::XMLElement* legacyRoot()
{
    const std::string& path = UserDefault::getXMLFilePath();
    if (s_legacy.document && s_legacy.unsaved) {
        return s_legacy.document->RootElement();
    }
    struct stat now {};
    if (path.empty() || ::stat(path.c_str(), &now) != 0) {
        s_legacy = {};
        return nullptr;
    }
    if (s_legacy.document && sameFile(now, s_legacy.seen)) {
        return s_legacy.document->RootElement();
    }
    s_legacy = {};
    s_legacy.seen = now;
    s_legacy.document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    host::removeAtomicWriteLeftovers(path);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        log("can not read xml file");
        return nullptr;
    }
    text = keepBlankText(text);
    s_legacy.document->Parse(text.data(), text.size());
    tinyxml2::XMLElement* root = s_legacy.document->RootElement();
    if (!root) {
        log("read root node error");
    }
    return root;
}

// False when the file could not be saved, or still holds entries an earlier save failed to drop.
bool saveLegacyFile()
{
    if (!s_legacy.unsaved) {
        return s_legacy.leftInFile.empty();
    }
    s_legacy.unsaved = false;
    tinyxml2::XMLPrinter printer(nullptr, false);
    s_legacy.document->Print(&printer);
    // A temporary beside the file, renamed over it: a kill during the save leaves the old file.
    const std::string& path = UserDefault::getXMLFilePath();
    host::Error error;
    struct stat now {};
    if (!host::writeFileAtomically(path, std::string(printer.CStr(), printer.CStrSize() - 1), &error)) {
        // The store holds what the entries held (or a delete's mark), and it wins over the file:
        // they stay out of this run's document, and the next launch drops them again.
        log("UserDefault: could not save %s (%s)", path.c_str(), error.description.c_str());
        return false;
    }
    s_legacy.leftInFile.clear();
    if (::stat(path.c_str(), &now) != 0) {
        s_legacy = {};
        return true;
    }
    s_legacy.seen = now;
    return true;
}

// The legacy entries of key in document order; none when the file holds none. A file whose
// root has no entries left is deleted.
std::vector<tinyxml2::XMLElement*> findLegacyEntries(const char* key)
{
    std::vector<tinyxml2::XMLElement*> found;
    tinyxml2::XMLElement* root = key ? legacyRoot() : nullptr;
    if (!root) {
        return found;
    }
    tinyxml2::XMLElement* entry = root->FirstChildElement();
    if (!entry) {
        // Every entry has moved into the store: the file has done its job. One that cannot be
        // removed still holds the entries that left the document.
        if (!s_legacy.unsaved && std::remove(UserDefault::getXMLFilePath().c_str()) == 0) {
            s_legacy = {};
        }
        return found;
    }
    for (; entry; entry = entry->NextSiblingElement()) {
        if (std::strcmp(entry->Name(), key) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

// Removes the entries and saves the file, or leaves the save to the open batch's end. True
// once the file is saved without them and without any an earlier save failed to drop.
bool removeLegacyEntries(const std::vector<tinyxml2::XMLElement*>& entries)
{
    if (entries.empty()) {
        return s_legacy.leftInFile.empty();
    }
    for (tinyxml2::XMLElement* entry : entries) {
        s_legacy.leftInFile.emplace(entry->Name());
        s_legacy.document->DeleteNode(entry);
    }
    s_legacy.unsaved = true;
    return s_batchDepth == 0 && saveLegacyFile();
}

// The store's mark of a key deleted while the legacy file held it: until the file is saved
// without the key's entries, they are as stale as those a set leaves behind.
std::string deletedMark(const char* key)
{
    return std::string("UserDefault.xml deleted: ") + key;
}

// The entry's text: its text and CDATA children joined, comments and other markup left out.
// Nothing for an entry without any.
std::optional<std::string> entryText(const tinyxml2::XMLElement* entry)
{
    std::optional<std::string> text;
    for (const tinyxml2::XMLNode* node = entry->FirstChild(); node; node = node->NextSibling()) {
        if (node->ToText()) {
            text = text.value_or("") + node->Value();
        }
    }
    return text;
}

// The legacy entries of key, against the store's value (stored: whether the store holds one).
// For a key the store lacks, the first entry's value as parse reads its text moves into the
// store; every entry of the key then leaves the file, as they do when the store holds a value
// already or the entry has no text. Entries whose text parse finds no value in stay. The value
// moved, or nothing.
template <class Parse>
std::optional<Value> takeLegacyValue(const char* key, bool stored, const Parse& parse)
{
    const std::vector<tinyxml2::XMLElement*> entries = findLegacyEntries(key);
    if (entries.empty()) {
        return std::nullopt;
    }
    stored = stored || store().object(deletedMark(key)).has_value();
    const std::optional<std::string> text = entryText(entries.front());
    if (!text) {
        removeLegacyEntries(entries);
        return std::nullopt;
    }
    std::optional<Value> value = parse(*text);
    if (!value) {
        return std::nullopt;
    }
    if (stored) {
        removeLegacyEntries(entries);
        return std::nullopt;
    }
    if (s_legacy.refusedByStore.count(key) == 0) {
        if (store().set(key, *value)) {
            removeLegacyEntries(entries);
        } else {
            // Its line is said; the entry stays for a launch whose store takes it.
            s_legacy.refusedByStore.emplace(key);
        }
    }
    return value;
}

// The store's value of key; only a key the store lacks is looked for in the legacy file. The
// store wins: an entry left in the file by a save that failed or was killed is stale.
template <class Parse>
std::optional<Value> valueForKey(const char* key, const Parse& parse)
{
    if (!key) {
        return std::nullopt;
    }
    const std::optional<Value> stored = store().object(key);
    std::optional<Value> moved = takeLegacyValue(key, stored.has_value(), parse);
    return stored ? stored : moved;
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

// The text's leading integer as atoi finds it, whole where the store's 64 bits hold it, else
// the nearest they hold (strtoll's saturation), as a 64-bit one is read through an int.
Value integerValue(const std::string& text)
{
    return Value::makeInt(std::strtoll(text.c_str(), nullptr, 10));
}

// Data has no numeric reading.
bool isNumber(const std::optional<Value>& value)
{
    return value && value->type() != host::plist::Type::Data;
}

// The store first, then the legacy entry: a kill between them leaves the new value in the store,
// which wins over the entry.
bool storeValue(const char* key, const Value& value)
{
    if (!key) {
        log("UserDefault: a value needs a key");
        return false;
    }
    if (!store().set(key, value)) {
        return false;
    }
    removeLegacyEntries(findLegacyEntries(key));
    return true;
}

} // namespace

UserDefault::Batch::Batch()
{
    if (s_batchDepth++ == 0) {
        s_batchBegun = store().beginTransaction();
    }
}

UserDefault::Batch::~Batch()
{
    if (--s_batchDepth > 0) {
        return;
    }
    const bool begun = s_batchBegun;
    s_batchBegun = false;
    if (begun && !store().commitTransaction()) {
        // Rolled back: the entries moved in it are still the file's, read again next time.
        s_legacy = {};
        return;
    }
    saveLegacyFile();
}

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
    // The next instance opens the legacy file afresh.
    s_legacy = {};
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
    const std::optional<Value> value =
        valueForKey(key, [](const std::string& text) { return Value::makeBool(text == "true"); });
    return isNumber(value) ? host::UserDefaults::boolValue(*value) : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    const std::optional<Value> value = valueForKey(key, integerValue);
    return isNumber(value) ? host::UserDefaults::intValue(*value) : defaultValue;
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    const std::optional<Value> value = valueForKey(key, [](const std::string& text) {
        return Value::makeFloat32(static_cast<float>(std::atof(text.c_str())));
    });
    return isNumber(value) ? host::UserDefaults::floatValue(*value) : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    const std::optional<Value> value =
        valueForKey(key, [](const std::string& text) { return Value::makeFloat64(std::atof(text.c_str())); });
    return isNumber(value) ? host::UserDefaults::doubleValue(*value) : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    const std::optional<Value> value = valueForKey(key, Value::makeString);
    return value ? host::UserDefaults::stringValue(*value).value_or(defaultValue) : defaultValue;
}

Data UserDefault::getDataForKey(const char* key, const Data& defaultValue)
{
    const std::optional<Value> value = valueForKey(key, base64Value);
    if (!value || value->type() != host::plist::Type::Data) {
        return defaultValue;
    }
    Data data;
    data.copy(value->dataValue().data(), static_cast<ssize_t>(value->dataValue().size()));
    return data;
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
    // Marked before the value goes, so an entry that a kill or a failed save leaves in the file
    // never brings the value back; the mark goes once the file is saved without the entry. An
    // entry an earlier failed save left is out of the document but still in the file.
    const std::vector<tinyxml2::XMLElement*> entries = findLegacyEntries(key);
    const bool inFile = !entries.empty() || s_legacy.leftInFile.count(key) > 0;
    if (inFile && !store().set(deletedMark(key), Value::makeBool(true))) {
        return;
    }
    if (store().remove(key) && inFile && removeLegacyEntries(entries)) {
        store().remove(deletedMark(key));
    }
    flush();
}

} // namespace kite
