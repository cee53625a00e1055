#include "host/storage/UserDefaults.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/TestSeam.h"
#include "host/storage/Bundle.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace host {

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS defaults ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind TEXT NOT NULL,"
    " value"
    ") WITHOUT ROWID";

// The kind column: what each storable value kind is called in the database.
struct KindName {
    plist::Type type;
    const char* name;
};
const KindName kKinds[] = {
    {plist::Type::Bool, "bool"},     {plist::Type::Int64, "int"},
    {plist::Type::Float32, "float"}, {plist::Type::Float64, "double"},
    {plist::Type::String, "string"}, {plist::Type::Data, "data"},
};

const char* kindName(plist::Type type)
{
    for (const KindName& kind : kKinds) {
        if (kind.type == type) {
            return kind.name;
        }
    }
    return nullptr;
}

// The longest a store waits in all for a database that another process holds locked (per
// store, so per launch for the standard one); after that a locked database fails at once, as
// one that cannot be written does. Waits are taken in short steps so a lock let go is seen soon.
constexpr std::chrono::milliseconds kBusyBudget{1500};
constexpr std::chrono::milliseconds kBusyStep{20};

bool isBusy(int code)
{
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// What SQLite says of a file that holds no database it can use: garbage, or a damaged one.
bool isNotADatabase(int code)
{
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// How many names a store's files that were no database may be kept under, beside it.
constexpr int kAsideNames = 100;

bool fileHoldsBytes(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// A URI naming the file, with SQLite's open parameters when there are any.
std::string fileUri(const std::string& path, const char* parameters)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7f) {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return parameters ? uri + "?" + parameters : uri;
}

std::mutex s_standardMutex;
std::unique_ptr<UserDefaults> s_standard;

// "fr-CA,en" from $HOST_LANGUAGES, else $LANGUAGE ("fr_CA:en") or $LANG ("fr_CA.UTF-8"), as
// language ids "ll-CC"; English when none is set.
plist::Array preferredLanguages()
{
    const char* sources[][2] = {{"HOST_LANGUAGES", ","}, {"LANGUAGE", ":"}, {"LANG", ":"}};
    plist::Array languages;
    for (const auto& source : sources) {
        const char* value = std::getenv(source[0]);
        std::string list = value ? value : "";
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(source[1][0], start);
            std::string id = list.substr(start, end == std::string::npos ? end : end - start);
            start = end == std::string::npos ? list.size() : end + 1;
            id = id.substr(0, id.find_first_of(".@"));
            for (char& c : id) {
                c = c == '_' ? '-' : c;
            }
            if (!id.empty() && id != "C" && id != "POSIX") {
                languages.push_back(plist::Value::makeString(id));
            }
        }
        if (!languages.empty()) {
            return languages;
        }
    }
    languages.push_back(plist::Value::makeString("en"));
    return languages;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The decimal number a text begins with (after white space), as NSString reads it; 0 without one.
double leadingDecimal(const std::string& text)
{
    const char* p = text.c_str();
    while (isSpace(*p)) {
        ++p;
    }
    const char* start = p;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
    }
    if (p == digits || (p == digits + 1 && *digits == '.')) {
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') {
            ++exponent;
        }
        if (*exponent >= '0' && *exponent <= '9') {
            p = exponent;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
    }
    double result = 0;
    const char* number = *start == '+' ? start + 1 : start;
    std::from_chars(number, p, result);
    return result;
}

// The integer a text begins with (after white space), saturated to 32 bits; 0 without one.
int32_t leadingInteger(const std::string& text)
{
    const char* p = text.c_str();
    while (isSpace(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t(INT32_MAX) + 1);
    }
    int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, INT32_MAX), INT32_MIN));
}

int32_t saturatedInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// A float or double column: NULL is how a NaN is stored.
double realColumn(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return sqlite3_column_double(statement, column);
}

template <typename T>
std::string shortestText(T value)
{
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// With HOST_RECORD_DEFAULTS=1 every write is also a line of the host's record.
void recordWrite(const char* event, const std::string& key, const plist::Value* value)
{
    if (!settingFlag("HOST_RECORD_DEFAULTS", false)) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> fields{{"key", key}};
    if (value) {
        fields.emplace_back("kind", kindName(value->type()));
        std::optional<std::string> text = UserDefaults::stringValue(*value);
        fields.emplace_back("value", text ? *text : std::to_string(value->dataValue().size()) + " bytes");
    }
    record(event, fields);
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    std::lock_guard<std::mutex> lock(s_standardMutex);
    if (!s_standard) {
        std::string path = preferencesDirectory() + "/" + bundleIdentifier() + ".defaults.sqlite";
        s_standard = std::make_unique<UserDefaults>(path);
        s_standard->registerDefaults(
            {{"AppleLanguages", plist::Value::makeArray(preferredLanguages())}});
    }
    return *s_standard;
}

void UserDefaults::resetStandard()
{
    std::lock_guard<std::mutex> lock(s_standardMutex);
    s_standard.reset();
}

UserDefaults::UserDefaults(std::string databasePath) : _path(std::move(databasePath)) {}

UserDefaults::~UserDefaults()
{
    close();
}

bool UserDefaults::fail(const char* what)
{
    // A store that stayed locked has said so once; each access it then fails is no line of its own.
    if (_db && isBusy(sqlite3_extended_errcode(_db)) && _busyWaited >= kBusyBudget) {
        return false;
    }
    host::log("defaults: %s failed (%s): %s", what, _path.c_str(),
              _db ? sqlite3_errmsg(_db) : "no database");
    return false;
}

bool UserDefaults::open()
{
    if (_db) {
        return true;
    }
    if (_unusableFile) {
        return false;
    }
    int code = openForWriting();
    if (isNotADatabase(code)) {
        // Once per store: a file that could not be moved stays where it is this launch, and a
        // new store that is no database either is not moved aside in turn.
        if (_movedAside || !keepAside(code)) {
            _unusableFile = true;
            return false;
        }
        code = openForWriting();
        if (isNotADatabase(code)) {
            _unusableFile = true;
            return false;
        }
    }
    if (isBusy(code)) {
        // Tried again at the next use. Until then the values shown are not the stored ones (the
        // defaults, at launch), and a value made from them would replace one never read.
        if (!_writesRefused) {
            _writesRefused = true;
            host::log("defaults: %s is held by another process and was not read; it is read once let go, "
                      "but not written until the next launch", _path.c_str());
        }
        return false;
    }
    // One that is there but cannot be written is read.
    if (code != SQLITE_OK && !openForReading()) {
        return false;
    }
    if (code == SQLITE_OK && sqlite3_db_readonly(_db, "main") == 1) {
        host::log("defaults: %s cannot be written; its values are read, writes fail", _path.c_str());
    }
    if (_writesRefused && sqlite3_exec(_db, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("setup");
        close();
        return false;
    }
    return true;
}

int UserDefaults::openForWriting()
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(_path.c_str(), &_db, flags, nullptr) != SQLITE_OK) {
        const int code = _db ? sqlite3_extended_errcode(_db) : SQLITE_NOMEM;
        fail("open");
        close();
        return code;
    }
    sqlite3_busy_handler(_db, &UserDefaults::waitWhileBusy, this);
    // Until the file is known to hold a database, a close copies no journal into it.
    sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // WAL makes each commit one append to the journal; with NORMAL syncing every commit survives
    // a crash or kill of the process without an fsync per write (a frame hitch on the main
    // thread); the journal is synced to disk at its checkpoints. A store in a rollback journal
    // whose write lock another process holds refuses the switch at once, without the busy
    // handler (waiting there could deadlock), so it is waited for here, from the same budget.
    // One still held then keeps its journal and is read while the holder lets readers in; a
    // later open switches it.
    const char* const wal = "PRAGMA journal_mode=WAL";
    int code = sqlite3_exec(_db, wal, nullptr, nullptr, nullptr);
    while (isBusy(code) && waitWhileBusy(this, 0)) {
        code = sqlite3_exec(_db, wal, nullptr, nullptr, nullptr);
    }
    if ((code != SQLITE_OK && !isBusy(code)) ||
        (code == SQLITE_OK && sqlite3_exec(_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) ||
        sqlite3_exec(_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        code = sqlite3_extended_errcode(_db);
        // A file that is no database is said by the move that keeps it aside.
        if (!isNotADatabase(code) || _movedAside) {
            fail("setup");
        }
        close();
        return code;
    }
    sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return SQLITE_OK;
}

bool UserDefaults::keepAside(int code)
{
    std::string aside;
    for (int n = 1; n <= kAsideNames && aside.empty(); ++n) {
        std::string name = _path + ".not-a-database" + (n > 1 ? "-" + std::to_string(n) : "");
        if (!fileExists(name) && !fileExists(name + "-wal") && !fileExists(name + "-journal")) {
            aside = std::move(name);
        }
    }
    Error error{"posix", EEXIST, "every name for it is taken"};
    bool moved = !aside.empty();
    // Its journals first: beside a new store, SQLite would delete them.
    for (const char* journal : {"-wal", "-journal"}) {
        if (moved && fileExists(_path + journal)) {
            moved = moveItem(_path + journal, aside + journal, &error);
        }
    }
    if (!moved || !moveItem(_path, aside, &error)) {
        host::log("defaults: %s is not a database (%s) and cannot be moved aside to %s (%s); nothing is read "
                  "from it or stored this launch",
                  _path.c_str(), sqlite3_errstr(code), aside.empty() ? "a new name" : aside.c_str(),
                  error.description.c_str());
        return false;
    }
    host::log("defaults: %s is not a database (%s); it is kept as %s, and a new store is made", _path.c_str(),
              sqlite3_errstr(code), aside.c_str());
    _movedAside = true;
    return true;
}

// A read-only file system or a full disk leaves the database file readable while the journal's
// shared-memory index beside it cannot be made. A read-only connection reads through an index
// that is there already. Where there is none and the journal holds nothing, the file alone holds
// every value and is read as a file that does not change; where the journal holds values, a
// connection in exclusive locking mode keeps the index in memory (a full disk, not a read-only
// file system, lets it take the lock). Nothing is written to the file.
bool UserDefaults::openForReading()
{
    if (!fileHoldsBytes(_path)) {
        return false;
    }
    const char* const probe = "SELECT 1 FROM defaults LIMIT 1";
    int code = openToRead("mode=ro", SQLITE_OPEN_READONLY, probe);
    if (code != SQLITE_OK && !isBusy(code)) {
        if (!fileHoldsBytes(_path + "-wal") && !fileHoldsBytes(_path + "-journal")) {
            code = openToRead("immutable=1", SQLITE_OPEN_READONLY, probe);
        } else {
            code = openToRead(nullptr, SQLITE_OPEN_READWRITE,
                              "PRAGMA locking_mode=EXCLUSIVE; SELECT 1 FROM defaults LIMIT 1");
        }
    }
    if (code != SQLITE_OK) {
        return false;
    }
    host::log("defaults: %s cannot be written; its values are read, writes fail", _path.c_str());
    return true;
}

int UserDefaults::openToRead(const char* parameters, int flags, const char* sql)
{
    flags |= SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(fileUri(_path, parameters).c_str(), &_db, flags, nullptr);
    if (code == SQLITE_OK) {
        // A checkpoint would copy the journal into the file; it stays as it is.
        sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_handler(_db, &UserDefaults::waitWhileBusy, this);
        code = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        close();
    }
    return code;
}

int UserDefaults::waitWhileBusy(void* context, int /*attempts*/)
{
    auto* store = static_cast<UserDefaults*>(context);
    if (store->_busyWaited >= kBusyBudget) {
        return 0;
    }
    KITE_TEST_SEAM("defaults.busy");
    const std::chrono::steady_clock::duration left = kBusyBudget - store->_busyWaited;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kBusyStep, left));
    store->_busyWaited += std::chrono::steady_clock::now() - start;
    if (store->_busyWaited >= kBusyBudget) {
        host::log("defaults: %s stayed locked by another process; it is not waited for again",
                  store->_path.c_str());
        return 0;
    }
    return 1;
}

void UserDefaults::close()
{
    for (sqlite3_stmt** statement : {&_select, &_upsert, &_delete}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (_db) {
        sqlite3_close(_db);
        _db = nullptr;
    }
}

sqlite3_stmt* UserDefaults::prepare(sqlite3_stmt*& cached, const char* sql)
{
    if (!open()) {
        return nullptr;
    }
    if (!cached && sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached,
                                      nullptr) != SQLITE_OK) {
        fail("prepare");
        return nullptr;
    }
    return cached;
}

bool UserDefaults::beginTransaction()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!open()) {
        return false;
    }
    if (!sqlite3_get_autocommit(_db)) {
        host::log("defaults: a transaction is open already (%s)", _path.c_str());
        return false;
    }
    return sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK || fail("begin");
}

bool UserDefaults::commitTransaction()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_db || sqlite3_get_autocommit(_db)) {
        return false;
    }
    KITE_TEST_SEAM("defaults.write");
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    fail("commit");
    // Left open, the writes would join whatever comes next and commit with it unasked.
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool UserDefaults::set(const std::string& key, const plist::Value& value)
{
    const char* kind = kindName(value.type());
    if (!kind) {
        host::log("defaults: cannot store a value of this kind for \"%s\"", key.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    sqlite3_stmt* statement = prepare(_upsert,
        "INSERT INTO defaults(key, kind, value) VALUES(?1, ?2, ?3)"
        " ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    if (!statement) {
        return false;
    }
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, kind, -1, SQLITE_STATIC);
    switch (value.type()) {
    case plist::Type::Bool:
        sqlite3_bind_int64(statement, 3, value.boolValue() ? 1 : 0);
        break;
    case plist::Type::Int64:
        sqlite3_bind_int64(statement, 3, value.intValue());
        break;
    case plist::Type::Float32:
    case plist::Type::Float64:
        // SQLite keeps no NaN: it would bind as NULL anyway, which a read of these kinds takes
        // for NaN.
        if (std::isnan(value.realValue())) {
            sqlite3_bind_null(statement, 3);
        } else {
            sqlite3_bind_double(statement, 3, value.realValue());
        }
        break;
    case plist::Type::String:
        sqlite3_bind_text(statement, 3, value.stringValue().data(),
                          static_cast<int>(value.stringValue().size()), SQLITE_STATIC);
        break;
    default:
        if (value.dataValue().empty()) {
            sqlite3_bind_zeroblob(statement, 3, 0);
        } else {
            sqlite3_bind_blob(statement, 3, value.dataValue().data(),
                              static_cast<int>(value.dataValue().size()), SQLITE_STATIC);
        }
        break;
    }
    KITE_TEST_SEAM("defaults.write");
    bool ok = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok) {
        fail("write");
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (ok) {
        recordWrite("defaults.set", key, &value);
    }
    return ok;
}

bool UserDefaults::remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    sqlite3_stmt* statement = prepare(_delete, "DELETE FROM defaults WHERE key = ?1");
    if (!statement) {
        return false;
    }
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    KITE_TEST_SEAM("defaults.write");
    bool ok = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok) {
        fail("remove");
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (ok) {
        recordWrite("defaults.remove", key, nullptr);
    }
    return ok;
}

std::optional<plist::Value> UserDefaults::object(const std::string& key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::optional<plist::Value> found;
    sqlite3_stmt* statement =
        prepare(_select, "SELECT kind, value FROM defaults WHERE key = ?1");
    if (statement) {
        sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const char* kind = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            kind = kind ? kind : "";
            if (!std::strcmp(kind, "bool")) {
                found = plist::Value::makeBool(sqlite3_column_int64(statement, 1) != 0);
            } else if (!std::strcmp(kind, "int")) {
                found = plist::Value::makeInt(sqlite3_column_int64(statement, 1));
            } else if (!std::strcmp(kind, "float")) {
                found = plist::Value::makeFloat32(static_cast<float>(realColumn(statement, 1)));
            } else if (!std::strcmp(kind, "double")) {
                found = plist::Value::makeFloat64(realColumn(statement, 1));
            } else if (!std::strcmp(kind, "string")) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                found = plist::Value::makeString(
                    std::string(text ? text : "", sqlite3_column_bytes(statement, 1)));
            } else if (!std::strcmp(kind, "data")) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 1));
                int size = sqlite3_column_bytes(statement, 1);
                found = plist::Value::makeData(bytes ? plist::Bytes(bytes, bytes + size)
                                                     : plist::Bytes());
            } else {
                host::log("defaults: unknown kind \"%s\" stored for \"%s\"", kind, key.c_str());
            }
        } else if (step != SQLITE_DONE) {
            fail("read");
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    if (!found) {
        for (auto it = _registered.rbegin(); it != _registered.rend(); ++it) {
            if (it->first == key) {
                found = it->second;
                break;
            }
        }
    }
    return found;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key)
{
    std::optional<plist::Value> value = object(key);
    return value ? stringValue(*value) : std::nullopt;
}

std::optional<plist::Bytes> UserDefaults::dataForKey(const std::string& key)
{
    std::optional<plist::Value> value = object(key);
    if (!value || value->type() != plist::Type::Data) {
        return std::nullopt;
    }
    return std::move(*value->dataIf());
}

void UserDefaults::registerDefaults(const plist::Dict& defaults)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _registered.insert(_registered.end(), defaults.begin(), defaults.end());
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return open();
}

bool UserDefaults::boolValue(const plist::Value& value)
{
    switch (value.type()) {
    case plist::Type::Bool:
        return value.boolValue();
    case plist::Type::Int64:
        return value.intValue() != 0;
    case plist::Type::Float32:
    case plist::Type::Float64:
        return value.realValue() != 0;
    case plist::Type::String: {
        // True for a leading Y, y, T, t or 1-9 after white space, a sign and zeros.
        const char* p = value.stringValue().c_str();
        while (isSpace(*p)) {
            ++p;
        }
        if (*p == '+' || *p == '-') {
            ++p;
        }
        while (*p == '0') {
            ++p;
        }
        return std::strchr("YyTt123456789", *p) != nullptr && *p != '\0';
    }
    default:
        return false;
    }
}

int32_t UserDefaults::intValue(const plist::Value& value)
{
    switch (value.type()) {
    case plist::Type::Bool:
        return value.boolValue() ? 1 : 0;
    case plist::Type::Int64:
        // A wider integer reads as the nearest one the type holds.
        return static_cast<int32_t>(std::clamp<int64_t>(value.intValue(), INT32_MIN, INT32_MAX));
    case plist::Type::Float32:
    case plist::Type::Float64:
        return saturatedInt(value.realValue());
    case plist::Type::String:
        return leadingInteger(value.stringValue());
    default:
        return 0;
    }
}

float UserDefaults::floatValue(const plist::Value& value)
{
    return static_cast<float>(doubleValue(value));
}

double UserDefaults::doubleValue(const plist::Value& value)
{
    switch (value.type()) {
    case plist::Type::Bool:
        return value.boolValue() ? 1 : 0;
    case plist::Type::Int64:
        return static_cast<double>(value.intValue());
    case plist::Type::Float32:
    case plist::Type::Float64:
        return value.realValue();
    case plist::Type::String:
        return leadingDecimal(value.stringValue());
    default:
        return 0;
    }
}

std::optional<std::string> UserDefaults::stringValue(const plist::Value& value)
{
    switch (value.type()) {
    case plist::Type::String:
        return value.stringValue();
    case plist::Type::Bool:
        return std::string(value.boolValue() ? "1" : "0");
    case plist::Type::Int64:
        return shortestText(value.intValue());
    case plist::Type::Float32:
        return shortestText(value.float32Value());
    case plist::Type::Float64:
        return shortestText(value.realValue());
    default:
        return std::nullopt;
    }
}

} // namespace host
