// The report of an instance's latest JPEG frame (frame_report.h): the
// decoder's own outcome and what the frame's header said, for frames made
// by libjpeg-turbo and damaged on purpose.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <vector>

#include "driver/frame_outcome.h"
#include "driver/frame_report.h"
#include "tests/common/codec_fixture.h"
#include "tests/jpeg/jpeg_test_support.h"

using namespace kv::jpeg;
using kv::driver::FramePathOutcome;

namespace {

// A FOURCC has four characters, so the trailing space is part of the tag.
constexpr DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');

// A 64 x 48 frame sampled as `sampling` says (a TJSAMP value), quality 80.
Bytes turboFrame(int sampling)
{
    // The encoder starts from a null buffer and size 0, which makes libjpeg-turbo allocate the
    // output. That memory belongs to this function until tjFree, so the bytes are copied out
    // first. Failure gives an empty frame, which the tests check for before they compute offsets
    // in it.
    const Image image = makeImage(Pattern::photo, 64, 48);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes frame;
    if (tj && tjCompress2(tj, image.rgb.data(), 64, 0, 48, TJPF_RGB, &jpeg, &size, sampling, 80, 0) == 0)
        frame.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return frame;
}

// The frame is taken by value, so the caller's good frame stays whole for the other rows.
Bytes withByte(Bytes frame, size_t at, uint8_t value)
{
    frame[at] = value;
    return frame;
}

// The frame's first `keep` bytes, then `tail`.
Bytes cut(const Bytes& frame, size_t keep, const Bytes& tail = {})
{
    // keep must not exceed the frame's size, because the iterators are not checked.
    Bytes out(frame.begin(), frame.begin() + long(keep));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

KvFrameReport reportOf(DWORD_PTR id)
{
    KvFrameReport report{};
    // A call that returned without writing would leave -1 here, not the 0 of a zeroed report.
    report.outcome = -1;
    EXPECT_EQ(kv5820FrameReport(id, &report), 1);
    return report;
}

LRESULT decompress(DWORD_PTR id, LONG w, LONG h, const Bytes& frame)
{
    BITMAPINFOHEADER in = bitmapHeader(w, h, 16, JPG);
    in.biSizeImage = DWORD(frame.size());
    BITMAPINFOHEADER out = bitmapHeader(w, h, 24, BI_RGB);
    std::vector<uint8_t> dst(size_t(w * h * 3));
    ICDECOMPRESS record{0, &in, const_cast<uint8_t*>(frame.data()), &out, dst.data(), 0};
    return send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
}

TEST(FrameReport, SaysWhyEachFrameDidOrDidNotDecode)
{
    OpenCodec codec;
    EXPECT_EQ(reportOf(codec.id).outcome, int32_t(DecodeOutcome::notTaken)) << "before any frame";

    const Bytes good = turboFrame(TJSAMP_420);
    ASSERT_FALSE(good.empty());
    const size_t sof = segmentOffset(good, 0xC0);
    const size_t sos = segmentOffset(good, 0xDA);
    const size_t dht = segmentOffset(good, 0xC4);
    struct Row {
        const char* what;
        Bytes frame;
        LONG w, h;
        int32_t outcome; // a DecodeOutcome or a FramePathOutcome
        int32_t marker, componentCount, h1, v0;
    } rows[] = {
        {"whole", good, 64, 48, int32_t(DecodeOutcome::decoded), 0xC0, 3, 1, 2},
        {"4:2:2", turboFrame(TJSAMP_422), 64, 48, int32_t(FramePathOutcome::notPlanar420), 0xC0, 3, 1,
         1},
        {"4:4:4", turboFrame(TJSAMP_444), 64, 48, int32_t(FramePathOutcome::notPlanar420), 0xC0, 3, 1,
         1},
        {"grayscale", turboFrame(TJSAMP_GRAY), 64, 48, int32_t(FramePathOutcome::notPlanar420), 0xC0, 1,
         0, 1},
        {"another size", good, 32, 48, int32_t(FramePathOutcome::otherSize), 0xC0, 3, 1, 2},
        {"progressive marker", withByte(good, sof + 1, 0xC2), 64, 48,
         int32_t(DecodeOutcome::notBaseline), 0xC2, 0, 0, 0},
        {"12-bit samples", withByte(good, sof + 4, 12), 64, 48, int32_t(DecodeOutcome::precision), 0xC0,
         3, 0, 0},
        {"chroma sampled 0 x 0", withByte(good, sof + 10 + 4, 0x00), 64, 48,
         int32_t(DecodeOutcome::sampling), 0xC0, 3, 0, 2},
        {"cut inside its tables", cut(good, dht + 10, {0xFF, 0xD9}), 64, 48,
         int32_t(DecodeOutcome::cutInHeaders), 0xC0, 3, 1, 2},
        {"cut inside its scan", cut(good, sos + 200), 64, 48, int32_t(DecodeOutcome::cutShort), 0xC0, 3,
         1, 2},
        {"scan ended by EOI", cut(good, sos + 200, {0xFF, 0xD9}), 64, 48,
         int32_t(DecodeOutcome::scanCut), 0xC0, 3, 1, 2},
        {"not JPEG", Bytes(64, 0x00), 64, 48, int32_t(DecodeOutcome::notJpeg), 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LRESULT result = decompress(codec.id, row.w, row.h, row.frame);
        EXPECT_EQ(result, row.outcome == int32_t(DecodeOutcome::decoded) ? ICERR_OK : ICERR_ERROR);
        const KvFrameReport report = reportOf(codec.id);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(report.facts.marker, row.marker);
        EXPECT_EQ(report.facts.componentCount, row.componentCount);
        EXPECT_EQ(report.facts.hSampling[1], row.h1);
        EXPECT_EQ(report.facts.vSampling[0], row.v0);
        if (row.marker == 0xC0 && row.outcome != int32_t(DecodeOutcome::precision)) {
            EXPECT_EQ(report.facts.width, 64);
            EXPECT_EQ(report.facts.height, 48);
            EXPECT_EQ(report.facts.precision, 8);
        }
        EXPECT_EQ(report.facts.ownTables, 0);
    }
}

TEST(FrameReport, FramesWithTheirOwnTablesSaySo)
{
    OpenCodec codec;
    const Bytes own = transcodeTables(turboFrame(TJSAMP_420), true);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(decompress(codec.id, 64, 48, own), ICERR_OK);
    KvFrameReport report = reportOf(codec.id);
    EXPECT_EQ(report.outcome, int32_t(DecodeOutcome::decoded));
    EXPECT_EQ(report.facts.ownTables, 1);
    // Damaged after its headers: decoded with neither its own tables nor
    // the standard ones, it is answered with why its own tables failed.
    Bytes damaged = own;
    const size_t sos = segmentOffset(own, 0xDA);
    // The damage starts at +20, past the 14-byte scan header, so the headers still parse. The
    // second bound spares the last two bytes, where a complete frame has its EOI.
    for (size_t i = sos + 20; i < sos + 40 && i + 2 < damaged.size(); ++i)
        damaged[i] = 0xFE;
    EXPECT_EQ(decompress(codec.id, 64, 48, damaged), ICERR_ERROR);
    report = reportOf(codec.id);
    EXPECT_EQ(report.outcome, int32_t(DecodeOutcome::badHuffmanCode));
    EXPECT_EQ(report.facts.ownTables, 1);
}

TEST(FrameReport, OnlyLiveInstancesReport)
{
    KvFrameReport report{};
    EXPECT_EQ(kv5820FrameReport(0, &report), 0);
    EXPECT_EQ(kv5820FrameReport(1, &report), 0);
    DWORD_PTR closed;
    {
        OpenCodec codec;
        // The id is kept beyond the scope so that it can be tried again once the codec is closed.
        closed = codec.id;
        EXPECT_EQ(kv5820FrameReport(codec.id, nullptr), 0);
        // A frame inside the instance: its report is not read meanwhile.
        codec.instance->decodeBusy.store(1);
        EXPECT_EQ(kv5820FrameReport(codec.id, &report), 0);
        codec.instance->decodeBusy.store(0);
        EXPECT_EQ(kv5820FrameReport(codec.id, &report), 1);
    }
    EXPECT_EQ(kv5820FrameReport(closed, &report), 0);
}

// A report holds its instance only while it reads: the close that follows
// frees the instance at once, as after any other message.
TEST(FrameReport, LeavesTheInstanceItHeld)
{
    const int allocsBefore = hostLiveLocalAllocs;
    {
        OpenCodec codec;
        ASSERT_NE(codec.id, 0u);
        EXPECT_GT(hostLiveLocalAllocs, allocsBefore);
        KvFrameReport report{};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(kv5820FrameReport(codec.id, &report), 1);
        EXPECT_EQ(send(codec.id, DRV_CLOSE), 1);
        EXPECT_EQ(hostLiveLocalAllocs, allocsBefore) << "the instance is freed by its close";
        codec.id = 0;
    }
    EXPECT_EQ(hostLiveLocalAllocs, allocsBefore);
}

} // namespace

// Frames that decode but leave areas as the instance's frame buffer held
// them say how much: the MCUs of restart intervals given up, and the
// components no scan coded. Every other frame reports 0 and 0.
TEST(FrameReport, FramesThatKeepEarlierSamplesSaySo)
{
    OpenCodec codec;
    EncodeSettings restarts;
    restarts.restartMcus = 1;
    // 64 x 16: four MCUs in one row, a restart after each.
    const Bytes intervals = encodeJpeg(makeImage(Pattern::photo, 64, 16), restarts);
    // Offsets of the markers with these codes (entropy-coded data holds
    // none: its 0xFF bytes are stuffed).
    auto markersIn = [](const Bytes& jpeg, uint8_t code, uint8_t mask) {
        std::vector<size_t> found;
        for (size_t i = 0; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && (jpeg[i + 1] & mask) == code)
                found.push_back(i);
        return found;
    };
    const std::vector<size_t> markers = markersIn(intervals, 0xD0, 0xF8);
    ASSERT_EQ(markers.size(), 3u);
    // A lost marker: decoding resumes at the interval the next one begins.
    auto lose = [&](std::initializer_list<size_t> which) {
        Bytes frame = intervals;
        for (size_t m : which)
            frame[markers[m]] = frame[markers[m] + 1] = 0;
        return frame;
    };
    EncodeSettings separate;
    separate.separateScans = true;
    const Bytes scans = encodeJpeg(makeImage(Pattern::photo, 64, 16), separate);
    const std::vector<size_t> sos = markersIn(scans, 0xDA, 0xFF);
    ASSERT_EQ(sos.size(), 3u);
    struct Row {
        const char* what;
        Bytes frame;
        DecodeOutcome outcome;
        int32_t skippedMcus, unscannedComponents;
    } rows[] = {
        {"whole, with restart intervals", intervals, DecodeOutcome::decoded, 0, 0},
        {"RST0 lost", lose({0}), DecodeOutcome::decoded, 1, 0},
        {"RST0 and RST1 lost", lose({0, 1}), DecodeOutcome::decoded, 2, 0},
        {"every marker lost", lose({0, 1, 2}), DecodeOutcome::scanCut, 0, 0},
        {"three scans", scans, DecodeOutcome::decoded, 0, 0},
        {"the luma scan alone", cut(scans, sos[1], {0xFF, 0xD9}), DecodeOutcome::decoded, 0, 2},
        {"luma and Cb", cut(scans, sos[2], {0xFF, 0xD9}), DecodeOutcome::decoded, 0, 1},
        {"whole after the others", intervals, DecodeOutcome::decoded, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decompress(codec.id, 64, 16, row.frame),
                  row.outcome == DecodeOutcome::decoded ? ICERR_OK : ICERR_ERROR);
        const KvFrameReport report = reportOf(codec.id);
        EXPECT_EQ(report.outcome, int32_t(row.outcome));
        EXPECT_EQ(report.skippedMcus, row.skippedMcus);
        EXPECT_EQ(report.unscannedComponents, row.unscannedComponents);
    }
}
