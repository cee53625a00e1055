// Writes zlib and gzip seeds into the directory argv[1]. Each file starts with the byte
// the fuzzer reads as its first output size.
#include "SeedFiles.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Compresses the whole content in one call. windowBits 15 gives a zlib stream, and 31, which is 15
// + 16, a gzip one.
Bytes deflateWith(const std::string& content, int windowBits, int level, const std::string& dictionary = "",
                  bool gzipHeader = false)
{
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // The dictionary must be set before any compression. The zlib header then carries its
    // checksum, and an inflater that is not given the dictionary stops there.
    if (!dictionary.empty()) {
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // deflateSetHeader keeps only a pointer, so the header and its arrays must live until deflate
    // has written them; hence they sit outside the if.
    gz_header header{};
    char name[] = "level.plist";
    char comment[] = "seed";
    // One gzip extra subfield: the two id bytes, the length 2 with its low byte first, then two
    // data bytes.
    unsigned char extra[] = {'K', 'T', 2, 0, 1, 2};
    if (gzipHeader) {
        header.name = reinterpret_cast<Bytef*>(name);
        header.comment = reinterpret_cast<Bytef*>(comment);
        header.extra = extra;
        header.extra_len = sizeof(extra);
        header.hcrc = 1;
        deflateSetHeader(&s, &header);
    }
    // Sized after the header is set, with 64 bytes to spare, because the single Z_FINISH call
    // below has no loop to supply more room.
    Bytes out(deflateBound(&s, content.size()) + 64);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The size hint byte the fuzzer reads first, then the stream.
bool write(const std::string& dir, const std::string& name, unsigned char hint, const Bytes& body)
{
    // Braces make one element with the value hint; parentheses would make hint zero bytes.
    Bytes seed{hint};
    seed.insert(seed.end(), body.begin(), body.end());
    return seedfiles::write(dir, name, seed);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "<key>level" + std::to_string(i) + "</key><string>frame_" + std::to_string(i * 7) + ".png</string>\n";
    }
    const Bytes zlibText = deflateWith(text, 15, 9);
    bool ok = true;
    // The fuzzer turns a hint below 240 into 1 + hint * 37 bytes: 0 gives 1 and 1 gives 38. The
    // 250 below selects the default size instead.
    ok &= write(dir, "zlib-text", 0, zlibText);
    ok &= write(dir, "zlib-text-small-hint", 1, zlibText);
    ok &= write(dir, "gzip-text", 250, deflateWith(text, 31, 6));
    ok &= write(dir, "gzip-header-fields", 5, deflateWith("abcabcabc", 31, 6, "", true));
    // Level 0 stores the text uncompressed, which takes the inflater through stored blocks.
    ok &= write(dir, "zlib-stored", 3, deflateWith(text.substr(0, 300), 15, 0));
    ok &= write(dir, "zlib-empty", 0, deflateWith("", 15, 9));
    ok &= write(dir, "zlib-dictionary", 2, deflateWith(text.substr(0, 200), 15, 9, "level frame png"));
    // Half the stream lacks its end and its checksum, so it never reaches Z_STREAM_END.
    ok &= write(dir, "zlib-truncated", 4, Bytes(zlibText.begin(), zlibText.begin() + zlibText.size() / 2));
    // A long run packs very small, so from a 1-byte first output the buffer must grow to 20000
    // bytes.
    std::string runs(20000, 'a');
    ok &= write(dir, "zlib-runs", 0, deflateWith(runs, 15, 9));
    return ok ? 0 : 1;
}
