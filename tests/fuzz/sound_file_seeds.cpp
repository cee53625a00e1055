// Writes tiny sound files of every kind the decoder takes into the directory argv[1], with
// libsndfile: WAV (mono 16-bit, stereo 8-bit), CAF, AIFF, FLAC, Ogg Vorbis and MP3 (where
// libsndfile can encode it), a few hundred frames of a tone each, a FLAC that declares a million
// frames (past the size the cache decodes whole, so it is streamed), and the Ogg again with its
// Vorbis setup header begun on one page and ended on the next, whole and cut short.
#include "SeedFiles.h"

#include <ogg/ogg.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool writeSound(const std::string& path, int format, int channels, int rate, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> samples(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<short>(12000 * std::sin(0.2 * static_cast<double>(i / channels)));
    }
    const bool whole = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && whole;
}

// The same FLAC with another total in its stream information (36 bits from byte 21).
bool writeDeclaredLength(const std::string& dir, const std::string& from, const std::string& to, uint64_t frames)
{
    std::ifstream in(dir + "/" + from, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 26 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC") {
        return false;
    }
    bytes[21] = static_cast<unsigned char>((bytes[21] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        bytes[22 + i] = static_cast<unsigned char>(frames >> (24 - 8 * i));
    }
    return seedfiles::write(dir, to, bytes);
}

// An Ogg page: the first 26 bytes of its header, its lacing values and its body.
struct OggPage {
    std::vector<unsigned char> header, lacing, body;
};

std::vector<OggPage> oggPages(const std::vector<unsigned char>& bytes)
{
    std::vector<OggPage> pages;
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::equal(bytes.begin() + at, bytes.begin() + at + 4, "OggS")) {
        OggPage page;
        page.header.assign(bytes.begin() + at, bytes.begin() + at + 26);
        const size_t count = bytes[at + 26];
        if (at + 27 + count > bytes.size()) {
            return {};
        }
        page.lacing.assign(bytes.begin() + at + 27, bytes.begin() + at + 27 + count);
        size_t size = 0;
        for (unsigned char value : page.lacing) {
            size += value;
        }
        at += 27 + count;
        if (at + size > bytes.size()) {
            return {};
        }
        page.body.assign(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
        pages.push_back(std::move(page));
    }
    return at == bytes.size() ? pages : std::vector<OggPage>{};
}

// Appends the page with the given sequence number and its checksum.
void appendOggPage(std::vector<unsigned char>& out, OggPage page, uint32_t sequence)
{
    for (int i = 0; i < 4; ++i) {
        page.header[18 + i] = static_cast<unsigned char>(sequence >> (8 * i));
        page.header[22 + i] = 0;
    }
    std::vector<unsigned char> header = page.header;
    header.push_back(static_cast<unsigned char>(page.lacing.size()));
    header.insert(header.end(), page.lacing.begin(), page.lacing.end());
    ogg_page whole{header.data(), static_cast<long>(header.size()), page.body.data(),
                   static_cast<long>(page.body.size())};
    ogg_page_checksum_set(&whole);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), page.body.begin(), page.body.end());
}

// The same Ogg with its second page (the comment and setup headers, as libsndfile writes them)
// cut in two halfway through its segments, as other encoders lay them out, later pages
// renumbered; and that file cut short inside the setup header's second page, so that the comment
// is read and the headers end unfinished: libsndfile refuses it.
bool writeSplitHeaderPage(const std::string& dir, const std::string& from, const std::string& to,
                          const std::string& cut)
{
    std::ifstream in(dir + "/" + from, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<OggPage> pages = oggPages(bytes);
    if (pages.size() < 3 || pages[1].lacing.size() < 4) {
        std::fprintf(stderr, "%s: not the Ogg pages expected\n", from.c_str());
        return false;
    }
    const OggPage& headers = pages[1];
    const size_t half = headers.lacing.size() / 2;
    size_t firstSize = 0;
    for (size_t i = 0; i < half; ++i) {
        firstSize += headers.lacing[i];
    }
    OggPage first{headers.header, {headers.lacing.begin(), headers.lacing.begin() + half},
                  {headers.body.begin(), headers.body.begin() + firstSize}};
    OggPage second{headers.header, {headers.lacing.begin() + half, headers.lacing.end()},
                   {headers.body.begin() + firstSize, headers.body.end()}};
    if (headers.lacing[half - 1] == 255) {
        second.header[5] |= 1; // continues a packet
    }
    std::vector<unsigned char> out;
    appendOggPage(out, pages[0], 0);
    appendOggPage(out, first, 1);
    const size_t cutAt = out.size() + 27 + second.lacing.size() + second.body.size() / 2;
    appendOggPage(out, second, 2);
    for (size_t i = 2; i < pages.size(); ++i) {
        appendOggPage(out, pages[i], static_cast<uint32_t>(i + 1));
    }
    if (!seedfiles::write(dir, to, out)) {
        return false;
    }
    out.resize(cutAt);
    return seedfiles::write(dir, cut, out);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    const std::string d = dir;
    bool ok = writeSound(d + "/mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 200);
    ok &= writeSound(d + "/stereo8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 11025, 200);
    ok &= writeSound(d + "/tone.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 8000, 200);
    ok &= writeSound(d + "/tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 8000, 200);
    ok &= writeSound(d + "/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 400);
    ok &= writeDeclaredLength(d, "tone.flac", "long.flac", 1000000);
    ok &= writeSound(d + "/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 400);
    ok &= writeSound(d + "/stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, 400);
    ok &= writeSplitHeaderPage(d, "stereo.ogg", "split.ogg", "split-cut.ogg");
    // Builds of libsndfile without an MP3 encoder write no MP3 seed.
    writeSound(d + "/tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 1152);
    return ok ? 0 : 1;
}
