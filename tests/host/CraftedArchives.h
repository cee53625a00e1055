/*
 * Builds archives in memory: a table of ones to refuse, each with a label and a fragment of the
 * expected reason, and a well-formed one shaped like a pack. The table's two helpers put a good
 * file before the bad entry, so a test can tell a refusal of the whole archive from an unpack that
 * stopped halfway.
 */
#pragma once

// Archives that must be refused whole, with the words the unpacker's reason holds. Shared by the
// unpacker's tests, the downloader's tests and the unpack fuzz target's seeds.
#include "ZipWriter.h"

#include <string>
#include <vector>

namespace crafted {

struct Archive {
    const char* what;
    std::string bytes;
    const char* reason;
};

inline std::vector<Archive> refused()
{
    auto named = [](const std::string& name) { return ZipWriter().file("good/a.txt", "a").file(name, "x").bytes(); };
    // Starts from a deflated entry of 3000 bytes and lets `change` spoil one field, so that the
    // case fails for that reason alone. The mode 010644, for example, is the FIFO file type with
    // permissions 0644.
    auto entry = [](auto change) {
        ZipWriter::Entry e;
        e.name = "good/b.bin";
        e.data = std::string(3000, 'b');
        e.deflate = true;
        change(e);
        return ZipWriter().file("good/a.txt", "a").add(e).bytes();
    };
    const std::string valid = ZipWriter().file("good/a.txt", "a").file("good/b.txt", "b").bytes();
    // The path `a/../../x` goes down one folder and up two, so it ends outside. The name with a
    // NUL is given its length, 3, because a plain literal would end at the NUL. Cutting 30 bytes
    // takes more than the 22 of a ZIP end record without a comment.
    return {
        {"parent", named("../x"), "leaves the folder"},
        {"deep parent", named("a/../../x"), "leaves the folder"},
        {"absolute", named("/abs"), "absolute"},
        {"backslash", named("a\\..\\x"), "backslash"},
        {"NUL", named(std::string("a\0b", 3)), "NUL"},
        {"the archive", named("pack.zip"), "reserved"},
        {"a staging folder", named(".kite-download-1/x"), "reserved"},
        {"store", named("../Library/Preferences/x.plist"), "leaves the folder"},
        {"legacy store", named("../Library/Caches/UserDefault.xml"), "leaves the folder"},
        {"empty name", named(""), "without a name"},
        {"link alone", ZipWriter().file("good/a.txt", "a").symlink("l", "/tmp").bytes(), "link"},
        {"file under a link", ZipWriter().symlink("l", "..").file("l/x", "x").bytes(), "link"},
        {"fifo", entry([](auto& e) { e.unixMode = 010644; }), "special"},
        {"truncated central directory", valid.substr(0, valid.size() - 30), "central directory"},
        {"CRC", entry([](auto& e) { e.crcDelta = 1; }), "CRC"},
        {"short data", entry([](auto& e) { e.sizeDelta = 10; }), "declared"},
        {"encrypted", entry([](auto& e) { e.flags = 1; }), "encrypted"},
        {"method", entry([](auto& e) { e.method = 12; }), "compression method"},
        {"not a zip", std::string("<html>not found</html>"), "not a zip"},
    };
}

// Laid out like a pack: folders with directory entries, plists deflated, PNGs stored.
inline std::string packLike(const std::vector<std::string>& folders, size_t pngSize = 4000)
{
    ZipWriter zip;
    // Set once for the whole archive, so the byte sequence runs on from sheet to sheet instead of
    // starting over, yet is the same on each call.
    unsigned seed = 7;
    for (const auto& folder : folders) {
        zip.directory(folder + "/");
        for (int sheet = 0; sheet < 2; ++sheet) {
            const std::string stem = folder + "/sheet" + std::to_string(sheet);
            zip.file(stem + ".plist", "<plist><dict><key>frames</key><string>" + stem + std::string(400, ' ') + "</string></dict></plist>", true);
            std::string png(pngSize, '\0');
            for (char& c : png) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of such a generator repeat in short cycles, so the byte comes from
                // bits 23 to 30.
                c = static_cast<char>(seed >> 23);
            }
            zip.file(stem + ".png", png);
        }
    }
    return zip.bytes();
}

} // namespace crafted
