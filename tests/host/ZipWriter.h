/*
 * Builds a zip archive in memory from a queue of entries, whose header fields can be made to
 * disagree with their data. Calls that add entries return the writer itself, so they chain. Asking
 * for the bytes walks the queue once, writing each local header and its data while the matching
 * central record grows in a second string, which is then appended with the end record. The queue
 * is left unchanged, so the bytes can be asked for again, and duplicate names are written as
 * given.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A small zip writer for fixtures: stored or deflated entries with raw name bytes, chosen
// attributes and flags, and ways to damage the result.
class ZipWriter {
public:
    struct Entry {
        std::string name; // raw bytes, NUL included if wanted
        std::string data;
        bool deflate = false;
        uint32_t unixMode = 0100644; // 0: made on MS-DOS, no mode
        // Only written to both headers: setting a bit here does not change how the data is stored.
        uint16_t flags = 0;
        // Changes the number in the headers, not the packing. With 8 here and `deflate` false, the
        // headers claim deflate over plain stored bytes.
        uint16_t method = 0xffff;    // 0xffff: from `deflate`
        int64_t crcDelta = 0;        // added to the true CRC
        // The packed size stays true. For 5 bytes of data and -1 here, the headers declare 4.
        int64_t sizeDelta = 0;       // added to the declared uncompressed size
        bool zip64 = false;          // both sizes in a Zip64 extra field, 0xffffffff in the headers
    };

    ZipWriter& add(Entry entry)
    {
        _entries.push_back(std::move(entry));
        return *this;
    }
    ZipWriter& file(const std::string& name, const std::string& data, bool deflate = false)
    {
        Entry e;
        e.name = name;
        e.data = data;
        e.deflate = deflate;
        return add(e);
    }
    // The name is taken as it is, so it needs its own trailing slash to get the directory
    // attribute in the central record.
    ZipWriter& directory(const std::string& name)
    {
        Entry e;
        e.name = name;
        e.unixMode = 040755;
        return add(e);
    }
    // A zip keeps a link's target as the entry's data; the mode alone marks it as a link.
    ZipWriter& symlink(const std::string& name, const std::string& target)
    {
        Entry e;
        e.name = name;
        e.data = target;
        e.unixMode = 0120777;
        return add(e);
    }

    // The archive; `cutCentral` drops that many bytes from the end.
    std::string bytes(size_t cutCentral = 0) const
    {
        std::string out;
        std::string central;
        for (const Entry& e : _entries) {
            // The checksum covers the unpacked data, as zip requires, and the sum with the delta
            // wraps to 32 bits.
            const uint32_t crc = static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())) + e.crcDelta);
            const std::string packed = e.deflate ? deflated(e.data) : e.data;
            const uint16_t method = e.method != 0xffff ? e.method : (e.deflate ? 8 : 0);
            const uint64_t size64 = static_cast<uint64_t>(static_cast<int64_t>(e.data.size()) + e.sizeDelta);
            const uint32_t size = e.zip64 ? 0xffffffff : static_cast<uint32_t>(size64);
            const uint32_t packedSize = e.zip64 ? 0xffffffff : static_cast<uint32_t>(packed.size());
            std::string extra;
            // The extra field is 20 bytes: a 4-byte head, then two 8-byte sizes, the unpacked one
            // first. The 0xffffffff in the headers sends a reader here for the real values.
            if (e.zip64) {
                put16(extra, 0x0001);
                put16(extra, 16);
                put64(extra, size64);
                put64(extra, packed.size());
            }
            const uint16_t version = e.zip64 ? 45 : 20;
            // Taken before the local header is written, since the central record must point at
            // that header's first byte. After one stored entry with a 1-byte name and 5 bytes of
            // data, the next offset is 30 + 1 + 5 = 36.
            const uint32_t offset = static_cast<uint32_t>(out.size());
            put32(out, 0x04034b50);
            put16(out, version);
            put16(out, e.flags);
            put16(out, method);
            put32(out, 0); // time, date
            put32(out, crc);
            put32(out, packedSize);
            put32(out, size);
            put16(out, static_cast<uint16_t>(e.name.size()));
            put16(out, static_cast<uint16_t>(extra.size()));
            out += e.name;
            out += extra;
            out += packed;

            put32(central, 0x02014b50);
            // The high byte names the system that made the entry: 3 is Unix, 0 is MS-DOS. It tells
            // a reader whether the upper half of the attributes below holds a mode.
            put16(central, static_cast<uint16_t>(e.unixMode ? (3 << 8) | version : version));
            put16(central, version);
            put16(central, e.flags);
            put16(central, method);
            put32(central, 0);
            put32(central, crc);
            put32(central, packedSize);
            put32(central, size);
            put16(central, static_cast<uint16_t>(e.name.size()));
            put16(central, static_cast<uint16_t>(extra.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            const bool dir = !e.name.empty() && e.name.back() == '/';
            // Unix mode in the upper 16 bits, MS-DOS attributes in the lower. A directory with
            // mode 040755 and a trailing slash gives 0x41ED0010.
            put32(central, (e.unixMode << 16) | (dir ? 0x10 : 0));
            put32(central, offset);
            central += e.name;
            central += extra;
        }
        const uint32_t centralOffset = static_cast<uint32_t>(out.size());
        out += central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<uint16_t>(_entries.size()));
        put16(out, static_cast<uint16_t>(_entries.size()));
        put32(out, static_cast<uint32_t>(central.size()));
        put32(out, centralOffset);
        put16(out, 0);
        // The end record is 22 bytes, so a cut of 22 removes just that and a larger one eats into
        // the central directory. A cut beyond the archive's length leaves an empty string.
        out.resize(out.size() - std::min(cutCentral, out.size()));
        return out;
    }

    static std::string deflated(const std::string& data)
    {
        z_stream z{};
        // Negative window bits give a raw deflate stream; zip entries carry no zlib header or
        // checksum.
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case, so the single Z_FINISH call below can complete the stream
        // without a loop.
        std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

private:
    // Low byte first, as zip stores its numbers: 0x0314 becomes 14 03. The wider writers build on
    // this one, low half first.
    static void put16(std::string& out, uint16_t v)
    {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    }
    static void put32(std::string& out, uint32_t v)
    {
        put16(out, static_cast<uint16_t>(v & 0xffff));
        put16(out, static_cast<uint16_t>(v >> 16));
    }
    static void put64(std::string& out, uint64_t v)
    {
        put32(out, static_cast<uint32_t>(v & 0xffffffff));
        put32(out, static_cast<uint32_t>(v >> 32));
    }

    std::vector<Entry> _entries;
};
