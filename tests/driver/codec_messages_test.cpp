/*
 * Sends driver and codec messages to open codec instances and checks the results, the buffers
 * written and the instance fields changed. The state record and the status procedure belong to one
 * instance, while the YUY2 output mode, the frame count and the host's default-procedure override
 * are shared. Tests that change a shared value put it back at their end, so that later tests do
 * not inherit it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/codec_fixture.h"

using namespace kv::driver;

namespace {

// Reads the text as char16_t so that it compares with u"" literals. It stops at the first zero, so
// the text must be terminated.
std::u16string wide(const WCHAR* text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

TEST(CodecMessages, RefusalsAndUnknownMessages)
{
    OpenCodec codec;
    struct Row {
        UINT message;
        LRESULT result;
    } rows[] = {
        {ICM_COMPRESS_GET_FORMAT, -1},
        {ICM_COMPRESS_QUERY, -1},
        {ICM_COMPRESS_BEGIN, -1},
        {ICM_COMPRESS, -1},
        {ICM_COMPRESS_END, -100},
        {ICM_DRAW_BEGIN, -1},
        {ICM_DRAW_END, -1},
        {ICM_DRAW_QUERY, -1},
        {ICM_DRAW, -100},
        {ICM_GETDEFAULTKEYFRAMERATE, -1},
        {ICM_GETDEFAULTQUALITY, -1},
        {ICM_GETQUALITY, -1},
        {ICM_SETQUALITY, -1},
        {0x4003, -1},
        {0x4010, -1},
        {0x5003, -1},
        {0x7FFF, -1},
        {ICM_COMPRESS_END, -100},
    };
    // Read just before the sends: an equal count afterwards means that none of these messages,
    // unknown numbers included, reached the default procedure.
    int calls = hostDefDriverCallCount;
    for (const Row& row : rows)
        EXPECT_EQ(send(codec.id, row.message), row.result) << std::hex << row.message;
    EXPECT_EQ(hostDefDriverCallCount, calls) << "codec messages are the codec's own";
}

// 0x3FFF is the last number below DRV_USER (0x4000), where codec messages begin. The override's
// 555 shows that the default procedure's result is returned unchanged.
TEST(CodecMessages, DriverMessagesBelowTheCodecRangeGoToTheDefaultProcedure)
{
    OpenCodec codec;
    hostOverrideDefDriverResult(1, 555);
    for (UINT message : {UINT(0x0800), UINT(0x3FFF)}) {
        EXPECT_EQ(DriverProc(codec.id, nullptr, message, 1, 2), 555) << message;
        EXPECT_EQ(hostLastDefDriverCall.message, message);
        EXPECT_EQ(hostLastDefDriverCall.driverId, codec.id);
    }
    hostOverrideDefDriverResult(0, 0);
}

TEST(CodecMessages, GetState)
{
    OpenCodec codec;
    // Set directly, so the test does not depend on ICM_SETSTATE.
    codec.instance->state = {codecTag, 7, 3};
    // A null buffer or a size of 0 returns the record size, 8, and writes nothing. Sizes 4 and 7
    // are too small and return 0; a size of 16 still gets just 8 bytes.
    struct Row {
        bool nullBuffer;
        DWORD size;
        LRESULT result;
        size_t written;
    } rows[] = {{true, 8, 8, 0},  {false, 0, 8, 0}, {false, 4, 0, 0},
                {false, 7, 0, 0}, {false, 8, 8, 8}, {false, 16, 8, 8}};
    for (const Row& row : rows) {
        std::vector<uint8_t> buffer(16, 0xCC);
        LPARAM pointer = row.nullBuffer ? 0 : LPARAM(buffer.data());
        EXPECT_EQ(send(codec.id, ICM_GETSTATE, pointer, row.size), row.result);
        const uint8_t expected[8] = {'K', 'P', '2', '2', 7, 0, 3, 0};
        for (size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < row.written ? expected[i] : 0xCC) << "byte " << i;
    }
}

TEST(CodecMessages, SetState)
{
    OpenCodec codec;
    auto record = [](const char* tag, uint16_t ratio, uint16_t bits) {
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), tag, 4);
        std::memcpy(bytes.data() + 4, &ratio, 2);
        std::memcpy(bytes.data() + 6, &bits, 2);
        return bytes;
    };
    // The rows build on each other. The first stores 40 and 9, a foreign tag or a size of 6 leaves
    // them as they are, and a null pointer restores the defaults, 2 and 0. A size of 100 is
    // accepted, but the result is still 8.
    struct Row {
        std::vector<uint8_t> bytes; // empty: null pointer
        DWORD size;
        LRESULT result;
        CodecState after;
    } rows[] = {
        {record("KP22", 40, 9), 8, 8, {codecTag, 40, 9}},
        {record("MJPG", 5, 1), 8, 0, {codecTag, 40, 9}},
        {record("KP22", 5, 1), 6, 0, {codecTag, 40, 9}},
        {{}, 0, 8, {codecTag, 2, 0}},
        {record("KP22", 16, 4), 100, 8, {codecTag, 16, 4}},
    };
    for (const Row& row : rows) {
        LPARAM pointer = row.bytes.empty() ? 0 : LPARAM(row.bytes.data());
        EXPECT_EQ(send(codec.id, ICM_SETSTATE, pointer, row.size), row.result);
        EXPECT_EQ(codec.instance->state.tag, row.after.tag);
        EXPECT_EQ(codec.instance->state.pixelDropRatio, row.after.pixelDropRatio);
        EXPECT_EQ(codec.instance->state.dropColorBits, row.after.dropColorBits);
    }
}

TEST(CodecMessages, StateIsPerInstance)
{
    OpenCodec first;
    ICOPEN open = videoOpen();
    // Opened by hand, so it must also be closed by hand below.
    DWORD_PTR second = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    ASSERT_NE(second, 0u);
    CodecState changed = {codecTag, 9, 1};
    EXPECT_EQ(send(first.id, ICM_SETSTATE, LPARAM(&changed), 8), 8);
    CodecState other{};
    EXPECT_EQ(send(second, ICM_GETSTATE, LPARAM(&other), 8), 8);
    EXPECT_EQ(other.pixelDropRatio, 2);
    EXPECT_EQ(other.dropColorBits, 0);
    send(second, DRV_CLOSE);
}

TEST(CodecMessages, GetInfo)
{
    OpenCodec codec;
    // Without a buffer the result is the size needed: 6 DWORDs and 16 + 128 + 128 two-byte
    // characters, 24 + 544 = 568.
    EXPECT_EQ(send(codec.id, ICM_GETINFO, 0, 0), 568);

    std::vector<uint8_t> small(100, 0xCC);
    EXPECT_EQ(send(codec.id, ICM_GETINFO, LPARAM(small.data()), 100), 0);
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xCC));

    ICINFO info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(send(codec.id, ICM_GETINFO, LPARAM(&info), sizeof info), 568);
    EXPECT_EQ(info.dwSize, 568u);
    EXPECT_EQ(info.fccType, mmioFOURCC('v', 'i', 'd', 'c'));
    EXPECT_EQ(info.fccHandler, mmioFOURCC('K', 'P', '2', '2'));
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(info.dwVersion, 0x00040000u);
    EXPECT_EQ(info.dwVersionICM, 0x0104u);
    EXPECT_EQ(wide(info.szDescription), u"Korvane 32-bit V5820 Decompressor");
    EXPECT_EQ(wide(info.szName), u"KV5820.DLL");
    EXPECT_EQ(wide(info.szDriver), u"KV5820.DLL");
    // Nothing after each terminator is written.
    EXPECT_EQ(info.szName[11], WCHAR(0xCCCC));
    // The description has 33 characters and its terminator is element 33, so element 34 must keep
    // the fill.
    EXPECT_EQ(info.szDescription[34], WCHAR(0xCCCC));
    EXPECT_EQ(info.szDriver[11], WCHAR(0xCCCC));
}

TEST(CodecMessages, DialogAndAboutQueries)
{
    OpenCodec codec;
    // A parameter of -1 only asks whether the dialog exists, without opening it.
    EXPECT_EQ(send(codec.id, ICM_CONFIGURE, -1), ICERR_OK);
    EXPECT_EQ(send(codec.id, ICM_ABOUT, -1), ICERR_UNSUPPORTED);
}

// The mode is one global, set here through the second instance. The whole LPARAM is compared: with
// bit 32 also set, a 64-bit build sees a value other than YUY2 and turns the mode off, while a
// 32-bit build drops that bit and turns it on.
TEST(CodecMessages, SetSwitchesYuy2OutputForEveryInstance)
{
    OpenCodec first;
    OpenCodec second;
    struct Row {
        LPARAM value;
        DWORD mode;
    } rows[] = {{LPARAM(0x32595559), 1},
                {0, 0},
                {LPARAM(mmioFOURCC('Y', 'U', 'Y', '2')), 1},
                {LPARAM(mmioFOURCC('Y', 'V', '1', '2')), 0},
                {0x32595559, 1},
                {1, 0},
                // 'YUY2' in the low half of a 64-bit value is another value.
                {LPARAM(uint64_t(1) << 32 | 0x32595559), sizeof(LPARAM) == 8 ? 0u : 1u}};
    for (const Row& row : rows) {
        EXPECT_EQ(send(second.id, ICM_SET, row.value, 99), 0);
        EXPECT_EQ(yuy2OutputMode, row.mode);
    }
    yuy2OutputMode = 0;
}

TEST(CodecMessages, GetReportsTheFrameCount)
{
    OpenCodec codec;
    DWORD saved = decodedFrameCount;
    decodedFrameCount = 3;
    // Starts unlike 3, so a count that was not written shows.
    DWORD count = 0xDEADBEEF;
    EXPECT_EQ(send(codec.id, ICM_GET, LPARAM(&count)), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(send(codec.id, ICM_GET, 0), ICERR_BADPARAM);
    decodedFrameCount = saved;
}

TEST(CodecMessages, CompressGetSize)
{
    OpenCodec codec;
    // The result is width x height x bytes per pixel, with the bits rounded up to whole bytes: 12
    // bits take 2, so 320 x 240 x 2 = 153600. A negative height makes the result negative.
    struct Row {
        LONG width, height;
        WORD outBits;
        LRESULT result;
    } rows[] = {{320, 240, 24, 230400}, {320, 240, 12, 153600}, {320, -240, 16, -153600},
                {320, 240, 32, 307200}, {320, 240, 1, 76800},   {0, 240, 24, 0}};
    for (const Row& row : rows) {
        BITMAPINFOHEADER in{}, out{};
        in.biSize = out.biSize = 40;
        in.biWidth = row.width;
        in.biHeight = row.height;
        out.biBitCount = row.outBits;
        EXPECT_EQ(send(codec.id, ICM_COMPRESS_GET_SIZE, LPARAM(&in), LPARAM(&out)), row.result);
    }
    EXPECT_EQ(send(codec.id, ICM_COMPRESS_GET_SIZE, 0, 0), ICERR_BADPARAM);
}

TEST(CodecMessages, StatusProcedureIsStoredNeverCalled)
{
    OpenCodec codec;
    // Static so that the lambda can count without a capture; a capturing lambda would not convert
    // to the function pointer stored in Status.
    static int calls = 0;
    ICSETSTATUSPROC status{};
    status.dwFlags = 0xFFFFFFFF;
    status.lParam = 0x5151;
    status.Status = [](LPARAM, UINT, LONG) -> LONG { return ++calls; };
    EXPECT_EQ(send(codec.id, ICM_SET_STATUS_PROC, LPARAM(&status), sizeof status), 0);
    EXPECT_EQ(codec.instance->statusProc, status.Status);
    EXPECT_EQ(codec.instance->statusParam, 0x5151);
    EXPECT_EQ(calls, 0);
}

} // namespace
