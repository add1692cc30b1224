// The Media Foundation decoder under Wine's own Media Foundation: registered
// with DllRegisterServer, found and activated by MFTEnumEx, frames through
// IMFTransform compared byte for byte with what the VfW codec gives through
// ICDecompress, hostile input, several instances on threads, and
// DllUnregisterServer leaving nothing behind.
//   mft_test <kv5820mf.dll> <kv5820.dll> <fixture folder> <clip.avi>
#include <windows.h>
#include <initguid.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <vfw.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "driver/mf/identifiers.h"
#include "host_check.h"
#include "mf_fixtures.h"

using namespace kv::driver;

// Loads the Media Foundation decoder DLL and the VfW codec, then runs a table of cases against
// both and uses the result as the exit code. main fills the four paths below first. The registers
// case then writes the registry entries through the DLL's own entry point. The cases in between
// find the decoder through those entries, most often with enumerateDecoder, and check its types
// and its pixels, with ICDecompress as the reference. The unregisters case removes the entries and
// looks for leftovers, so it has to come last.
char codecPath[MAX_PATH];
char transformPath[MAX_PATH];
char dataDirectory[MAX_PATH];
char clipPath[MAX_PATH];

namespace {

// Set once by main before any case runs and kept loaded until the process ends, so the entry
// points that registers and unregisters look up in it stay valid.
HMODULE transformModule;

// Accepts null and clears the caller's pointer. Both matter here: unregisters passes a transform
// it expects to be null, and typesBeforeFrames reuses one `type` pointer for many calls, where an
// old value would make a later `if (type)` test the wrong object.
template <typename T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// The decoder as MFTEnumEx finds it for an input subtype, activated; null
// when it is not listed.
IMFTransform* enumerateDecoder(const GUID& subtype, bool* listed = nullptr)
{
    // Only the input side is given. The null output type in the call below leaves the output
    // unrestricted, so the decoder is found by what it takes, not by what it gives.
    MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, subtype};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    IMFTransform* transform = nullptr;
    // Cleared before the call, so a failed enumeration also reads as not listed.
    if (listed)
        *listed = false;
    if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT,
                         &input, nullptr, &activates, &count)))
        return nullptr;
    // The loop goes through all entries even after a match, because each activation object carries
    // a reference that has to be released and the array itself is freed separately below.
    for (UINT32 i = 0; i < count; ++i) {
        GUID id{};
        // Other decoders may be listed for the same subtype, so the match is on the class id
        // stored in the entry, not on its position.
        if (SUCCEEDED(activates[i]->GetGUID(transformClassIdAttribute, &id)) &&
            IsEqualGUID(id, decoderClassId)) {
            // Set apart from the activation, so a caller can tell a decoder that is not registered
            // (false, null) from one that is listed but could not be created (true, null).
            if (listed)
                *listed = true;
            if (!transform)
                activates[i]->ActivateObject(IID_IMFTransform, reinterpret_cast<void**>(&transform));
        }
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    return transform;
}

// The registry keys under `root\path` whose name or string values mention
// the decoder's class, as "path" lines.
void findMentions(HKEY root, const std::wstring& path, const std::wstring& needle,
                  std::vector<std::wstring>& found, int depth = 0)
{
    HKEY key = nullptr;
    // A key that cannot be opened adds nothing to `found`, which is the expected outcome for a
    // tree that does not exist.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // Lowers the text but not the needle, so the caller must pass the needle in lower case
    // already. The text is taken by value because it is changed in place.
    auto mentions = [&](std::wstring text) {
        for (auto& c : text)
            c = wchar_t(towlower(c));
        return text.find(needle) != std::wstring::npos;
    };
    wchar_t name[256];
    BYTE value[1024];
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass, since the call replaces both lengths with those of the value just
        // read. Two bytes of the buffer are held back for the terminator written below.
        DWORD nameLength = 256, valueLength = sizeof value - 2, type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, value, &valueLength) !=
            ERROR_SUCCESS)
            break;
        // Registry strings need not be stored with a terminator. With the largest length of 1022
        // bytes the zeros land on bytes 1022 and 1023, the last two of the buffer.
        value[valueLength] = value[valueLength + 1] = 0;
        if (mentions(name) || (type == REG_SZ && mentions(reinterpret_cast<const wchar_t*>(value))))
            found.push_back(path + L" value " + name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        std::wstring child = path + L"\\" + name;
        if (mentions(name))
            found.push_back(child);
        // Bounds the recursion. The first call has depth 0, so keys down to depth 6 are opened;
        // below those, child names are still compared but the children are not opened.
        if (depth < 6)
            findMentions(root, child, needle, found, depth + 1);
    }
    RegCloseKey(key);
}

// Every trace of the decoder in the registry: its COM class and its
// Media Foundation registration, with or without braces.
std::vector<std::wstring> decoderTraces()
{
    wchar_t braced[40];
    StringFromGUID2(decoderClassId, braced, 40);
    // The braced form has 38 characters; this takes the 36 between the braces. A search for the
    // bare form finds the id whether or not it was written with braces.
    std::wstring needle(braced + 1, braced + 37);
    for (auto& c : needle)
        c = wchar_t(towlower(c));
    std::vector<std::wstring> found;
    findMentions(HKEY_LOCAL_MACHINE, L"Software\\Classes\\MediaFoundation", needle, found);
    findMentions(HKEY_CURRENT_USER, L"Software\\Classes\\MediaFoundation", needle, found);
    HKEY key = nullptr;
    // The class key is looked up directly by its braced name, so its mere existence counts as a
    // trace, whatever it holds. Both hives are tried because a registration may be per machine or
    // per user.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::wstring path = std::wstring(L"Software\\Classes\\CLSID\\") + braced;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            found.push_back(path);
            RegCloseKey(key);
        }
    }
    return found;
}

void registers()
{
    using Entry = HRESULT(WINAPI*)();
    auto registerServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(transformModule, "DllRegisterServer")));
    CHECK(registerServer != nullptr);
    if (!registerServer)
        return;
    // The registry has to be free of the decoder beforehand. Entries left by an earlier run would
    // otherwise satisfy the check after the call, even if the call wrote nothing.
    CHECK(decoderTraces().empty());
    CHECK_EQ(registerServer(), S_OK);
    CHECK(!decoderTraces().empty());
    // The server's path, as COM reads it.
    wchar_t braced[40], path[80], server[MAX_PATH] = {};
    StringFromGUID2(decoderClassId, braced, 40);
    std::swprintf(path, 80, L"Software\\Classes\\CLSID\\%ls\\InprocServer32", braced);
    // In bytes, not characters, as RegGetValueW counts. The null value name in the call reads the
    // key's default value, where COM keeps the server path.
    DWORD size = sizeof server;
    CHECK_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, path, nullptr, RRF_RT_REG_SZ, nullptr, server, &size),
             ERROR_SUCCESS);
    wchar_t expected[MAX_PATH];
    GetModuleFileNameW(transformModule, expected, MAX_PATH);
    // Compared without regard to case, since Windows paths do not distinguish it.
    CHECK(_wcsicmp(server, expected) == 0);
}

void enumerates()
{
    // Both subtypes must lead to the same class id, which enumerateDecoder checks for each entry.
    for (const GUID* subtype : {&jpegSubtype, &xjpegSubtype}) {
        bool listed = false;
        IMFTransform* transform = enumerateDecoder(*subtype, &listed);
        CHECK(listed);
        CHECK(transform != nullptr);
        release(transform);
    }
    // Not for a subtype it does not take.
    bool listed = true;
    // `listed` starts as true, so the check below passes only if the function really wrote false.
    IMFTransform* other = enumerateDecoder(MFVideoFormat_MJPG, &listed);
    CHECK(!listed);
    release(other);
}

void typesBeforeFrames()
{
    IMFTransform* transform = enumerateDecoder(jpegSubtype);
    CHECK(transform != nullptr);
    if (!transform)
        return;
    const Fixture frame = readFixture("frame64x48.jpg", 64, 48);
    IMFSample* sample = inputSample(frame.bytes, 0, 0);
    // A frame before the types: a clear error, not a crash.
    CHECK_EQ(transform->ProcessInput(0, sample, 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    IMFMediaType* type = nullptr;
    // Output types depend on the input type's size, so none can be offered, and no buffer size
    // told, until an input type is set.
    CHECK_EQ(transform->GetOutputAvailableType(0, 0, &type), MF_E_TRANSFORM_TYPE_NOT_SET);
    MFT_OUTPUT_STREAM_INFO info{};
    CHECK_EQ(transform->GetOutputStreamInfo(0, &info), MF_E_TRANSFORM_TYPE_NOT_SET);
    // The input types offered.
    GUID subtype{};
    CHECK_EQ(transform->GetInputAvailableType(0, 0, &type), S_OK);
    if (type) {
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        CHECK(IsEqualGUID(subtype, jpegSubtype));
        release(type);
    }
    CHECK_EQ(transform->GetInputAvailableType(0, 1, &type), S_OK);
    if (type) {
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        CHECK(IsEqualGUID(subtype, xjpegSubtype));
        release(type);
    }
    // Indexes 0 and 1 were the two subtypes, so 2 is the first past the end. This return value is
    // how a caller that walks the list knows to stop.
    CHECK_EQ(transform->GetInputAvailableType(0, 2, &type), MF_E_NO_MORE_TYPES);

    // Refused input types, each with its reason.
    struct Refused {
        const char* what;
        GUID subtype;
        UINT32 width, height; // 0 x 0: no frame size
    } refused[] = {
        {"no frame size", jpegSubtype, 0, 0},
        {"planes beyond the frame buffer", jpegSubtype, 800, 600},
        {"a zero width", xjpegSubtype, 0, 48},
        {"MJPG", MFVideoFormat_MJPG, 64, 48},
    };
    IMFAttributes* attributes = nullptr;
    CHECK_EQ(transform->GetAttributes(&attributes), S_OK);
    for (const Refused& r : refused) {
        // The last argument is true only when both sides are zero. The "zero width" row, 0 x 48,
        // therefore still goes in as a size with a bad width, a different case from a type that
        // has no size.
        IMFMediaType* input = jpegType(r.subtype, r.width, r.height, r.width == 0 && r.height == 0);
        // The previous reason is deleted first, so a string found afterwards must come from this
        // very call and not from the row before.
        attributes->DeleteItem(typeRefusalAttribute);
        HRESULT result = transform->SetInputType(0, input, 0);
        if (result != MF_E_INVALIDMEDIATYPE)
            std::printf("FAIL %s: %s accepted\n", hostcheck::currentCase, r.what);
        CHECK_EQ(result, MF_E_INVALIDMEDIATYPE);
        UINT32 length = 0;
        CHECK(SUCCEEDED(attributes->GetStringLength(typeRefusalAttribute, &length)) && length > 10);
        release(input);
    }
    // None of the refused types may have stuck: the transform must still act as if no input type
    // had been set.
    CHECK_EQ(transform->GetOutputAvailableType(0, 0, &type), MF_E_TRANSFORM_TYPE_NOT_SET);

    // The output types, in order, with what a renderer needs.
    IMFMediaType* input = jpegType(jpegSubtype, 64, 48);
    // Frame rate and pixel aspect are set on the input only, so that the loop below can show them
    // carried over to each output type.
    setRatio(input, MF_MT_FRAME_RATE, 25, 1);
    setRatio(input, MF_MT_PIXEL_ASPECT_RATIO, 12, 11);
    CHECK_EQ(transform->SetInputType(0, input, 0), S_OK);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), MF_E_TRANSFORM_TYPE_NOT_SET); // no output type
    struct Offered {
        const GUID* subtype;
        // Bytes from one row to the next, negative where the rows are stored bottom up. For a
        // width of 64, RGB32 gives 64 * 4 = 256 and RGB24 64 * 3 = 192, both negative; NV12 gives
        // the 64 of its luma rows.
        INT32 stride;
        UINT32 size;
        bool yuv;
    } offered[] = {{&MFVideoFormat_NV12, 64, 64 * 48 * 3 / 2, true},
                   {&MFVideoFormat_YUY2, 128, 128 * 48, true},
                   {&MFVideoFormat_RGB32, -256, 256 * 48, false},
                   {&MFVideoFormat_RGB24, -192, 192 * 48, false}};
    for (DWORD i = 0; i < 4; ++i) {
        CHECK_EQ(transform->GetOutputAvailableType(0, i, &type), S_OK);
        if (!type)
            continue;
        GUID major{};
        type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        CHECK(IsEqualGUID(major, MFMediaType_Video));
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        CHECK(IsEqualGUID(subtype, *offered[i].subtype));
        // The attribute is stored unsigned although strides are signed, so the cast is needed to
        // get -256 back from its 32-bit pattern.
        CHECK_EQ(INT32(MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0)), offered[i].stride);
        CHECK_EQ(MFGetAttributeUINT32(type, MF_MT_SAMPLE_SIZE, 0), offered[i].size);
        CHECK_EQ(MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, 0), MFVideoInterlace_Progressive);
        UINT64 pair = 0;
        CHECK_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &pair), S_OK);
        // Media Foundation packs such pairs into 64 bits, first value in the upper half: width
        // over height here, numerator over denominator for the two ratios below.
        CHECK_EQ(pair, (UINT64(64) << 32) | 48);
        CHECK_EQ(type->GetUINT64(MF_MT_FRAME_RATE, &pair), S_OK);
        CHECK_EQ(pair, (UINT64(25) << 32) | 1);
        CHECK_EQ(type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &pair), S_OK);
        CHECK_EQ(pair, (UINT64(12) << 32) | 11);
        // The RGB types must not carry a YUV range or matrix; an absent attribute reads as the
        // default 0 and passes.
        CHECK_EQ(MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0),
                 offered[i].yuv ? MFNominalRange_16_235 : 0);
        CHECK_EQ(MFGetAttributeUINT32(type, MF_MT_YUV_MATRIX, 0),
                 offered[i].yuv ? MFVideoTransferMatrix_BT601 : 0);
        // Each one it offers it takes.
        CHECK_EQ(transform->SetOutputType(0, type, MFT_SET_TYPE_TEST_ONLY), S_OK);
        release(type);
    }
    CHECK_EQ(transform->GetOutputAvailableType(0, 4, &type), MF_E_NO_MORE_TYPES);
    // An output of another size is refused, with its reason.
    IMFMediaType* wrong = outputType(MFVideoFormat_RGB32, 48, 32);
    // Cleared again, as the refused input types above left their own reason in the same attribute.
    attributes->DeleteItem(typeRefusalAttribute);
    CHECK_EQ(transform->SetOutputType(0, wrong, 0), MF_E_INVALIDMEDIATYPE);
    UINT32 length = 0;
    CHECK(SUCCEEDED(attributes->GetStringLength(typeRefusalAttribute, &length)) && length > 10);
    release(wrong);
    // RGB rows without a stride in the type: bottom up, as in a bitmap.
    const Fixture clipFrame = clipFrames().at(3);
    std::vector<BYTE> expected;
    CHECK(icDecompress(clipFrame, outputCase("rgb32"), expected));
    IMFMediaType* clipInput = jpegType(jpegSubtype, 352, 288);
    // The new input type replaces the 64 x 48 one. This works because no frame is held: the
    // earlier ProcessInput calls were all refused.
    CHECK_EQ(transform->SetInputType(0, clipInput, 0), S_OK);
    IMFMediaType* plain = outputType(MFVideoFormat_RGB32, 352, 288);
    CHECK_EQ(transform->SetOutputType(0, plain, 0), S_OK);
    {
        IMFSample* frame = inputSample(clipFrame.bytes, 0, 0);
        CHECK_EQ(transform->ProcessInput(0, frame, 0), S_OK);
        // Gives up the test's reference before the output is asked for, so the frame must stay
        // usable inside the transform without the caller holding the sample.
        release(frame);
        GuardedOutput out{expected.size()};
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.pSample = out.sample;
        DWORD status = 0;
        // Also takes the held frame out again. While one is held, SetInputType is refused, and the
        // odd sizes below would fail for that reason instead.
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), S_OK);
        CHECK(out.guardsIntact());
        CHECK(out.image(expected.size()) == expected);
    }
    release(plain);
    release(clipInput);
    // Odd sizes: no NV12 (half chroma samples) and, of an odd width, no YUY2.
    struct Odd {
        UINT32 width, height;
        const GUID* first;
        // The number of types expected and so also the first index past the end: 64 x 47 has 3,
        // and index 3 must report that there are no more.
        DWORD count;
    } odd[] = {{64, 47, &MFVideoFormat_YUY2, 3}, {63, 48, &MFVideoFormat_RGB32, 2}};
    for (const Odd& o : odd) {
        IMFMediaType* oddInput = jpegType(jpegSubtype, o.width, o.height);
        CHECK_EQ(transform->SetInputType(0, oddInput, 0), S_OK);
        CHECK_EQ(transform->GetOutputAvailableType(0, 0, &type), S_OK);
        if (type) {
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            CHECK(IsEqualGUID(subtype, *o.first));
            release(type);
        }
        CHECK_EQ(transform->GetOutputAvailableType(0, o.count, &type), MF_E_NO_MORE_TYPES);
        IMFMediaType* nv12 = outputType(MFVideoFormat_NV12, o.width, o.height);
        // Leaving NV12 out of the list is not enough; setting it directly must be refused too. It
        // applies to both rows, as each has one odd side.
        CHECK_EQ(transform->SetOutputType(0, nv12, 0), MF_E_INVALIDMEDIATYPE);
        release(nv12);
        release(oddInput);
    }
    release(attributes);
    release(input);
    release(sample);
    release(transform);
}

// Decodes every frame of the fixture set through the transform and through
// ICDecompress, in each output the codec has both ways.
void matchesIcDecompress()
{
    const std::vector<Fixture> frames = allFixtures();
    // Guards against a fixture set that loaded short or empty, with which the loops below would
    // compare little or nothing and still pass.
    CHECK(frames.size() >= 4);
    for (const OutputCase& output : outputCases()) {
        for (const Fixture& frame : frames) {
            std::vector<BYTE> expected;
            // Without a reference picture there is nothing to compare, so a refusal by the codec
            // counts as a failure and the loop moves on to the next frame.
            if (!icDecompress(frame, output, expected)) {
                std::printf("FAIL %s: ICDecompress refused %s as %s\n", hostcheck::currentCase,
                            frame.name.c_str(), output.name);
                ++hostcheck::failures;
                continue;
            }
            // A new instance for each pair of frame and output, so no type or held frame from one
            // comparison can affect the next.
            IMFTransform* transform = enumerateDecoder(frame.subtype);
            CHECK(transform != nullptr);
            if (!transform)
                return;
            std::vector<BYTE> actual;
            const bool decoded = decodeThrough(transform, frame, output, actual);
            // Comparing the vectors also catches a wrong length, so a short but otherwise correct
            // picture fails as well.
            if (!decoded || actual != expected) {
                std::printf("FAIL %s: %s as %s differs from ICDecompress (%s)\n", hostcheck::currentCase,
                            frame.name.c_str(), output.name, decoded ? "other bytes" : "not decoded");
                ++hostcheck::failures;
            }
            release(transform);
        }
    }
}

// NV12 holds the decoder's planes: the luma and chroma samples that the
// codec's YUY2 output copies unchanged.
void nv12IsTheDecodersPlanes()
{
    const OutputCase yuy2 = outputCase("yuy2");
    const OutputCase nv12 = outputCase("nv12");
    for (const Fixture& frame : allFixtures()) {
        std::vector<BYTE> packed, planes;
        CHECK(icDecompress(frame, yuy2, packed));
        IMFTransform* transform = enumerateDecoder(frame.subtype);
        CHECK(transform && decodeThrough(transform, frame, nv12, planes));
        release(transform);
        const int w = frame.width, h = frame.height;
        // The loops below index by width and height alone, so both buffers must have exactly these
        // sizes or they would read past the end. For 64 x 48 that is 6144 bytes of YUY2 and 4608
        // of NV12.
        if (packed.size() != size_t(2 * w * h) || planes.size() != size_t(w * h * 3 / 2)) {
            // Negating a string literal gives false, so this check fails whenever it is reached.
            CHECK(!"sizes");
            continue;
        }
        int differences = 0;
        // YUY2 stores Y U Y V for two pixels, so the luma of pixel x is at byte 2 * x of a row
        // that is 2 * w bytes long.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                differences += planes[size_t(r * w + x)] != packed[size_t(r * 2 * w + 2 * x)];
        // An NV12 chroma row serves two picture rows and is compared with the upper one, 2 * k.
        // With w = 64, h = 48, k = 1 and j = 2, `pair` starts at byte 2 * 128 + 8 = 264 and `uv`
        // at 3072 + 64 + 4 = 3140, so bytes 265 and 267 must equal 3140 and 3141.
        for (int k = 0; k < h / 2; ++k)
            for (int j = 0; j < w / 2; ++j) {
                const BYTE* pair = &packed[size_t(2 * k * 2 * w + 4 * j)];
                const BYTE* uv = &planes[size_t(w * h + k * w + 2 * j)];
                differences += uv[0] != pair[1];
                differences += uv[1] != pair[3];
            }
        if (differences)
            std::printf("FAIL %s: %s: %d NV12 samples differ from the decoder's planes\n",
                        hostcheck::currentCase, frame.name.c_str(), differences);
        // Adds one failure per frame, however many samples differ; the count itself is in the
        // message.
        hostcheck::failures += differences != 0;
    }
}

void unregisters()
{
    using Entry = HRESULT(WINAPI*)();
    auto unregisterServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(transformModule, "DllUnregisterServer")));
    auto canUnload = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(transformModule, "DllCanUnloadNow")));
    CHECK(unregisterServer && canUnload);
    if (!unregisterServer || !canUnload)
        return;
    // Loaded while a transform or a lock lives, free to go after.
    IMFTransform* live = enumerateDecoder(jpegSubtype);
    CHECK(live != nullptr);
    // By COM's convention S_FALSE means the DLL is still in use. It is a success code, so a test
    // with SUCCEEDED could not tell it from S_OK.
    CHECK_EQ(canUnload(), S_FALSE);
    release(live);
    // S_OK needs all of the DLL's objects gone, so a transform leaked by an earlier case can show
    // up here too.
    CHECK_EQ(canUnload(), S_OK);
    CHECK_EQ(unregisterServer(), S_OK);
    const std::vector<std::wstring> traces = decoderTraces();
    for (const std::wstring& trace : traces)
        std::printf("FAIL %s: left behind: %ls\n", hostcheck::currentCase, trace.c_str());
    // Each trace left counts as a failure of its own, matching the lines printed above.
    hostcheck::failures += int(traces.size());
    bool listed = true;
    // Asks Media Foundation as well as the registry: the decoder must have gone from the
    // enumeration, not only from the keys that decoderTraces searches.
    IMFTransform* transform = enumerateDecoder(jpegSubtype, &listed);
    CHECK(!listed);
    CHECK(transform == nullptr);
    release(transform);
    // A second time finds nothing to remove and says so without failing.
    CHECK_EQ(unregisterServer(), S_OK);
}

// The order matters. Cases that look the decoder up need the entries made by `registers`, and
// `unregisters` takes them away, so a new case belongs between the two.
const hostcheck::Case cases[] = {
    {"registers", registers},
    {"enumerates", enumerates},
    {"typesBeforeFrames", typesBeforeFrames},
    {"matchesIcDecompress", matchesIcDecompress},
    {"nv12IsTheDecodersPlanes", nv12IsTheDecodersPlanes},
    {"hostileInput", hostileInput},
    {"typeChangesAndMessages", typeChangesAndMessages},
    {"instancesOnThreads", instancesOnThreads},
    {"mediaSession", mediaSession},
    {"unregisters", unregisters},
};

} // namespace

// Stands outside the unnamed namespace so that the cases in other source files can call it. It
// drops the `listed` result, so null here may mean either not registered or not activated.
IMFTransform* activateDecoder(const GUID& subtype) { return enumerateDecoder(subtype); }

// Exit code 2 means wrong usage and 1 a failed setup; otherwise it is the value runCases returns.
int main(int argc, char** argv)
{
    if (argc < 5) {
        std::printf("usage: mft_test <kv5820mf.dll> <kv5820.dll> <fixture folder> <clip.avi>\n");
        return 2;
    }
    // Made absolute before loading, because LoadLibraryA would look for a bare file name along the
    // DLL search path instead of just the current directory.
    GetFullPathNameA(argv[1], MAX_PATH, transformPath, nullptr);
    GetFullPathNameA(argv[2], MAX_PATH, codecPath, nullptr);
    GetFullPathNameA(argv[3], MAX_PATH, dataDirectory, nullptr);
    GetFullPathNameA(argv[4], MAX_PATH, clipPath, nullptr);
    // COM is started before Media Foundation and ended after it; the two calls at the end of main
    // keep the reverse order.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_FULL);
    transformModule = LoadLibraryA(transformPath);
    // The codec is installed only once the transform has loaded, since the second operand is
    // skipped otherwise. Without the codec there would be no reference pictures, so no case is
    // run.
    if (!transformModule || !installCodec()) {
        std::printf("FAIL: cannot load %s or install %s\n", transformPath, codecPath);
        return 1;
    }
    const int failures = runCases(cases, int(sizeof cases / sizeof cases[0]));
    MFShutdown();
    CoUninitialize();
    return failures;
}
