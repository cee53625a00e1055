/*
 * Unpacks a zip archive into an existing folder, or refuses it and takes back what it made.
 * minizip walks the central directory and locates the data, while sizes, inflating, CRC and limits
 * are handled here on a second descriptor of the same archive. One pass inspects the entries and
 * adds up their declared sizes before a second pass writes anything. Both passes go through one
 * Unpacker, which holds the record of created items and the running byte count. A failure stores
 * its text through the shared reason pointer and travels up as false, and a failed second pass
 * ends in the removal of what was created.
 */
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
    // The entry's path cut at the slashes, without empty and "." parts. An empty list stands for
    // the target folder itself.
    std::vector<std::string> components;
    bool directory = false;
    uint64_t size = 0;
    uint64_t packedSize = 0;
    uint32_t crc = 0;
    bool deflated = false;
};

// What an unpack made, so a refusal removes exactly that.
struct Created {
    // The path from the target folder down to the created item, which may be a leading part of the
    // entry's own path.
    std::vector<std::string> components;
    bool directory;
};

// The sizes a Zip64 extra field (tag 1) holds for the header fields that read 0xffffffff. The
// minizip 1.1 this is built with leaves them at 0xffffffff in its 64-bit entry information, so
// they are read here.
void zip64Sizes(const std::vector<unsigned char>& extra, uint64_t& size, uint64_t& packedSize)
{
    // Zip numbers are little-endian, so the loop starts at the highest byte: bytes 01 02 followed
    // by six zeros give 0x0201, which is 513.
    auto read64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | extra[at + static_cast<size_t>(i)];
        }
        return v;
    };
    // The extra data is a chain of fields, each with a 2-byte tag, a 2-byte length and then that
    // many bytes. The loop condition guarantees the four header bytes, so at moves on by at least
    // 4 each round.
    for (size_t at = 0; at + 4 <= extra.size();) {
        const unsigned tag = extra[at] | (extra[at + 1] << 8);
        const size_t length = extra[at + 2] | (extra[at + 3] << 8);
        // A length that runs past the data is cut at its end, so the reads below stay inside the
        // vector.
        const size_t end = std::min(extra.size(), at + 4 + length);
        if (tag == 1) {
            size_t field = at + 4;
            // The field holds values only for those header fields that read 0xffffffff, in this
            // order. With a size of 0xffffffff and a packed size of 1000, the first eight bytes
            // are the size and the packed size stays 1000.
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

// Always returns false, so a caller can store the reason and fail in one statement. A later call
// replaces the earlier text, so a failure that has been reported must not be reported again on the
// way up.
bool refuse(std::string* reason, const std::string& text)
{
    if (reason) {
        *reason = text;
    }
    return false;
}

std::string pastTheLimit(const UnzipOptions& options)
{
    return "archive unpacks past its size limit of " + std::to_string(options.maxBytes) + " bytes";
}

// Holds the state of one unpack. The zip handle, the descriptor, the options and the reason string
// are borrowed and must outlive it. inspect and extract work on the entry minizip currently stands
// on, so the caller moves from entry to entry.
class Unpacker {
public:
    Unpacker(unzFile zip, int archive, uint64_t archiveSize, const UnzipOptions& options, std::string* reason)
        : _zip(zip), _archive(archive), _archiveSize(archiveSize), _options(options), _reason(reason)
    {
    }

    // Reads the current entry's header into *entry; false refuses the archive.
    bool inspect(Entry* entry)
    {
        *entry = Entry();
        // The first call only fetches the lengths of the name and the extra data, and the second
        // fills buffers of those sizes.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        // The extra byte keeps the name terminated, which the strlen below relies on.
        std::vector<char> raw(info.size_filename + 1, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(_zip, &info, raw.data(), raw.size(), extra.data(), extra.size(), nullptr, 0) !=
            UNZ_OK) {
            return refuse(_reason, "damaged central directory");
        }
        const std::string name(raw.data(), info.size_filename);
        // strlen stops at the first NUL, so a name of 9 bytes with a NUL at index 5 gives 5 and is
        // refused. Otherwise the system calls, which take C strings, would see a shorter name than
        // the one checked here.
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
        // The bound includes name.size() so that the piece after a last slash is visited too.
        // "a//b/./c/" gives a, b and c, while a ".." anywhere refuses the archive.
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
        // The high byte tells which system made the entry. For 3, Unix, the upper 16 bits of the
        // external attributes are the file mode; for other systems the type stays 0 and the link
        // and special file checks do not apply.
        const unsigned madeBy = static_cast<unsigned>(info.version >> 8);
        const unsigned mode = madeBy == 3 ? static_cast<unsigned>(info.external_fa >> 16) : 0;
        const unsigned type = mode & S_IFMT;
        if (type == S_IFLNK) {
            return refuse(_reason, "link entry: " + printableText(name));
        }
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            return refuse(_reason, "special file entry: " + printableText(name));
        }
        // A folder shows itself by a trailing slash, by its Unix mode or, for host 0, by the DOS
        // directory attribute 0x10.
        entry->directory = name.back() == '/' || type == S_IFDIR || (madeBy == 0 && (info.external_fa & 0x10));
        if (entry->components.empty()) {
            if (entry->directory) {
                return true; // "./": the folder itself
            }
            return refuse(_reason, "entry without a name: " + printableText(name));
        }
        // Only the first kept component is compared, so with "Foo" reserved "./Foo/x" is refused
        // and "a/Foo" is not. An empty prefix has to be excluded because comparing zero characters
        // matches any name.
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
        // The 64-bit sizes must be in place before the limit check, which would otherwise judge a
        // large entry by its 0xffffffff placeholder.
        zip64Sizes(extra, entry->size, entry->packedSize);
        if (entry->size > _options.maxBytes) {
            return refuse(_reason, "entry of " + std::to_string(entry->size) + " bytes is past the size limit of " +
                                       std::to_string(_options.maxBytes) + " bytes: " + printableText(name));
        }
        entry->crc = static_cast<uint32_t>(info.crc);
        entry->deflated = info.compression_method == Z_DEFLATED;
        return true;
    }

    // Walks to the entry's parent folder, creating what is missing; returns its fd or -1.
    int openParent(int root, const Entry& entry, size_t depth)
    {
        // The loop closes each folder as it steps down, so it starts from a duplicate and the
        // caller's root stays open.
        int current = ::dup(root);
        for (size_t i = 0; i < depth && current >= 0; ++i) {
            const std::string& part = entry.components[i];
            // Creating first and accepting EEXIST avoids a separate existence test. Only a folder
            // made by this call is noted, so one that was there before is not removed after a
            // failure.
            if (::mkdirat(current, part.c_str(), 0755) == 0) {
                noteCreated(entry, i + 1, true);
            } else if (errno != EEXIST) {
                failPosix(part);
                ::close(current);
                return -1;
            }
            // An existing file or link under this name passes the EEXIST test above, and
            // O_DIRECTORY with O_NOFOLLOW refuses it here. Opening relative to the current folder
            // keeps each step below the one before.
            const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                // The reason is built before the close, which could change errno.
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

    // Creates one inspected entry below root. The data is read from minizip's current entry, so it
    // must be the one that entry was filled from.
    bool extract(int root, const Entry& entry)
    {
        if (entry.components.empty()) {
            return true;
        }
        // Walking the full depth creates the folder itself along with its parents. Data declared
        // for a folder entry is not read.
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
        // O_EXCL makes an existing name an error, so no file is overwritten, and a second entry
        // with the same path refuses the archive.
        const int fd = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        ::close(parent);
        if (fd < 0) {
            return failPosix(leaf);
        }
        // Noted before the data is copied, so a file left half written by a failure is removed as
        // well.
        noteCreated(entry, entry.components.size(), false);
        const bool ok = copyData(fd, entry);
        // A failed close can be the first sign of a lost write, so it fails the entry. After a
        // copy error it is ignored, which keeps the earlier reason.
        if (::close(fd) != 0 && ok) {
            return failPosix(leaf);
        }
        return ok;
    }

    // Holds only names this unpack created directly in the folder; a top-level folder that already
    // existed is missing from it.
    const std::vector<std::string>& topLevel() const { return _topLevel; }

    // Removes what this unpack made, deepest first; what others put there stays.
    void removeCreated(int root) const
    {
        // A folder is noted before anything inside it, so going backwards empties it first.
        // AT_REMOVEDIR removes only empty folders, which is what leaves the content of others in
        // place.
        for (auto it = _created.rbegin(); it != _created.rend(); ++it) {
            const int folder = walkTo(root, it->components, it->components.size() - 1);
            if (folder >= 0) {
                ::unlinkat(folder, it->components.back().c_str(), it->directory ? AT_REMOVEDIR : 0);
                ::close(folder);
            }
        }
    }

private:
    // The entry's data, read from the archive and inflated here by its 64-bit sizes: the minizip
    // this is built with goes by a Zip64 entry's 0xffffffff header fields, so it stops 4 GiB into a
    // larger entry, checks no CRC and reads a stored entry on into the next header. minizip only
    // finds where the data starts, from the local header.
    bool copyData(int fd, const Entry& entry)
    {
        const std::string name = joined(entry);
        // Stored data is copied byte for byte, so its two sizes have to agree before anything is
        // read.
        if (!entry.deflated && entry.packedSize != entry.size) {
            return notAsDeclared(entry, entry.packedSize);
        }
        if (unzOpenCurrentFile(_zip) != UNZ_OK) {
            return refuse(_reason, "cannot read entry: " + name);
        }
        // The position is valid only while the entry is open in minizip. From here on pread uses
        // its own offset on the other descriptor, so closing the entry and minizip's file position
        // do not matter.
        uint64_t at = unzGetCurrentFileZStreamPos64(_zip);
        unzCloseCurrentFile(_zip);
        // Data declared past the archive's end is read as far as it goes; the sizes and CRC judge it.
        const uint64_t available = at < _archiveSize ? _archiveSize - at : 0;
        z_stream stream{};
        // Negative window bits select raw deflate data, since zip entries carry no zlib header or
        // checksum.
        if (entry.deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return refuse(_reason, "cannot read entry: " + name);
        }
        uint64_t produced = 0;
        uLong crc = crc32(0, nullptr, 0);
        bool ended = false;
        bool ok = true;
        for (uint64_t left = std::min(entry.packedSize, available); ok && left > 0 && !ended;) {
            const ssize_t got = ::pread(_archive, _packed.get(), static_cast<size_t>(std::min<uint64_t>(left, kBuffer)),
                                        static_cast<off_t>(at));
            // An end of file counts as an error too, because left never goes past the archive size
            // taken at the start.
            if (got <= 0) {
                ok = refuse(_reason, "cannot read entry: " + name);
                break;
            }
            at += static_cast<uint64_t>(got);
            left -= static_cast<uint64_t>(got);
            if (!entry.deflated) {
                ok = keep(fd, entry, _packed.get(), static_cast<size_t>(got), produced, crc);
                continue;
            }
            stream.next_in = reinterpret_cast<Bytef*>(_packed.get());
            stream.avail_in = static_cast<uInt>(got);
            // A full output buffer may mean that inflate holds back more, so it is called again
            // before new input is read. When a 100 KiB input block inflates to 600 KiB, the 256
            // KiB buffer is filled twice and then partly.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(_buffer.get());
                stream.avail_out = kBuffer;
                const int inflated = inflate(&stream, Z_NO_FLUSH);
                ended = inflated == Z_STREAM_END;
                // Z_BUF_ERROR only says that no progress was possible, as when the previous round
                // filled the buffer exactly and used up the input. It ends the inner loop and more
                // input is read.
                if (inflated != Z_OK && inflated != Z_BUF_ERROR && !ended) {
                    ok = refuse(_reason, "damaged data in entry: " + name);
                    break;
                }
                ok = keep(fd, entry, _buffer.get(), kBuffer - stream.avail_out, produced, crc);
            } while (ok && !ended && stream.avail_out == 0);
        }
        // Reached after errors as well, because the loops are left by break and flags rather than
        // by return, so the inflate state is released.
        if (entry.deflated) {
            inflateEnd(&stream);
        }
        if (!ok) {
            return false;
        }
        if (produced != entry.size) {
            return notAsDeclared(entry, produced);
        }
        if (crc != entry.crc) {
            return refuse(_reason, "CRC mismatch in entry: " + name);
        }
        return true;
    }

    // Writes unpacked bytes, within the entry's declared size and the archive's limit.
    bool keep(int fd, const Entry& entry, const char* bytes, size_t count, uint64_t& produced, uLong& crc)
    {
        // Both counts are raised and checked before the write, so bytes past a limit do not reach
        // the file. If an entry declares 10 bytes and a block brings it to 12, the block is
        // refused with 12 in the message.
        produced += count;
        _written += count;
        if (_written > _options.maxBytes) {
            return refuse(_reason, pastTheLimit(_options));
        }
        if (produced > entry.size) {
            return notAsDeclared(entry, produced);
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count));
        if (!writeAll(fd, bytes, count)) {
            // errno is saved first because building the message can change it.
            const int code = errno;
            return refuse(_reason, "cannot write " + joined(entry) + ": " + std::strerror(code));
        }
        return true;
    }

    // found is the number of bytes counted up to the refusal, or the packed size for a stored
    // entry whose sizes differ.
    bool notAsDeclared(const Entry& entry, uint64_t found)
    {
        return refuse(_reason, "entry shorter or longer than declared: " + joined(entry) + " (" + std::to_string(found) +
                                   " bytes of " + std::to_string(entry.size) + " declared)");
    }

    // Builds the path for messages only, in printable form; files are opened by the raw
    // components.
    static std::string joined(const Entry& entry)
    {
        std::string name;
        for (const auto& part : entry.components) {
            name += (name.empty() ? "" : "/") + printableText(part);
        }
        return name;
    }

    // Call it right after the item was created. For a/b/c.txt a depth of 2 records the folder a/b,
    // and only a depth of 1 adds a top-level name.
    void noteCreated(const Entry& entry, size_t depth, bool directory)
    {
        _created.push_back({{entry.components.begin(), entry.components.begin() + static_cast<long>(depth)}, directory});
        if (depth == 1) {
            _topLevel.push_back(entry.components.front());
        }
    }

    // Reads errno, so it has to follow the failed call with nothing in between that could change
    // it.
    bool failPosix(const std::string& part)
    {
        return refuse(_reason, "cannot create " + printableText(part) + ": " + std::strerror(errno));
    }

    // 256 KiB, the size of both buffers, which fits the int and uInt counts used with zlib.
    static constexpr int kBuffer = 1 << 18;
    unzFile _zip;
    int _archive;
    uint64_t _archiveSize;
    // Kept as a reference, so the caller's options must live as long as this object.
    const UnzipOptions& _options;
    std::string* _reason;
    std::unique_ptr<char[]> _packed{new char[kBuffer]};
    std::unique_ptr<char[]> _buffer{new char[kBuffer]};
    // Unpacked bytes of the whole archive, not of one entry; it is never reset between entries.
    uint64_t _written = 0;
    std::vector<Created> _created;
    std::vector<std::string> _topLevel;
};

// Visits every entry; false when visit refuses one or the directory cannot be walked.
template <class Visit>
bool eachEntry(unzFile zip, std::string* reason, Visit visit)
{
    // Starts again at the first entry on each call, which lets the same handle serve both passes.
    // A false from visit passes through without a new reason, as visit has already given one.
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
// it ended before its comment.
struct ArchiveView {
    zlib_filefunc64_def file{};
    uint64_t end = 0; // 0: the file's own end
};

long seekInView(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    const auto* view = static_cast<ArchiveView*>(opaque);
    // minizip learns the archive's size by seeking to the end, so moving that one point hides the
    // comment. Other seeks go through unchanged.
    if (origin == ZLIB_FILEFUNC_SEEK_END && view->end != 0) {
        return view->file.zseek64_file(view->file.opaque, stream, view->end + offset, ZLIB_FILEFUNC_SEEK_SET);
    }
    return view->file.zseek64_file(view->file.opaque, stream, offset, origin);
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
    // The comment length has 16 bits, so the record starts within the last 22 + 65535 bytes. A
    // shorter file is read whole.
    std::string tail(static_cast<size_t>(std::min<uint64_t>(size, kRecord + 0xffff)), '\0');
    const uint64_t tailStart = size - tail.size();
    if (::pread(archive, tail.data(), tail.size(), static_cast<off_t>(tailStart)) != static_cast<ssize_t>(tail.size())) {
        return 0;
    }
    // Searches backwards from the last place a full record fits. The signature alone could also
    // occur inside a comment, so the stored comment length must reach exactly to the end of the
    // file.
    for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
        const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + at);
        const size_t comment = p[20] | (p[21] << 8);
        if (std::memcmp(p, "PK\5\6", 4) == 0 && at + kRecord + comment == tail.size()) {
            // For a file of 100000 bytes with a comment of 65000, the tail starts at 34443 and the
            // record is found at 535 in it. The result is 34443 + 535 + 22 = 35000, where the
            // comment begins.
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
    // Declared before the zip handle, which keeps a pointer to it, so it is destroyed after the
    // handle is closed.
    ArchiveView view;
    fill_fopen64_filefunc(&view.file);
    zlib_filefunc64_def viewed = view.file;
    viewed.zseek64_file = seekInView;
    viewed.opaque = &view;
    std::unique_ptr<void, int (*)(unzFile)> zip(data.fd < 0 ? nullptr : unzOpen2_64(archive.c_str(), &viewed), unzClose);
    // The first attempt ran with end at 0, the plain file. Only when that fails is the record
    // searched for, and end is set in this condition because the second open reads it through
    // seekInView.
    if (!zip && data.fd >= 0 && (view.end = endBeforeLongComment(data.fd)) != 0) {
        zip.reset(unzOpen2_64(archive.c_str(), &viewed));
    }
    if (!zip) {
        return refuse(reason, "not a zip archive (or its central directory is damaged)");
    }
    struct stat archiveInfo;
    if (::fstat(data.fd, &archiveInfo) != 0) {
        return refuse(reason, "cannot read " + archive + ": " + std::strerror(errno));
    }
    Unpacker unpacker(zip.get(), data.fd, static_cast<uint64_t>(archiveInfo.st_size), options, reason);
    Entry entry;
    // Every name, and the total size declared, is checked before anything is written.
    uint64_t declared = 0;
    // inspect has already refused an entry above the limit, so this catches archives whose entries
    // fit one by one but not together: with a limit of 100, two entries of 60 bytes stop at 120.
    const bool fits = eachEntry(zip.get(), reason, [&] {
        if (!unpacker.inspect(&entry)) {
            return false;
        }
        declared += std::min(entry.size, options.maxBytes + 1);
        return declared <= options.maxBytes || refuse(reason, pastTheLimit(options));
    });
    if (!fits) {
        return false;
    }
    // The target folder must exist already; it is not created here.
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return refuse(reason, "cannot open " + folder + ": " + std::strerror(errno));
    }
    // Inspects again because entry still holds the last one of the first pass. The names reach
    // extract only through the same checks.
    const bool ok = eachEntry(zip.get(), reason, [&] { return unpacker.inspect(&entry) && unpacker.extract(root, entry); });
    if (!ok) {
        unpacker.removeCreated(root);
    }
    ::close(root);
    // The caller's list is replaced only on success and keeps its content after a refusal.
    if (ok && topLevel) {
        *topLevel = unpacker.topLevel();
    }
    return ok;
}

} // namespace host
