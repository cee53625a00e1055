#include "host/storage/ZipArchive.h"

#include "host/app/Utf8.h"
#include "host/storage/FileManager.h"

#include <minizip/unzip.h>
#include <zlib.h>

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
    uint64_t packedSize = 0;
    uint32_t crc = 0;
    bool deflated = false;
};

// What an unpack made, so a refusal removes exactly that.
struct Created {
    std::vector<std::string> components;
    bool directory;
};

// The sizes a Zip64 extra field (tag 1) holds for the header fields that read 0xffffffff. The
// minizip 1.1 this is built with leaves them at 0xffffffff in its 64-bit entry information, so
// they are read here.
void zip64Sizes(const std::vector<unsigned char>& extra, uint64_t& size, uint64_t& packedSize)
{
    auto read64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | extra[at + static_cast<size_t>(i)];
        }
        return v;
    };
    for (size_t at = 0; at + 4 <= extra.size();) {
        const unsigned tag = extra[at] | (extra[at + 1] << 8);
        const size_t length = extra[at + 2] | (extra[at + 3] << 8);
        const size_t end = std::min(extra.size(), at + 4 + length);
        if (tag == 1) {
            size_t field = at + 4;
            for (uint64_t* value : {&size, &packedSize}) {
                if (*value == 0xffffffff && field + 8 <= end) {
                    *value = read64(field);
                    field += 8;
                }
            }
            return;
        }
        at = end;
    }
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
    Unpacker(unzFile zip, uint64_t& dataEnd, const UnzipOptions& options, std::string* reason)
        : _zip(zip), _dataEnd(dataEnd), _options(options), _reason(reason)
    {
    }

    // Reads the current entry's header into *entry; false refuses the archive.
    bool inspect(Entry* entry)
    {
        *entry = Entry();
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        std::vector<char> raw(info.size_filename + 1, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(_zip, &info, raw.data(), raw.size(), extra.data(), extra.size(), nullptr, 0) !=
            UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        const std::string name(raw.data(), info.size_filename);
        if (std::strlen(raw.data()) != info.size_filename) {
            return refuse(_reason, "entry name holds a NUL byte: " + printableText(name));
        }
        if (name.empty()) {
            return refuse(_reason, "entry without a name");
        }
        if (name.front() == '/') {
            return refuse(_reason, "absolute entry name: " + printableText(name));
        }
        if (name.find('\\') != std::string::npos) {
            return refuse(_reason, "entry name holds a backslash: " + printableText(name));
        }
        for (size_t start = 0; start <= name.size();) {
            size_t slash = name.find('/', start);
            if (slash == std::string::npos) {
                slash = name.size();
            }
            const std::string part = name.substr(start, slash - start);
            if (part == "..") {
                return refuse(_reason, "entry name leaves the folder: " + printableText(name));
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
            return refuse(_reason, "link entry: " + printableText(name));
        }
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            return refuse(_reason, "special file entry: " + printableText(name));
        }
        entry->directory = name.back() == '/' || type == S_IFDIR || (madeBy == 0 && (info.external_fa & 0x10));
        if (entry->components.empty()) {
            if (entry->directory) {
                return true; // "./": the folder itself
            }
            return refuse(_reason, "entry without a name: " + printableText(name));
        }
        const std::string& top = entry->components.front();
        const bool reserved = std::find(_options.reservedNames.begin(), _options.reservedNames.end(), top) !=
                                  _options.reservedNames.end() ||
                              (!_options.reservedPrefix.empty() && top.compare(0, _options.reservedPrefix.size(), _options.reservedPrefix) == 0);
        if (reserved) {
            return refuse(_reason, "entry name is reserved: " + printableText(name));
        }
        if (info.flag & 1) {
            return refuse(_reason, "encrypted entry: " + printableText(name));
        }
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
            return refuse(_reason, "unknown compression method " + std::to_string(info.compression_method) + ": " + printableText(name));
        }
        entry->size = info.uncompressed_size;
        entry->packedSize = info.compressed_size;
        zip64Sizes(extra, entry->size, entry->packedSize);
        entry->crc = static_cast<uint32_t>(info.crc);
        entry->deflated = info.compression_method == Z_DEFLATED;
        return true;
    }

    // Walks to the entry's parent folder, creating what is missing; returns its fd or -1.
    int openParent(int root, const Entry& entry, size_t depth)
    {
        int current = ::dup(root);
        for (size_t i = 0; i < depth && current >= 0; ++i) {
            const std::string& part = entry.components[i];
            if (::mkdirat(current, part.c_str(), 0755) == 0) {
                noteCreated(entry, i + 1, true);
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

    // The folder of the first `depth` components, never through a link; -1 when it is not there.
    static int walkTo(int root, const std::vector<std::string>& components, size_t depth)
    {
        int current = ::dup(root);
        for (size_t i = 0; i < depth && current >= 0; ++i) {
            const int next = ::openat(current, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        noteCreated(entry, entry.components.size(), false);
        const bool ok = copyData(fd, entry);
        if (::close(fd) != 0 && ok) {
            return failPosix(leaf);
        }
        return ok;
    }

    const std::vector<std::string>& topLevel() const { return _topLevel; }

    // Removes what this unpack made, deepest first; what others put there stays.
    void removeCreated(int root) const
    {
        for (auto it = _created.rbegin(); it != _created.rend(); ++it) {
            const int folder = walkTo(root, it->components, it->components.size() - 1);
            if (folder >= 0) {
                ::unlinkat(folder, it->components.back().c_str(), it->directory ? AT_REMOVEDIR : 0);
                ::close(folder);
            }
        }
    }

private:
    // The entry's data as minizip reads it, checked against the sizes and CRC above: for a Zip64
    // entry minizip goes by the header's 0xffffffff, so it checks no CRC, would read a stored entry
    // on into the next header, and reads ahead past the archive's end (see readInView).
    bool copyData(int fd, const Entry& entry)
    {
        const std::string name = joined(entry);
        if (!entry.deflated && entry.packedSize != entry.size) {
            return refuse(_reason, "entry shorter or longer than declared: " + name);
        }
        if (unzOpenCurrentFile(_zip) != UNZ_OK) {
            return refuse(_reason, "cannot read entry: " + name);
        }
        const uint64_t start = unzGetCurrentFileZStreamPos64(_zip);
        _dataEnd = start + std::min(entry.packedSize, UINT64_MAX - start);
        auto close = [this] {
            _dataEnd = UINT64_MAX;
            return unzCloseCurrentFile(_zip);
        };
        uint64_t produced = 0;
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            // One byte past the declared size shows a longer entry; a stored one ends at it.
            const uint64_t allowed = entry.size - produced + (entry.deflated ? 1 : 0);
            if (allowed == 0) {
                break;
            }
            const int got = unzReadCurrentFile(_zip, _buffer.get(), static_cast<unsigned>(std::min<uint64_t>(allowed, kBuffer)));
            if (got < 0) {
                close();
                return refuse(_reason, "damaged data in entry: " + name);
            }
            if (got == 0) {
                break;
            }
            if (!keep(fd, entry, _buffer.get(), static_cast<size_t>(got), produced, crc)) {
                close();
                return false;
            }
        }
        const int closed = close();
        if (produced != entry.size) {
            return refuse(_reason, "entry shorter or longer than declared: " + name);
        }
        if (closed == UNZ_CRCERROR || crc != entry.crc) {
            return refuse(_reason, "CRC mismatch in entry: " + name);
        }
        if (closed != UNZ_OK) {
            return refuse(_reason, "damaged data in entry: " + name);
        }
        return true;
    }

    // Writes unpacked bytes, within the entry's declared size and the archive's limit.
    bool keep(int fd, const Entry& entry, const char* bytes, size_t count, uint64_t& produced, uLong& crc)
    {
        produced += count;
        _written += count;
        if (_written > _options.maxBytes) {
            return refuse(_reason, "archive unpacks past its size limit");
        }
        if (produced > entry.size) {
            return refuse(_reason, "entry shorter or longer than declared: " + joined(entry));
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count));
        if (!writeAll(fd, bytes, count)) {
            const int code = errno;
            return refuse(_reason, "cannot write " + joined(entry) + ": " + std::strerror(code));
        }
        return true;
    }

    static std::string joined(const Entry& entry)
    {
        std::string name;
        for (const auto& part : entry.components) {
            name += (name.empty() ? "" : "/") + printableText(part);
        }
        return name;
    }

    void noteCreated(const Entry& entry, size_t depth, bool directory)
    {
        _created.push_back({{entry.components.begin(), entry.components.begin() + static_cast<long>(depth)}, directory});
        if (depth == 1) {
            _topLevel.push_back(entry.components.front());
        }
    }

    bool failPosix(const std::string& part)
    {
        return refuse(_reason, "cannot create " + printableText(part) + ": " + std::strerror(errno));
    }

    static constexpr int kBuffer = 1 << 18;
    unzFile _zip;
    uint64_t& _dataEnd;
    const UnzipOptions& _options;
    std::string* _reason;
    std::unique_ptr<char[]> _buffer{new char[kBuffer]};
    uint64_t _written = 0;
    std::vector<Created> _created;
    std::vector<std::string> _topLevel;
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

// The archive as minizip reads it. minizip looks for the end record only in the last 64 KiB, and
// an archive whose comment is nearly that long has it further back: such an archive is read as if
// it ended before its comment. And see readInView.
struct ArchiveView {
    zlib_filefunc64_def file{};
    uint64_t end = 0;             // 0: the file's own end
    uint64_t dataEnd = UINT64_MAX; // where the entry being read ends
};

long seekInView(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    const auto* view = static_cast<ArchiveView*>(opaque);
    if (origin == ZLIB_FILEFUNC_SEEK_END && view->end != 0) {
        return view->file.zseek64_file(view->file.opaque, stream, view->end + offset, ZLIB_FILEFUNC_SEEK_SET);
    }
    return view->file.zseek64_file(view->file.opaque, stream, offset, origin);
}

// minizip fills its whole buffer from an entry whose header sizes read 0xffffffff and fails when
// the archive ends sooner. Past the entry's own end it is given zeros, which it never hands on:
// a stored entry is read only to its size and a deflated one ends with its stream.
uLong readInView(voidpf opaque, voidpf stream, void* buffer, uLong size)
{
    const auto* view = static_cast<ArchiveView*>(opaque);
    const uint64_t at = view->file.ztell64_file(view->file.opaque, stream);
    const uLong got = view->file.zread_file(view->file.opaque, stream, buffer, size);
    if (got >= size || at == UINT64_MAX || at + got < view->dataEnd) {
        return got;
    }
    std::memset(static_cast<char*>(buffer) + got, 0, size - got);
    return size;
}

// Where the end record of an archive with a comment longer than minizip looks back ends; 0 when
// there is no such record.
uint64_t endBeforeLongComment(int archive)
{
    constexpr size_t kRecord = 22;
    struct stat info;
    if (::fstat(archive, &info) != 0 || info.st_size < static_cast<off_t>(kRecord)) {
        return 0;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    std::string tail(static_cast<size_t>(std::min<uint64_t>(size, kRecord + 0xffff)), '\0');
    const uint64_t tailStart = size - tail.size();
    if (::pread(archive, tail.data(), tail.size(), static_cast<off_t>(tailStart)) != static_cast<ssize_t>(tail.size())) {
        return 0;
    }
    for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
        const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + at);
        const size_t comment = p[20] | (p[21] << 8);
        if (std::memcmp(p, "PK\5\6", 4) == 0 && at + kRecord + comment == tail.size()) {
            return tailStart + at + kRecord;
        }
    }
    return 0;
}

} // namespace

bool unzipArchive(const std::string& archive, const std::string& folder, const UnzipOptions& options,
                  std::vector<std::string>* topLevel, std::string* reason)
{
    struct File {
        int fd;
        ~File()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } const data{::open(archive.c_str(), O_RDONLY | O_CLOEXEC)};
    ArchiveView view;
    fill_fopen64_filefunc(&view.file);
    zlib_filefunc64_def viewed = view.file;
    viewed.zseek64_file = seekInView;
    viewed.zread_file = readInView;
    viewed.opaque = &view;
    std::unique_ptr<void, int (*)(unzFile)> zip(data.fd < 0 ? nullptr : unzOpen2_64(archive.c_str(), &viewed), unzClose);
    if (!zip && data.fd >= 0 && (view.end = endBeforeLongComment(data.fd)) != 0) {
        zip.reset(unzOpen2_64(archive.c_str(), &viewed));
    }
    if (!zip) {
        return refuse(reason, "not a zip archive (or its central directory is damaged)");
    }
    Unpacker unpacker(zip.get(), view.dataEnd, options, reason);
    Entry entry;
    // Every name, and the total size declared, is checked before anything is written.
    uint64_t declared = 0;
    const bool fits = eachEntry(zip.get(), reason, [&] {
        if (!unpacker.inspect(&entry)) {
            return false;
        }
        declared += std::min(entry.size, options.maxBytes + 1);
        return declared <= options.maxBytes || refuse(reason, "archive unpacks past its size limit");
    });
    if (!fits) {
        return false;
    }
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return refuse(reason, "cannot open " + folder + ": " + std::strerror(errno));
    }
    const bool ok = eachEntry(zip.get(), reason, [&] { return unpacker.inspect(&entry) && unpacker.extract(root, entry); });
    if (!ok) {
        unpacker.removeCreated(root);
    }
    ::close(root);
    if (ok && topLevel) {
        *topLevel = unpacker.topLevel();
    }
    return ok;
}

} // namespace host
