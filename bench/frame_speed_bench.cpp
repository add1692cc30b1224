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
// Names: <quality>-<output>-<path>/<implementation>/<size>, for instance
// q75-rgb24-ref/codec/640x480 and q75-rgb24-ref/tj-accu-fastup/640x480.
#include <sys/resource.h>
#include <turbojpeg.h>

#include <deque>

#include "bench_frames.h"
#include "driver/codec_instance.h"
#include "platform/host/test_hooks.h"
#include "rates.h"
#include "registration.h"
#include "tests/common/codec_fixture.h"
#include "tests/common/read_file.h"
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
};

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
    BITMAPINFOHEADER in = jpegSourceHeader(c->size, uint32_t(c->jpeg.size()));
    BITMAPINFOHEADER out = rgbHeader(c->size, c->bits);
    ICDECOMPRESS record{0, &in, const_cast<uint8_t*>(c->jpeg.data()), &out, bitmap, 0};
    if (!id || send(id, ICM_DECOMPRESS_BEGIN, LPARAM(&in), LPARAM(&out)) != ICERR_OK) {
        state.SkipWithError("the codec did not open or begin");
    } else {
        const DWORD before = framesDecoded(id);
        if (send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record) != ICERR_OK ||
            framesDecoded(id) != before + 1) {
            state.SkipWithError("the codec did not decode the frame");
        } else {
            const int32_t blocksBefore = hostLiveLocalAllocs;
            const CycleCounter cycles;
            for (auto _ : state) {
                LRESULT result = send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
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
    decodeFramesWithTurbo(state, c->jpeg, c->size, bitmap, c->bits == 32 ? TJPF_BGRX : TJPF_BGR, flags);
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
    for (const SpeedCase& c : cases) {
        const std::string group = std::string(c.source) + "q" + std::to_string(c.quality) + "-rgb" +
                                  std::to_string(c.bits) + (c.fastPath ? "-fast" : "-ref");
        const std::string size = sizeName(c.size);
        registerBenchmark(group + "/codec/" + size, frameWithCodec, &c);
        registerBenchmark(group + "/tj-accu-fastup/" + size, frameWithTurboFastUpsample, &c);
        registerBenchmark(group + "/tj-accurate/" + size, frameWithTurboAccurate, &c);
        if (c.size.width == 640) {
            const double goal = speedGoal(c);
            if (goal > 0)
                registerGoal(group, "tj-accu-fastup", goal);
        }
    }
}
