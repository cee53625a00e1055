#include "host/storage/ZipArchive.h"

#include "host/storage/FileManager.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

struct Entry {
    std::vector<std::string> components;
    bool directory = false;
    uint64_t size = 0;
};

std::string printable(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool refuse(std::string* reason, const std::string& text)
{
    if (reason) {
        *reason = text;
    }
    return false;
}

class Unpacker {
public:
    Unpacker(unzFile zip, const UnzipOptions& options, std::string* reason)
        : _zip(zip), _options(options), _reason(reason)
    {
    }

    // Reads the current entry's header into *entry; false refuses the archive.
    bool inspect(Entry* entry)
    {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        std::vector<char> raw(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(_zip, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        const std::string name(raw.data(), info.size_filename);
        if (std::strlen(raw.data()) != info.size_filename) {
            return refuse(_reason, "entry name holds a NUL byte: " + printable(name));
        }
        if (name.empty()) {
            return refuse(_reason, "entry without a name");
        }
        if (name.front() == '/') {
            return refuse(_reason, "absolute entry name: " + printable(name));
        }
        if (name.find('\\') != std::string::npos) {
            return refuse(_reason, "entry name holds a backslash: " + printable(name));
        }
        entry->components.clear();
        for (size_t start = 0; start <= name.size();) {
            size_t slash = name.find('/', start);
            if (slash == std::string::npos) {
                slash = name.size();
            }
            const std::string part = name.substr(start, slash - start);
            if (part == "..") {
                return refuse(_reason, "entry name leaves the folder: " + printable(name));
            }
            if (!part.empty() && part != ".") {
                entry->components.push_back(part);
            }
            start = slash + 1;
        }
        const unsigned madeBy = static_cast<unsigned>(info.version >> 8);
        const unsigned mode = madeBy == 3 ? static_cast<unsigned>(info.external_fa >> 16) : 0;
        const unsigned type = mode & S_IFMT;
        if (type == S_IFLNK) {
            return refuse(_reason, "link entry: " + printable(name));
        }
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            return refuse(_reason, "special file entry: " + printable(name));
        }
        entry->directory = name.back() == '/' || type == S_IFDIR || (madeBy == 0 && (info.external_fa & 0x10));
        if (entry->components.empty()) {
            if (entry->directory) {
                return true; // "./": the folder itself
            }
            return refuse(_reason, "entry without a name: " + printable(name));
        }
        const std::string& top = entry->components.front();
        const bool reserved = std::find(_options.reservedNames.begin(), _options.reservedNames.end(), top) !=
                                  _options.reservedNames.end() ||
                              (!_options.reservedPrefix.empty() && top.compare(0, _options.reservedPrefix.size(), _options.reservedPrefix) == 0);
        if (reserved) {
            return refuse(_reason, "entry name is reserved: " + printable(name));
        }
        if (info.flag & 1) {
            return refuse(_reason, "encrypted entry: " + printable(name));
        }
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
            return refuse(_reason, "unknown compression method " + std::to_string(info.compression_method) + ": " + printable(name));
        }
        entry->size = info.uncompressed_size;
        return true;
    }

    // Walks to the entry's parent folder, creating what is missing; returns its fd or -1.
    int openParent(int root, const Entry& entry, size_t depth)
    {
        int current = ::dup(root);
        for (size_t i = 0; i < depth && current >= 0; ++i) {
            const std::string& part = entry.components[i];
            if (::mkdirat(current, part.c_str(), 0755) == 0) {
                noteCreated(i, part);
            } else if (errno != EEXIST) {
                failPosix(part);
                ::close(current);
                return -1;
            }
            const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                failPosix(part);
            }
            ::close(current);
            current = next;
        }
        return current;
    }

    bool extract(int root, const Entry& entry)
    {
        if (entry.components.empty()) {
            return true;
        }
        if (entry.directory) {
            const int folder = openParent(root, entry, entry.components.size());
            if (folder < 0) {
                return false;
            }
            ::close(folder);
            return true;
        }
        const int parent = openParent(root, entry, entry.components.size() - 1);
        if (parent < 0) {
            return false;
        }
        const std::string& leaf = entry.components.back();
        const int fd = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        ::close(parent);
        if (fd < 0) {
            return failPosix(leaf);
        }
        noteCreated(entry.components.size() - 1, leaf);
        const bool ok = copyData(fd, entry);
        if (::close(fd) != 0 && ok) {
            return failPosix(leaf);
        }
        return ok;
    }

    const std::vector<std::string>& created() const { return _created; }

private:
    bool copyData(int fd, const Entry& entry)
    {
        const std::string name = joined(entry);
        if (unzOpenCurrentFile(_zip) != UNZ_OK) {
            return refuse(_reason, "cannot read entry: " + name);
        }
        uint64_t read = 0;
        for (;;) {
            const int got = unzReadCurrentFile(_zip, _buffer.get(), kBuffer);
            if (got < 0) {
                unzCloseCurrentFile(_zip);
                return refuse(_reason, "damaged data in entry: " + name);
            }
            if (got == 0) {
                break;
            }
            read += static_cast<uint64_t>(got);
            _written += static_cast<uint64_t>(got);
            if (_written > _options.maxBytes) {
                unzCloseCurrentFile(_zip);
                return refuse(_reason, "archive unpacks past its size limit");
            }
            if (!writeAll(fd, _buffer.get(), static_cast<size_t>(got))) {
                const int code = errno;
                unzCloseCurrentFile(_zip);
                return refuse(_reason, "cannot write " + name + ": " + std::strerror(code));
            }
        }
        const int closed = unzCloseCurrentFile(_zip);
        if (closed == UNZ_CRCERROR) {
            return refuse(_reason, "CRC mismatch in entry: " + name);
        }
        if (closed != UNZ_OK || read != entry.size) {
            return refuse(_reason, "entry shorter or longer than declared: " + name);
        }
        return true;
    }

    static std::string joined(const Entry& entry)
    {
        std::string name;
        for (const auto& part : entry.components) {
            name += (name.empty() ? "" : "/") + printable(part);
        }
        return name;
    }

    void noteCreated(size_t depth, const std::string& part)
    {
        if (depth == 0) {
            _created.push_back(part);
        }
    }

    bool failPosix(const std::string& part)
    {
        return refuse(_reason, "cannot create " + printable(part) + ": " + std::strerror(errno));
    }

    static constexpr int kBuffer = 1 << 18;
    unzFile _zip;
    const UnzipOptions& _options;
    std::string* _reason;
    std::unique_ptr<char[]> _buffer{new char[kBuffer]};
    uint64_t _written = 0;
    std::vector<std::string> _created;
};

// Visits every entry; false when visit refuses one or the directory cannot be walked.
template <class Visit>
bool eachEntry(unzFile zip, std::string* reason, Visit visit)
{
    int step = unzGoToFirstFile(zip);
    while (step == UNZ_OK) {
        if (!visit()) {
            return false;
        }
        step = unzGoToNextFile(zip);
    }
    return step == UNZ_END_OF_LIST_OF_FILE || refuse(reason, "damaged central directory");
}

} // namespace

bool unzipArchive(const std::string& archive, const std::string& folder, const UnzipOptions& options,
                  std::vector<std::string>* topLevel, std::string* reason)
{
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(archive.c_str()), unzClose);
    if (!zip) {
        return refuse(reason, "not a zip archive (or its central directory is damaged)");
    }
    Unpacker unpacker(zip.get(), options, reason);
    Entry entry;
    // Every name is checked before anything is written.
    if (!eachEntry(zip.get(), reason, [&] { return unpacker.inspect(&entry); })) {
        return false;
    }
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return refuse(reason, "cannot open " + folder + ": " + std::strerror(errno));
    }
    const bool ok = eachEntry(zip.get(), reason, [&] { return unpacker.inspect(&entry) && unpacker.extract(root, entry); });
    ::close(root);
    if (!ok) {
        for (const auto& name : unpacker.created()) {
            removeItem(folder + "/" + name);
        }
        return false;
    }
    if (topLevel) {
        *topLevel = unpacker.created();
    }
    return true;
}

} // namespace host
