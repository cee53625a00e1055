// Archive bytes unpacked into a fresh folder inside a temporary tree with canaries around it and
// a small size cap: nothing outside that folder may be created or changed, no link may exist,
// and a failed unpack leaves nothing behind.
#include "host/storage/ZipArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    fs::path folder;  // root/stage/inner, fresh for each input
    fs::path archive; // root/archive.zip

    Tree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/unzip-fuzz-XXXXXX";
        root = ::mkdtemp(pattern.data());
        folder = root / "stage" / "inner";
        archive = root / "archive.zip";
        fs::create_directories(root / "stage");
        for (const char* canary : {"canary", "stage/canary", "pack.zip"}) {
            std::ofstream(root / canary) << "canary";
        }
    }
};

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "unzip fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    {
        std::ofstream out(tree.archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directory(tree.folder);
    host::UnzipOptions options;
    options.maxBytes = 1 << 20;
    options.reservedNames = {"pack.zip"};
    options.reservedPrefix = ".kite-download-";
    std::string reason;
    const bool ok = host::unzipArchive(tree.archive.string(), tree.folder.string(), options, nullptr, &reason);

    size_t outside = 0;
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator(); ++it) {
        check(!it->is_symlink(), "a link exists");
        const fs::path relative = fs::relative(it->path(), tree.root);
        if (*relative.begin() == "stage" && std::next(relative.begin()) != relative.end() &&
            *std::next(relative.begin()) == "inner") {
            continue;
        }
        ++outside;
    }
    // canary, pack.zip, archive.zip, stage, stage/canary
    check(outside == 5, "something was created outside the folder");
    for (const char* canary : {"canary", "stage/canary", "pack.zip"}) {
        check(contents(tree.root / canary) == "canary", "a canary changed");
    }
    check(ok || fs::is_empty(tree.folder), "a failed unpack left something behind");
    fs::remove_all(tree.folder);
    return 0;
}
