/*
 * Times the image decoders in kite against established libraries, and two block-texture decoders
 * on their own. PNG and JPEG inputs are encoded once in memory, then compareWithPeer runs
 * kite::Image and a peer function on the same bytes and turns their separately accumulated seconds
 * into counters. The texture benchmarks feed repeatable pseudo-random blocks to the decoders and
 * report throughput in decoded bytes; the S3TC one hands its pairing to
 * peertiming::alternateWithPeer. Inputs and output buffers there are made before the timed loop,
 * whereas the PNG and JPEG timings include allocating and freeing the pixels.
 */
#include "platform/Image.h"
#include "platform/TextureBlockDecoders.h"

#include "tests/platform/ImageFixtures.h"
#include "PeerTiming.h"

#include <squish.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using fixtures::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 2048;

const Bytes& pngFile()
{
    // A function-local static is encoded on the first call and reused afterwards. The benchmark
    // passes it as an argument, so encoding is finished before the measured loop starts.
    static const Bytes file =
        fixtures::encodePng(kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::testPicture(kSide, kSide, 4));
    return file;
}

const Bytes& jpegFile()
{
    static const Bytes file = fixtures::encodeJpeg(kSide, kSide, 3, fixtures::testPicture(kSide, kSide, 3), 90);
    return file;
}

// Returns elapsed seconds, or 0 when loading fails. The clock covers construction, decoding and
// release, to match the peers, whose times also include setup, pixel allocation and cleanup.
double decodeWithImage(const Bytes& file)
{
    const auto start = Clock::now();
    auto* image = new kite::Image();
    const bool ok = image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()));
    // Handing the pixel pointer to DoNotOptimize keeps the compiler from treating the decoded
    // result as unused.
    benchmark::DoNotOptimize(image->getData());
    image->release();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : 0;
}

// libpng's own simplified read into an RGBA buffer.
double decodeWithLibpng(const Bytes& file)
{
    const auto start = Clock::now();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_memory(&image, file.data(), file.size()) != 0;
    if (ok) {
        // The format has to be set after the header read, which fills in the file's own format,
        // and before PNG_IMAGE_SIZE, which computes from it. For the 2048 x 2048 input, RGBA gives
        // 2048 * 2048 * 4 = 16777216 bytes.
        image.format = PNG_FORMAT_RGBA;
        auto* pixels = static_cast<unsigned char*>(std::malloc(PNG_IMAGE_SIZE(image)));
        ok = pixels && png_image_finish_read(&image, nullptr, pixels, 0, nullptr) != 0;
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    // Releases the read state on the paths where png_image_finish_read never ran, such as a null
    // pixel buffer.
    png_image_free(&image);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : 0;
}

// libjpeg straight into an RGB buffer, as many rows per call as it offers.
double decodeWithLibjpeg(const Bytes& file)
{
    const auto start = Clock::now();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output colour space, so this override must follow it and
    // precede jpeg_start_decompress, which fixes the output width and component count used for the
    // stride.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    auto* pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int count = std::min<int>(cinfo.rec_outbuf_height, 16);
        for (int i = 0; i < count; ++i) {
            // Clamping keeps each row pointer inside the buffer when the library's preferred batch
            // runs past the bottom. At scanline 2046 of 2048 with a batch of 4, the rows are 2046,
            // 2047, 2047, 2047.
            const JDIMENSION y = std::min<JDIMENSION>(cinfo.output_scanline + i, cinfo.output_height - 1);
            rows[i] = pixels + y * stride;
        }
        // May deliver fewer rows than requested. It advances output_scanline by the number
        // delivered, so the next pass rebuilds the pointers from there.
        jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    }
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    jpeg_destroy_decompress(&cinfo);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both decoders in each iteration, alternating which goes first; the counters give the
// image loader's time over the peer's.
template <double (*Peer)(const Bytes&)>
void compareWithPeer(benchmark::State& state, const Bytes& file)
{
    double imageSeconds = 0;
    double peerSeconds = 0;
    bool imageFirst = true;
    for (auto _ : state) {
        if (imageFirst) {
            imageSeconds += decodeWithImage(file);
            peerSeconds += Peer(file);
        } else {
            peerSeconds += Peer(file);
            imageSeconds += decodeWithImage(file);
        }
        // Swapping the order each iteration spreads effects such as warm caches and allocator
        // state over both sides instead of favouring whichever runs second.
        imageFirst = !imageFirst;
    }
    if (imageSeconds == 0 || peerSeconds == 0) {
        state.SkipWithError("a decoder failed");
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    // The benchmark's own time covers both decoders together, so these counters separate them as
    // mean milliseconds per iteration. With means of 30 ms and 40 ms, ratio is 0.75, and a value
    // below 1 means the image loader was faster.
    state.counters["image_ms"] = imageSeconds / iterations * 1e3;
    state.counters["peer_ms"] = peerSeconds / iterations * 1e3;
    state.counters["ratio"] = imageSeconds / peerSeconds;
}

void BM_PngRgba2048VersusLibpngSimplifiedRead(benchmark::State& state)
{
    compareWithPeer<decodeWithLibpng>(state, pngFile());
}
BENCHMARK(BM_PngRgba2048VersusLibpngSimplifiedRead)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Jpeg2048VersusLibjpeg(benchmark::State& state)
{
    compareWithPeer<decodeWithLibjpeg>(state, jpegFile());
}
BENCHMARK(BM_Jpeg2048VersusLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(3);

// A linear congruential generator with a fixed seed, so every run decodes identical data. Unsigned
// overflow supplies the modulus of 2^32.
Bytes randomBlocks(size_t bytes)
{
    Bytes out(bytes);
    uint32_t state = 12345;
    for (unsigned char& b : out) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat with short periods.
        // The first state is 87628868, which gives byte 5.
        b = static_cast<unsigned char>(state >> 24);
    }
    return out;
}

constexpr int kBlockSide = 1024;

// Megabytes of decoded pixels per second.
void BM_Etc1SoftwareDecode1024(benchmark::State& state)
{
    const Bytes blocks = randomBlocks(kite::etc1CompressedSize(kBlockSide, kBlockSide));
    Bytes out(static_cast<size_t>(kBlockSide) * kBlockSide * 3);
    for (auto _ : state) {
        // The last two arguments are bytes per pixel and row stride; both must agree with the
        // three-byte-per-pixel size of the output buffer.
        kite::etc1DecodeImage(blocks.data(), out.data(), kBlockSide, kBlockSide, 3, kBlockSide * 3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_Etc1SoftwareDecode1024)->Unit(benchmark::kMillisecond);

void BM_Pvrtc4SoftwareDecode1024(benchmark::State& state)
{
    // The false flag must match the one given to pvrtcDecompress below, so that the input size
    // fits the variant being decoded.
    const Bytes blocks = randomBlocks(kite::pvrtcCompressedSize(kBlockSide, kBlockSide, false));
    Bytes out(static_cast<size_t>(kBlockSide) * kBlockSide * 4);
    for (auto _ : state) {
        kite::pvrtcDecompress(blocks.data(), kBlockSide, kBlockSide, out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_Pvrtc4SoftwareDecode1024)->Unit(benchmark::kMillisecond);

// The S3TC decoder against libsquish's on the same random blocks of a 1024 x 1024 level
// (random end points and indices take every colour and alpha mode); ratio = ours / libsquish.
void BM_S3tcSoftwareDecode1024VersusLibsquish(benchmark::State& state)
{
    // The benchmark argument 1, 3 or 5 is cast directly to the enum, so the Arg values registered
    // below have to stay in step with its values.
    const auto mode = static_cast<kite::S3TCMode>(state.range(0));
    const int squishFlags = mode == kite::S3TCMode::DXT1 ? squish::kDxt1
                            : mode == kite::S3TCMode::DXT3 ? squish::kDxt3
                                                           : squish::kDxt5;
    const size_t blockBytes = mode == kite::S3TCMode::DXT1 ? 8 : 16;
    // One block covers 4 x 4 pixels, giving 256 * 256 blocks: 524288 bytes for DXT1 and 1048576
    // for the other two modes.
    const Bytes blocks = randomBlocks(blockBytes * (kBlockSide / 4) * (kBlockSide / 4));
    Bytes ours(static_cast<size_t>(kBlockSide) * kBlockSide * 4);
    // Each decoder writes to its own buffer of equal size, so both produce the same amount of
    // output from the shared blocks.
    Bytes peer(ours.size());
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            kite::s3tcDecode(blocks.data(), ours.data(), kBlockSide, kBlockSide, mode);
            benchmark::DoNotOptimize(ours.data());
            return true;
        },
        [&] {
            squish::DecompressImage(peer.data(), kBlockSide, kBlockSide, blocks.data(), squishFlags);
            benchmark::DoNotOptimize(peer.data());
            return true;
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ours.size()));
    state.counters["ratio"] = totals.ours / totals.peer;
}
BENCHMARK(BM_S3tcSoftwareDecode1024VersusLibsquish)
    ->ArgName("dxt")
    ->Arg(1)
    ->Arg(3)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
