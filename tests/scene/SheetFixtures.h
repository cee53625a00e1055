#pragma once

// Sprite-sheet fixtures: PNG pictures written by the test, packed into sheets by the project's
// sheet packer (tools/sheet-packer, path given by the build), property lists written by hand
// for the malformed cases, and a capture of the engine's log lines (foundation/LogCapture.h).

#include "foundation/LogCapture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kite_test {

struct Rgba {
    uint8_t r, g, b, a;
};

// width x height pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    Picture(int w, int h, Rgba fill = {0, 0, 0, 0}) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    Rgba& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgba& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void fill(int x0, int y0, int w, int h, Rgba colour)
    {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                at(x, y) = colour;
            }
        }
    }
};

inline bool writePng(const std::string& path, const Picture& picture)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(&picture.pixels[size_t(y) * size_t(picture.width)]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return true;
}

// The picture in a PNG file as RGBA; 0 x 0 when it does not read.
inline Picture readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return Picture(0, 0);
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return Picture(0, 0);
    }
    return picture;
}

// A directory under the test scratch area that goes away with the object.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("KITE_TEST_TMP");
        const std::string root = base && *base ? base : "/tmp";
        std::error_code ignored;
        std::filesystem::create_directories(root, ignored);
        std::string pattern = root + "/sheets-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        _dir = mkdtemp(buffer.data()) ? buffer.data() : "/tmp";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return _dir; }
    std::string file(const std::string& name) const { return _dir + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string full = file(name);
        if (FILE* f = std::fopen(full.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return full;
    }

private:
    std::string _dir;
};

// Runs the sheet packer: writes OUTPUT.png and OUTPUT.plist. False (with the reason in the
// test log) when the packer is missing or fails.
inline bool packSheet(const std::string& output, const std::vector<std::string>& frames, const std::string& options)
{
#ifdef KITE_SHEET_PACKER
    std::string command = std::string(KITE_SHEET_PACKER) + " -o '" + output + "' " + options;
    for (const std::string& frame : frames) {
        command += " '" + frame + "'";
    }
    command += " > /dev/null";
    const int status = std::system(command.c_str());
    if (status != 0) {
        ADD_FAILURE() << "sheet packer failed (" << status << "): " << command;
        return false;
    }
    return true;
#else
    (void)output;
    (void)frames;
    (void)options;
    ADD_FAILURE() << "built without the sheet packer (python3 with PIL, see tools/setup.sh)";
    return false;
#endif
}

// A property list of one dictionary, from the XML of its contents.
inline std::string plistDocument(const std::string& dictionaryBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
           + dictionaryBody + "</dict></plist>\n";
}

} // namespace kite_test
