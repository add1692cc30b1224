// Drives the freshly built codec DLL through the platform's real compression
// manager, as a capture or playback program would.
#include <windows.h>
#include <vfw.h>

#include <cstring>
#include <cwchar>

#include <cpuid.h>

#include "host_check.h"
#include "host_codec.h"
#include "tests/common/pixel_model.h"

// Defined outside the unnamed namespace, because host_codec.h declares both arrays extern for the
// other case files. main fills them before any case runs.
char dllPath[MAX_PATH];
char dataDirectory[MAX_PATH];

namespace {

// Listed first in basicCases, since the other cases there call openCodec without installing
// anything.
void installAndOpen()
{
    CHECK(installCodec(dllPath));
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (hic)
        CHECK_EQ(ICClose(hic), ICERR_OK);
}

void identity()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    ICINFO info;
    std::memset(&info, 0, sizeof info);
    // 568 is the size of ICINFO: six DWORDs (24 bytes) and wide strings of 16, 128 and 128
    // characters (32 + 256 + 256).
    CHECK_EQ(ICGetInfo(hic, &info, sizeof info), 568);
    CHECK_EQ(info.dwSize, 568);
    CHECK_EQ(info.fccType, ICTYPE_VIDEO);
    CHECK_EQ(info.fccHandler, handler);
    CHECK_EQ(info.dwFlags, 0);
    CHECK_EQ(info.dwVersion, 0x00040000);
    CHECK_EQ(info.dwVersionICM, ICVERSION);
    CHECK(std::wcscmp(info.szDescription, L"Korvane 32-bit V5820 Decompressor") == 0);
    CHECK(std::wcscmp(info.szName, L"KV5820.DLL") == 0);
    CHECK(std::wcscmp(info.szDriver, L"KV5820.DLL") == 0);
    // Too small a buffer gets nothing.
    CHECK_EQ(ICSendMessage(hic, ICM_GETINFO, DWORD_PTR(&info), 100), 0);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

void stateRoundTrip()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    CHECK_EQ(ICGetStateSize(hic), 8);
    unsigned char state[8] = {};
    CHECK_EQ(ICGetState(hic, state, sizeof state), 8);
    // The tag is followed by two little-endian words: 2, 0 is a ratio of 2 and 0, 0 stands for no
    // dropped bits.
    const unsigned char defaults[8] = {'K', 'P', '2', '2', 2, 0, 0, 0};
    CHECK(std::memcmp(state, defaults, 8) == 0);

    const unsigned char changed[8] = {'K', 'P', '2', '2', 40, 0, 9, 0};
    CHECK_EQ(ICSetState(hic, changed, sizeof changed), 8);
    CHECK_EQ(ICGetState(hic, state, sizeof state), 8);
    CHECK(std::memcmp(state, changed, 8) == 0);

    const unsigned char wrongTag[8] = {'M', 'J', 'P', 'G', 5, 0, 1, 0};
    // A wrong tag and a length of six bytes are both refused with 0. The state read back further
    // down must still be `changed`, so a refusal may not store a part of it.
    CHECK_EQ(ICSetState(hic, wrongTag, sizeof wrongTag), 0);
    CHECK_EQ(ICSetState(hic, changed, 6), 0);
    unsigned char small[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    // Four bytes cannot hold the state; the answer is 0 and the 0xCC filling has to survive.
    CHECK_EQ(ICGetState(hic, small, sizeof small), 0);
    CHECK_EQ(small[0], 0xCC);
    CHECK_EQ(ICGetState(hic, state, sizeof state), 8);
    CHECK(std::memcmp(state, changed, 8) == 0);

    // A null state is no error: it restores the defaults and still answers 8.
    CHECK_EQ(ICSetState(hic, nullptr, 0), 8);
    CHECK_EQ(ICGetState(hic, state, sizeof state), 8);
    CHECK(std::memcmp(state, defaults, 8) == 0);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

void setAndGet()
{
    HIC first = openCodec();
    HIC second = openCodec();
    CHECK(first != nullptr && second != nullptr);
    if (!first || !second)
        return;
    CHECK_EQ(ICSendMessage(first, ICM_SET, mmioFOURCC('Y', 'U', 'Y', '2'), 0), 0);
    CHECK_EQ(ICSendMessage(second, ICM_SET, 0, 0), 0);
    // A filling other than 0, so the 0 checked below must have been written by the codec.
    DWORD count = 0xDEADBEEF;
    CHECK_EQ(ICSendMessage(second, ICM_GET, DWORD_PTR(&count), 0), 0);
    CHECK_EQ(count, 0);
    CHECK_EQ(ICSendMessage(second, ICM_GET, 0, 0), ICERR_BADPARAM);
    ICClose(first);
    ICClose(second);
}

void refusals()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    BITMAPINFOHEADER in{}, out{};
    in.biSize = out.biSize = sizeof in;
    in.biWidth = out.biWidth = 320;
    in.biHeight = out.biHeight = 240;
    in.biBitCount = 16;
    in.biCompression = mmioFOURCC('Y', 'U', 'Y', '2');
    out.biBitCount = 24;
    BITMAPINFO inInfo{}, outInfo{};
    inInfo.bmiHeader = in;
    outInfo.bmiHeader = out;
    CHECK_EQ(ICCompressQuery(hic, &inInfo, &outInfo), ICERR_UNSUPPORTED);
    CHECK_EQ(ICCompressBegin(hic, &inInfo, &outInfo), ICERR_UNSUPPORTED);
    CHECK_EQ(ICCompressEnd(hic), ICERR_ERROR);
    // 320 x 240 pixels at three bytes each make 230400. biSizeImage is 0 in both headers, so the
    // codec has to work the size out. It answers this although it refuses to compress.
    CHECK_EQ(ICCompressGetSize(hic, &inInfo, &outInfo), 230400);
    CHECK_EQ(ICSendMessage(hic, ICM_DRAW, 0, 0), ICERR_ERROR);
    CHECK_EQ(ICSendMessage(hic, 0x5003, 0, 0), ICERR_UNSUPPORTED);
    CHECK(ICQueryConfigure(hic));
    CHECK(!ICQueryAbout(hic));
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

const hostcheck::Case basicCases[] = {
    {"install and open", installAndOpen}, {"identity", identity}, {"state round trip", stateRoundTrip},
    {"set and get", setAndGet},           {"refusals", refusals},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: icm_host_test <path of kv5820.dll> <fixture folder>\n");
        return 2;
    }
    GetFullPathNameA(argv[1], MAX_PATH, dllPath, nullptr);
    GetFullPathNameA(argv[2], MAX_PATH, dataDirectory, nullptr);
    // The codec converts with its fast rule whenever the processor reports MMX.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Bit 23 of EDX from CPUID leaf 1 reports MMX; __get_cpuid gives 0 if the processor lacks that
    // leaf. The flag has to be set before the case groups run, as it selects the conversion rule
    // the pixel model expects.
    model::fastPath = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && ((edx >> 23) & 1);
    std::printf("processor %s MMX: expecting the %s path\n", model::fastPath ? "reports" : "lacks",
                model::fastPath ? "fast" : "reference");
    int failed = runCases(basicCases, int(sizeof basicCases / sizeof basicCases[0]));
    // Each group runs even if an earlier one failed. The results are merged bit by bit, so the
    // exit status tells failure from success but is not a total.
    failed |= runCases(yuy2Cases, yuy2CaseCount);
    failed |= runCases(jpegCases, jpegCaseCount);
    failed |= runCases(resourceCases, resourceCaseCount);
    return failed;
}
