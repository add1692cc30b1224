// Whole frames, the way playback runs them: a 4:2:0 JPEG frame through the
// codec's entry point into a 24- or 32-bit bottom-up bitmap, at two sizes and
// two qualities, on the reference path and on the fast path, each next to
// tjDecompress2 into the same layout with the accurate IDCT, with and without
// its fast (non-smoothing) upsampling. The codec's benchmarks also report the
// process's peak resident memory and how many local heap blocks (instances
// and their decoders come from there) were obtained while frames were decoded
// (none are expected).
//
// One more frame, 640 x 480 coded with tables of its own (own-q75-rgb24-fast),
// on the fast path, with its speed goal against tj-accu-fastup.
//
// And frames as FFmpeg's MJPEG encoder makes them, where most blocks hold
// only a DC term: its testsrc2 picture at 640 x 480, -q:v 3, stored in
// bench/fixtures (see the README there), with the standard tables
// (ffmpeg-q3-...) on both paths and with its own tables (ffmpeg-own-q3-...)
// on the fast path.
//
// And photographs, which the synthetic scene flatters (its blocks hold
// fewer and more regular terms): two third-party pictures at 640 x 480 coded
// by cjpeg at quality 75 and 95 with the standard tables (photo-astronaut-...,
// photo-coffee-...), and the first at quality 75 with a restart interval
// after every MCU row (photo-astronaut-rst-row-...) and after every MCU
// (photo-astronaut-rst-mcu-...), as capture hardware writes them; stored in
// bench/fixtures with how they were made.
//
// Each of these decodes one frame over and over, and the processor's branch
// predictor learns much of a frame it sees again, which video never does.
// So beside some of them, a cycle of eight distinct frames of the same kind,
// each iteration the next (cycle8-...), with the codec on both paths and
// tj-accu-fastup: the synthetic scene at 640 x 480, q75 and q90, with eight
// noise seeds (the first that of the repeated frame), and the first
// photograph at quality 75, its q95 frame decoded, shifted by eight offsets
// (edge pixels repeated) and coded again by TurboJPEG with the standard
// tables. They carry no goals.
//
// Names: <quality>-<output>-<path>/<implementation>/<size>, for instance
// q75-rgb24-ref/codec/640x480 and q75-rgb24-ref/tj-accu-fastup/640x480.
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

#include "bench_frames.h"
#include "driver/codec_instance.h"
#include "platform/host/test_hooks.h"
#include "rates.h"
#include "registration.h"
#include "tests/common/codec_fixture.h"
#include "tests/common/read_file.h"
#include "tests/common/xorshift.h"
#include "turbo_frames.h"

using namespace kv::driver;

namespace {
alignas(64) uint8_t bitmap[bitmapCapacity];

constexpr FrameSize speedSizes[] = {{640, 480}, {352, 288}};
constexpr int qualities[] = {75, 90};
constexpr int outputBits[] = {24, 32};

struct SpeedCase {
    FrameSize size;
    int quality;
    int bits;
    int fastPath;
    Bytes jpeg;
    bool ownTables = false;
    const char* source = ""; // the group's first part: "", "own-", "ffmpeg-", ...
    // When not empty, the frames decoded in turn (jpeg is then the first).
    std::vector<Bytes> cycle = {};
};

constexpr size_t cycleLength = 8;

// The synthetic scene with `cycleLength` noise seeds, the first the
// repeated frame's.
std::vector<Bytes> syntheticCycle(FrameSize size, int quality)
{
    std::vector<Bytes> frames;
    XorShift32 seeds{0x2545F491u};
    for (size_t i = 0; i < cycleLength; ++i)
        frames.push_back(encodeJpeg420(size, quality, false, i == 0 ? defaultNoiseSeed : seeds.next()));
    return frames;
}

// A photograph moved by (dx, dy), the pixels at the edges repeated.
Bytes shifted(const Bytes& rgb, FrameSize size, int dx, int dy)
{
    Bytes out(rgb.size());
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const int32_t sx = std::clamp(x + dx, 0, size.width - 1);
            const int32_t sy = std::clamp(y + dy, 0, size.height - 1);
            std::memcpy(&out[(size_t(y) * size_t(size.width) + size_t(x)) * 3],
                        &rgb[(size_t(sy) * size_t(size.width) + size_t(sx)) * 3], 3);
        }
    return out;
}

// `cycleLength` frames of a photograph at `quality`: its finer frame `source`
// decoded, shifted by offsets that move every block's content, coded again.
// Empty frames (the fixture not found) make the benchmarks report an error.
std::vector<Bytes> photoCycle(const Bytes& source, FrameSize size, int quality)
{
    static constexpr int offsets[cycleLength][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 5},
                                                    {5, 1}, {1, 6}, {6, 6}, {2, 7}};
    const Bytes rgb = decodeToRgb(source, size);
    std::vector<Bytes> frames;
    for (const auto& offset : offsets)
        frames.push_back(
            rgb.empty() ? Bytes{}
                        : encodeRgbJpeg420(shifted(rgb, size, offset[0], offset[1]), size, quality));
    return frames;
}

Bytes fixture(const char* name) { return readWholeFile(std::string(KV_BENCH_FIXTURE_DIR "/") + name); }

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

DWORD framesDecoded(DWORD_PTR id)
{
    DWORD count = 0;
    send(id, ICM_GET, LPARAM(&count));
    return count;
}

// bench/fixtures/photo-NAME-640x480-qQ[-RESTART].jpg
std::string photoFile(const char* name, int quality, const char* restart)
{
    return std::string("photo-") + name + "-640x480-q" + std::to_string(quality) +
           (*restart ? std::string("-") + restart : std::string()) + ".jpg";
}

// The group's first part, "photo-astronaut-" or "photo-astronaut-rst-mcu-";
// kept for the life of the benchmarks.
const char* photoSource(const char* name, const char* restart)
{
    static std::deque<std::string> sources; // never moves what it holds
    sources.push_back(std::string("photo-") + name + "-" + (*restart ? std::string(restart) + "-" : ""));
    return sources.back().c_str();
}

// The speed goals at 640 x 480, against tjDecompress2 with the accurate
// transform and fast upsampling; 0 where there is none.
double speedGoal(const SpeedCase& c)
{
    const std::string source = c.source;
    const bool fast = c.fastPath != 0;
    if (source.empty() && c.bits == 24)
        return fast ? (c.quality == 75 ? 2.2 : 2.0) : 1.8;
    if (source == "own-")
        return 2.3;
    if (source.rfind("photo-", 0) != 0)
        return 0;
    if (source.find("rst-row") != std::string::npos)
        return fast ? 1.7 : 0;
    if (source.find("rst-mcu") != std::string::npos)
        return fast ? 1.4 : 1.15;
    if (c.quality == 75)
        return fast ? 1.9 : 1.5;
    return fast ? 1.6 : 0;
}

void frameWithCodec(benchmark::State& state, const SpeedCase* c)
{
    hostReportMmx(c->fastPath);
    DWORD_PTR id = 0;
    if (send(0, DRV_LOAD) == 1) {
        send(0, DRV_ENABLE);
        ICOPEN open = videoOpen();
        id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    }
    // One record per frame, made before the loop.
    const std::vector<Bytes> single{c->jpeg};
    const std::vector<Bytes>& frames = c->cycle.empty() ? single : c->cycle;
    const size_t count = frames.size();
    std::vector<BITMAPINFOHEADER> ins;
    for (const Bytes& jpeg : frames)
        ins.push_back(jpegSourceHeader(c->size, uint32_t(jpeg.size())));
    BITMAPINFOHEADER out = rgbHeader(c->size, c->bits);
    std::vector<ICDECOMPRESS> records;
    for (size_t i = 0; i < count; ++i)
        records.push_back(
            ICDECOMPRESS{0, &ins[i], const_cast<uint8_t*>(frames[i].data()), &out, bitmap, 0});
    bool everyFrameDecodes = id &&
                             send(id, ICM_DECOMPRESS_BEGIN, LPARAM(&ins[0]), LPARAM(&out)) == ICERR_OK;
    if (!everyFrameDecodes) {
        state.SkipWithError("the codec did not open or begin");
    } else {
        for (ICDECOMPRESS& record : records) {
            const DWORD before = framesDecoded(id);
            everyFrameDecodes = everyFrameDecodes &&
                                send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record) == ICERR_OK &&
                                framesDecoded(id) == before + 1;
        }
        if (!everyFrameDecodes) {
            state.SkipWithError("the codec did not decode the frame");
        } else {
            const int32_t blocksBefore = hostLiveLocalAllocs;
            const CycleCounter cycles;
            size_t next = 0;
            for (auto _ : state) {
                LRESULT result = send(id, ICM_DECOMPRESS, LPARAM(&records[next]), sizeof records[next]);
                next = next + 1 == count ? 0 : next + 1;
                benchmark::DoNotOptimize(result);
                benchmark::ClobberMemory();
            }
            reportFrameRates(state, c->size, cycles);
            state.counters["heapBlocksPerRun"] = double(hostLiveLocalAllocs - blocksBefore);
            state.counters["peakRSS_MB"] = peakResidentMegabytes();
        }
        send(id, ICM_DECOMPRESS_END);
    }
    if (id)
        send(id, DRV_CLOSE);
    send(0, DRV_DISABLE);
    send(0, DRV_FREE);
    hostReportMmx(-1);
}

void frameWithTurbo(benchmark::State& state, const SpeedCase* c, int flags)
{
    const int format = c->bits == 32 ? TJPF_BGRX : TJPF_BGR;
    if (c->cycle.empty())
        decodeFramesWithTurbo(state, c->jpeg, c->size, bitmap, format, flags);
    else
        decodeFrameCycleWithTurbo(state, c->cycle, c->size, bitmap, format, flags);
}

void frameWithTurboFastUpsample(benchmark::State& state, const SpeedCase* c)
{
    frameWithTurbo(state, c, TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE);
}

void frameWithTurboAccurate(benchmark::State& state, const SpeedCase* c)
{
    frameWithTurbo(state, c, TJFLAG_ACCURATEDCT);
}
} // namespace

void registerFrameSpeedBenchmarks()
{
    static std::vector<SpeedCase> cases;
    if (!cases.empty())
        return;
    for (FrameSize size : speedSizes)
        for (int quality : qualities) {
            const Bytes jpeg = encodeJpeg420(size, quality);
            for (int bits : outputBits)
                for (int fastPath : {0, 1})
                    cases.push_back(SpeedCase{size, quality, bits, fastPath, jpeg});
        }
    // The same picture coded with tables of its own: every frame is first
    // tried with the built-in tables, and that failed attempt is counted.
    Bytes own = encodeJpeg420(speedSizes[0], 75, true);
    if (own == encodeJpeg420(speedSizes[0], 75))
        own.clear(); // not coded otherwise: the benchmarks report an error
    cases.push_back(SpeedCase{speedSizes[0], 75, 24, 1, own, true, "own-"});
    // An empty fixture (not found) makes its benchmarks report an error.
    const Bytes ffmpeg = fixture("testsrc2-640x480-q3.jpg");
    for (int fastPath : {0, 1})
        cases.push_back(SpeedCase{speedSizes[0], 3, 24, fastPath, ffmpeg, false, "ffmpeg-"});
    cases.push_back(
        SpeedCase{speedSizes[0], 3, 24, 1, fixture("testsrc2-640x480-q3-own.jpg"), true, "ffmpeg-own-"});
    for (const char* photo : {"astronaut", "coffee"})
        for (int quality : {75, 95})
            for (int fastPath : {0, 1})
                cases.push_back(SpeedCase{speedSizes[0], quality, 24, fastPath,
                                          fixture(photoFile(photo, quality, "").c_str()), false,
                                          photoSource(photo, "")});
    for (const char* restart : {"rst-row", "rst-mcu"})
        for (int fastPath : {0, 1})
            cases.push_back(SpeedCase{speedSizes[0], 75, 24, fastPath,
                                      fixture(photoFile("astronaut", 75, restart).c_str()), false,
                                      photoSource("astronaut", restart)});
    // The cycles, each registered after the repeated frame it stands beside.
    const size_t repeatedCases = cases.size();
    std::vector<size_t> cycleOf(repeatedCases, SIZE_MAX);
    auto addCycle = [&](size_t twin, std::vector<Bytes> frames, const char* source) {
        SpeedCase c = cases[twin];
        c.jpeg = frames[0];
        c.cycle = std::move(frames);
        c.source = source;
        cycleOf[twin] = cases.size();
        cases.push_back(std::move(c));
    };
    for (int quality : qualities) {
        const std::vector<Bytes> frames = syntheticCycle(speedSizes[0], quality);
        for (size_t i = 0; i < repeatedCases; ++i)
            if (cases[i].source[0] == 0 && cases[i].size.width == 640 && cases[i].quality == quality &&
                cases[i].bits == 24)
                addCycle(i, frames, "cycle8-");
    }
    const std::vector<Bytes> photoFrames =
        photoCycle(fixture(photoFile("astronaut", 95, "").c_str()), speedSizes[0], 75);
    for (size_t i = 0; i < repeatedCases; ++i)
        if (std::string(cases[i].source) == "photo-astronaut-" && cases[i].quality == 75)
            addCycle(i, photoFrames, "photo-astronaut-cycle8-");

    auto groupOf = [](const SpeedCase& c) {
        return std::string(c.source) + "q" + std::to_string(c.quality) + "-rgb" +
               std::to_string(c.bits) + (c.fastPath ? "-fast" : "-ref");
    };
    auto registerCase = [&](const SpeedCase& c) {
        const std::string group = groupOf(c), size = sizeName(c.size);
        registerBenchmark(group + "/codec/" + size, frameWithCodec, &c);
        registerBenchmark(group + "/tj-accu-fastup/" + size, frameWithTurboFastUpsample, &c);
        if (!c.cycle.empty())
            return; // no goals on the cycles
        registerBenchmark(group + "/tj-accurate/" + size, frameWithTurboAccurate, &c);
        // The goals are set at 640 x 480 only.
        const double goal = c.size.width == 640 ? speedGoal(c) : 0;
        if (goal > 0)
            registerGoal(group, size, "tj-accu-fastup", goal);
    };
    for (size_t i = 0; i < repeatedCases; ++i) {
        registerCase(cases[i]);
        if (cycleOf[i] != SIZE_MAX) {
            registerCase(cases[cycleOf[i]]);
            registerRepeatedTwin(groupOf(cases[cycleOf[i]]), groupOf(cases[i]), sizeName(cases[i].size),
                                 "tj-accu-fastup");
        }
    }
}
