// Random frames through every routine, on the reference and on the fast
// path, checked byte for byte against the formula model of the path's pixel
// rule, with every buffer fenced by inaccessible pages so that a
// read or write beyond a frame or a bitmap faults, and guard bytes around
// the bitmap so that a stray write next to it is seen.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/conversion_testing.h"
#include "tests/common/pixel_model.h"
#include "vector_levels.h"
#include "test_bitmaps.h"

using namespace kv::convert;

namespace {

using Routine = ConversionRoute;

const DWORD yuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
const DWORD jpeg = mmioFOURCC('J', 'P', 'G', ' ');
const uint8_t guardByte = 0xA5;

// A block of bytes placed flush against an inaccessible page at its start
// or at its end; the rest of the readable pages hold guard bytes.
class FencedBuffer {
public:
    FencedBuffer(size_t size, bool flushEnd) : size_(size)
    {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        readable_ = (size + 64 + page_ - 1) / page_ * page_;
        mapped_ = readable_ + 2 * page_;
        void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            std::abort();
        base_ = static_cast<uint8_t*>(m);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + readable_, page_, PROT_NONE);
        std::memset(base_ + page_, guardByte, readable_);
        data_ = flushEnd ? base_ + page_ + readable_ - size : base_ + page_;
    }
    ~FencedBuffer() { munmap(base_, mapped_); }
    FencedBuffer(const FencedBuffer&) = delete;
    FencedBuffer& operator=(const FencedBuffer&) = delete;

    uint8_t* data() { return data_; }
    void fill(const Bytes& bytes) { std::memcpy(data_, bytes.data(), size_); }
    Bytes contents() const { return Bytes(data_, data_ + size_); }
    // Number of guard bytes around the block that no longer hold their value.
    size_t damagedGuards() const
    {
        size_t damaged = 0;
        for (const uint8_t* p = base_ + page_; p < base_ + page_ + readable_; ++p)
            if ((p < data_ || p >= data_ + size_) && *p != guardByte)
                ++damaged;
        return damaged;
    }

private:
    size_t size_, page_, readable_, mapped_;
    uint8_t* base_;
    uint8_t* data_;
};

Bytes randomBytes(std::mt19937& random, size_t n)
{
    Bytes b(n);
    for (uint8_t& v : b)
        v = uint8_t(random());
    return b;
}

enum class Input { yuy2, planar };
enum class Output { rgb16, rgb24, rgb32, yuy2 };

struct RoutineCase {
    const char* name;
    Routine convert;
    Input input;
    Output output;
};

const RoutineCase routines[] = {
    {"convertYuy2To16", convertYuy2To16, Input::yuy2, Output::rgb16},
    {"convertYuy2To24", convertYuy2To24, Input::yuy2, Output::rgb24},
    {"convertYuy2To32", convertYuy2To32, Input::yuy2, Output::rgb32},
    {"convertPlanarTo16", convertPlanarTo16, Input::planar, Output::rgb16},
    {"convertPlanarTo24", convertPlanarTo24, Input::planar, Output::rgb24},
    {"convertPlanarTo32", convertPlanarTo32, Input::planar, Output::rgb32},
    {"convertPlanarToYuy2", convertPlanarToYuy2, Input::planar, Output::yuy2},
};

int bytesPerPixel(Output o)
{
    switch (o) {
    case Output::rgb16:
    case Output::yuy2:
        return 2;
    case Output::rgb24:
        return 3;
    case Output::rgb32:
        return 4;
    }
    return 0;
}

// One placement of a w x h frame: the bitmap's size grows beyond the frame
// by extraW x extraH, the frame sits at (x, y).
struct Placement {
    int extraW, extraH, x, y;
    bool topDown;
};

struct Scenario {
    model::Rule rule;
    int level; // the vector level of the packed kernels
    RoutineCase routine;
    int w, h;
    Placement place;
    DWORD sizeImage; // as given in the header; only the geometry may matter
    bool flushEnd;
};

std::string describe(const Scenario& s)
{
    return std::string(s.routine.name) +
           (s.rule == model::Rule::fast ? " (fast, " + vectorLevelName(s.level) + ") " : " ") +
           std::to_string(s.w) + "x" + std::to_string(s.h) + " into +" + std::to_string(s.place.extraW) +
           "+" + std::to_string(s.place.extraH) + (s.place.topDown ? " top-down" : " bottom-up") +
           " at " + std::to_string(s.place.x) + "," + std::to_string(s.place.y) + " biSizeImage " +
           std::to_string(s.sizeImage) + (s.flushEnd ? " (fenced after)" : " (fenced before)");
}

// Runs one scenario; expectFits says whether the model thinks the frame
// fits (the routine must then write exactly the model's bytes, otherwise
// nothing at all).
void runScenario(const Scenario& s, std::mt19937& random)
{
    SCOPED_TRACE(describe(s));
    const RoutineCase& rc = s.routine;
    model::Bitmap bitmap{s.w + s.place.extraW, (s.place.topDown ? -1 : 1) * (s.h + s.place.extraH),
                         bytesPerPixel(rc.output)};
    int left = s.place.x > 0 ? s.place.x : 0, shift = s.place.y > 0 ? s.place.y : 0;
    bool fits = left + s.w <= bitmap.width && shift + s.h <= bitmap.rows() &&
                !(rc.output == Output::yuy2 && (left & 1));

    // The source, flush against a fence.
    model::Planar planar{s.w, s.h, {}, {}, {}};
    Bytes sourceBytes;
    if (rc.input == Input::yuy2) {
        sourceBytes = randomBytes(random, size_t(2) * s.w * s.h);
    } else {
        size_t chroma = size_t(planar.chromaWidth()) * ((s.h + 1) / 2);
        planar.luma = randomBytes(random, size_t(s.w) * s.h);
        planar.cb = randomBytes(random, chroma);
        planar.cr = randomBytes(random, chroma);
        sourceBytes = planar.packed();
    }
    FencedBuffer source(sourceBytes.size(), s.flushEnd);
    source.fill(sourceBytes);

    // The destination, prefilled with random bytes that must survive
    // wherever the frame does not go.
    FencedBuffer destination(bitmap.size(), s.flushEnd);
    Bytes before = randomBytes(random, bitmap.size());
    destination.fill(before);

    Bytes expected = before;
    if (fits) {
        if (rc.input == Input::yuy2)
            model::yuy2ToRgb(sourceBytes.data(), s.w, s.h, bitmap, s.place.x, s.place.y, expected,
                             s.rule);
        else if (rc.output == Output::yuy2)
            model::planarToYuy2(planar, bitmap, s.place.x, s.place.y, expected);
        else
            model::planarToRgb(planar, bitmap, s.place.x, s.place.y, expected, s.rule);
    }

    DWORD compression = rc.output == Output::yuy2 ? yuy2 : BI_RGB;
    BITMAPINFOHEADER sourceHeader = bitmapHeader(s.w, s.h, 16, rc.input == Input::yuy2 ? yuy2 : jpeg, 0);
    BITMAPINFOHEADER destinationHeader =
        bitmapHeader(bitmap.width, bitmap.height, 8 * bitmap.bytesPerPixel, compression, s.sizeImage);
    const ConversionKernels kernels = selectConversionKernels(s.rule == model::Rule::fast, s.level);
    int result = rc.convert(kernels, &sourceHeader, source.data(), &destinationHeader,
                            destination.data(), s.place.x, s.place.y);

    EXPECT_EQ(result, fits ? ICERR_OK : ICERR_BADFORMAT);
    Bytes after = destination.contents();
    if (after != expected) {
        size_t first = 0;
        while (after[first] == expected[first])
            ++first;
        ADD_FAILURE() << "bitmap differs from the model first at byte " << first << ": got "
                      << int(after[first]) << " want " << int(expected[first]);
    }
    EXPECT_EQ(destination.damagedGuards(), 0u);
    EXPECT_EQ(source.contents(), sourceBytes) << "the source was modified";
}

// Run over both arithmetic paths, each at every vector level the processor
// has: the packed kernels must keep the routines' placement, checks and
// fences, and the fast twins the reference routines', with their own pixel
// rule.
struct Path {
    model::Rule rule;
    int level;
};

std::vector<Path> paths()
{
    std::vector<Path> all;
    for (int level : availableVectorLevels())
        all.push_back({model::Rule::reference, level});
    for (int level : availableVectorLevels())
        all.push_back({model::Rule::fast, level});
    return all;
}

class ConversionModelTest : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override { buildColourTables(); }
    model::Rule rule() const { return GetParam().rule; }
    int level() const { return GetParam().level; }
    std::mt19937 random{20240611};
};

INSTANTIATE_TEST_SUITE_P(Paths, ConversionModelTest, ::testing::ValuesIn(paths()),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return (info.param.rule == model::Rule::fast ? "Fast" : "Reference") +
                                    vectorLevelName(info.param.level);
                         });

// Widths below, at and beyond whole steps of 8, 16 and 32 pixels, with
// leftovers for each narrower kernel and the scalar rule; odd and even
// heights.
const int frameSizes[][2] = {{1, 1},  {2, 1},  {2, 2},  {3, 3},  {4, 2},  {5, 4},  {7, 5},   {8, 1},
                             {8, 3},  {8, 8},  {15, 7}, {16, 8}, {17, 9}, {24, 4}, {31, 3},  {32, 2},
                             {33, 6}, {41, 5}, {48, 4}, {64, 3}, {70, 3}, {96, 2}, {113, 5}, {127, 2}};

// Frames that fit: every size, orientation and a spread of offsets.
TEST_P(ConversionModelTest, FramesThatFitMatchTheModel)
{
    const Placement placements[] = {
        {0, 0, 0, 0, false}, {0, 0, 0, 0, true},   {3, 0, 0, 0, false},  {1, 3, 0, 0, true},
        {6, 4, 2, 3, false}, {6, 4, 2, 3, true},   {6, 4, 6, 4, false},  {6, 4, 6, 4, true},
        {5, 2, 4, 1, true},  {0, 0, -3, -2, true}, {2, 2, -1, 2, false}, {2, 2, 2, -9, true},
    };
    for (const RoutineCase& rc : routines)
        for (const auto& size : frameSizes)
            for (const Placement& p : placements)
                for (bool flushEnd : {false, true}) {
                    model::Bitmap b{size[0] + p.extraW, size[1] + p.extraH, bytesPerPixel(rc.output)};
                    runScenario({rule(), level(), rc, size[0], size[1], p, DWORD(b.size()), flushEnd},
                                random);
                }
}

// A top-down bitmap's biSizeImage, whatever it says, neither moves the
// image nor lets a write leave the bitmap.
TEST_P(ConversionModelTest, TopDownPlacementIgnoresBiSizeImage)
{
    for (const RoutineCase& rc : routines)
        for (const Placement& p : {Placement{0, 0, 0, 0, true}, Placement{4, 3, 2, 1, true}}) {
            model::Bitmap b{8 + p.extraW, 5 + p.extraH, bytesPerPixel(rc.output)};
            for (DWORD sizeImage : {DWORD(0), DWORD(b.size() - 1), DWORD(b.size() + 1),
                                    DWORD(b.size() * 4), DWORD(0xFFFFFFF0)})
                for (bool flushEnd : {false, true})
                    runScenario({rule(), level(), rc, 8, 5, p, sizeImage, flushEnd}, random);
        }
}

// Rectangles that do not fit: nothing is written and the answer is
// ICERR_BADFORMAT. The last placement, at an odd x, fits an RGB bitmap but
// would split a YUY2 pixel pair.
TEST_P(ConversionModelTest, FramesThatDoNotFitWriteNothing)
{
    const Placement placements[] = {
        {-1, 0, 0, 0, false}, {0, -1, 0, 0, true},     {2, 2, 3, 0, false}, {2, 2, 3, 0, true},
        {2, 2, 0, 3, false},  {2, 2, 0, 3, true},      {0, 0, 1, 0, true},  {0, 0, 0, 1, false},
        {4, 4, 6, 6, true},   {-1, -1, -5, -5, false}, {3, 0, 1, 0, false},
    };
    for (const RoutineCase& rc : routines)
        for (const auto& size : frameSizes)
            for (const Placement& p : placements) {
                if (size[0] + p.extraW <= 0 || size[1] + p.extraH <= 0)
                    continue;
                for (bool flushEnd : {false, true}) {
                    model::Bitmap b{size[0] + p.extraW, size[1] + p.extraH, bytesPerPixel(rc.output)};
                    runScenario({rule(), level(), rc, size[0], size[1], p, DWORD(b.size()), flushEnd},
                                random);
                }
            }
}

} // namespace
