// The frames, the ICDecompress oracle and the guarded output buffers of the
// Media Foundation decoder's Wine tests.
#include "mf_fixtures.h"

#include <mferror.h>
#include <vfw.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/mf/identifiers.h"
#include "tests/common/bitmap_header.h"
#include "tests/common/installed_codec.h"
#include "tests/common/read_file.h"

using namespace kv::driver;

namespace {
constexpr DWORD jpegTag = mmioFOURCC('J', 'P', 'G', ' ');
constexpr DWORD xjpegTag = mmioFOURCC('X', 'J', 'P', 'G');
constexpr BYTE guardByte = 0xA5;
// Guard size on each side. A 64 x 48 RGB32 image of 12288 bytes thus sits in a block of 20480.
constexpr size_t guardBytes = 4096;

// A memory buffer over part of a caller's block (the guards are the rest).
class BorrowedBuffer final : public CountedObject<IMFMediaBuffer, IID_IMFMediaBuffer> {
public:
    // Takes no ownership: the block must stay in place and outlive every reference to this buffer.
    // The object starts with one reference, held by whoever created it.
    BorrowedBuffer(BYTE* bytes, DWORD size) : memory(bytes), capacity(size) {}
    HRESULT STDMETHODCALLTYPE Lock(BYTE** bytes, DWORD* maximum, DWORD* current) override
    {
        // Only the byte pointer is required; callers may pass null for the two sizes. The pointer
        // leads straight into the caller's block, so a write past the capacity lands in the
        // guards.
        if (!bytes)
            return E_POINTER;
        *bytes = memory;
        if (maximum)
            *maximum = capacity;
        if (current)
            *current = length;
        return S_OK;
    }
    // Lock hands out the memory itself and not a copy, so there is nothing to write back.
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* current) override
    {
        *current = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD current) override
    {
        // A length over the capacity is refused and the old length stays.
        if (current > capacity)
            return E_INVALIDARG;
        length = current;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maximum) override
    {
        *maximum = capacity;
        return S_OK;
    }

private:
    BYTE* memory;
    DWORD capacity;
    // Stays 0 until someone calls SetCurrentLength, which lets decodeThrough check that the
    // transform reported its output size.
    DWORD length = 0;
};

} // namespace

// The width and height are the caller's word and are not read from the JPEG, so they must match
// the file.
Fixture readFixture(const char* file, int width, int height)
{
    Fixture f;
    f.name = file;
    f.bytes = readWholeFile(std::string(dataDirectory) + "\\" + file);
    f.width = width;
    f.height = height;
    f.subtype = jpegSubtype;
    f.tag = jpegTag;
    return f;
}

std::vector<Fixture> clipFrames()
{
    std::vector<Fixture> frames;
    // AVIFileInit and AVIFileExit are paired on both ways out, and the stream and file are
    // released before the exit.
    AVIFileInit();
    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, clipPath, OF_READ, nullptr) != 0) {
        AVIFileExit();
        return frames;
    }
    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == 0) {
        BITMAPINFOHEADER format{};
        LONG size = sizeof format;
        AVIStreamReadFormat(stream, 0, &format, &size);
        const LONG first = AVIStreamStart(stream), count = AVIStreamLength(stream);
        for (LONG i = first; i < first + count; ++i) {
            LONG bytes = 0;
            // A read without a buffer only asks for the sample's size. Empty or unreadable samples
            // are skipped, so a position in the result equals the stream's frame number only when
            // none was skipped and the stream starts at 0.
            if (AVIStreamRead(stream, i, 1, nullptr, 0, &bytes, nullptr) != 0 || bytes <= 0)
                continue;
            Fixture f;
            f.name = "clip frame " + std::to_string(i);
            f.bytes.resize(size_t(bytes));
            AVIStreamRead(stream, i, 1, f.bytes.data(), bytes, &bytes, nullptr);
            f.width = format.biWidth;
            f.height = format.biHeight;
            f.subtype = jpegSubtype;
            // The tag is the one in the clip's own format, while the subtype is set to jpegSubtype
            // whatever that format says.
            f.tag = format.biCompression;
            frames.push_back(f);
        }
        AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
    AVIFileExit();
    return frames;
}

std::vector<Fixture> allFixtures()
{
    std::vector<Fixture> frames = {readFixture("frame64x48.jpg", 64, 48),
                                   readFixture("ownTables64x48.jpg", 64, 48),
                                   readFixture("restart48x32.jpg", 48, 32)};
    const std::vector<Fixture> clip = clipFrames();
    // A wrong count is recorded but does not stop the function, so the uses of the clip below
    // check their index themselves.
    CHECK(clip.size() == 24);
    // The first, a middle and the last of the 24 frames.
    for (size_t i : {size_t(0), size_t(11), size_t(23)})
        if (i < clip.size())
            frames.push_back(clip[i]);
    if (clip.size() > 5) {
        // The same bytes under the other tag and subtype. Tag and subtype change together, so the
        // transform and ICDecompress are given the same format.
        Fixture x = clip[5];
        x.name += " as XJPG";
        x.subtype = xjpegSubtype;
        x.tag = xjpegTag;
        frames.push_back(x);
    }
    for (const Fixture& f : frames)
        CHECK(!f.bytes.empty());
    return frames;
}

std::vector<OutputCase> outputCases()
{
    return {{"rgb32", &MFVideoFormat_RGB32, 32, BI_RGB, false, true},
            {"rgb32 top-down", &MFVideoFormat_RGB32, 32, BI_RGB, true, true},
            {"rgb24", &MFVideoFormat_RGB24, 24, BI_RGB, false, true},
            {"rgb24 top-down", &MFVideoFormat_RGB24, 24, BI_RGB, true, true},
            {"yuy2", &MFVideoFormat_YUY2, 16, mmioFOURCC('Y', 'U', 'Y', '2'), true, true}};
}

// NV12 is handled apart because outputCases lists only what ICDecompress also writes. An unknown
// name gives an empty case with null name and subtype, which setTypes must not be given, as it
// dereferences the subtype.
OutputCase outputCase(const char* name)
{
    if (std::strcmp(name, "nv12") == 0)
        return {"nv12", &MFVideoFormat_NV12, 12, mmioFOURCC('N', 'V', '1', '2'), true, false};
    for (const OutputCase& c : outputCases())
        if (std::strcmp(c.name, name) == 0)
            return c;
    return {};
}

int imageSize(const OutputCase& output, int width, int height)
{
    // 12 bits a pixel marks NV12: a full luma plane and half as much chroma, without row padding.
    // For 64 x 48 that is 3072 + 1536 = 4608 bytes.
    if (output.bitCount == 12)
        return width * height * 3 / 2;
    // Rows are rounded up to four bytes, as in a DIB. A 24-bit row of 50 pixels takes 150 bytes
    // and is stored as 152.
    return ((width * output.bitCount / 8 + 3) & ~3) * height;
}

// Calls the overload that takes a path, not itself.
bool installCodec() { return installCodec(codecPath); }

// Opens a codec instance for this one frame, so no decoder state passes from one call to the next.
// The image is resized here; after a false return its contents are not a decoded frame.
bool icDecompress(const Fixture& frame, const OutputCase& output, std::vector<BYTE>& image)
{
    HIC hic = openCodec();
    if (!hic)
        return false;
    const bool yuy2 = output.tag == mmioFOURCC('Y', 'U', 'Y', '2');
    // YUY2 output is the codec's switch, set for this frame and back.
    ICSendMessage(hic, ICM_SET, yuy2 ? output.tag : 0, 0);
    BITMAPINFOHEADER in =
        bitmapHeader(frame.width, frame.height, 16, frame.tag, DWORD(frame.bytes.size()));
    // The negative height is the VfW counterpart of the positive stride that setTypes gives the
    // transform, so both images have the same row order.
    BITMAPINFOHEADER out = bitmapHeader(frame.width, output.topDown ? -frame.height : frame.height,
                                        WORD(output.bitCount), output.tag,
                                        DWORD(imageSize(output, frame.width, frame.height)));
    // Differs from the guard byte 0xA5 on purpose of comparison: a byte that neither decoder wrote
    // cannot pass as equal.
    image.assign(out.biSizeImage, 0x5A);
    // ICDecompress takes a pointer to non-const data, so it gets a copy and the fixture stays
    // constant.
    std::vector<BYTE> bytes = frame.bytes;
    const LRESULT result = ICDecompress(hic, 0, &in, bytes.data(), &out, image.data());
    DWORD count = 0;
    ICSendMessage(hic, ICM_GET, LPARAM(&count), 0);
    ICSendMessage(hic, ICM_SET, 0, 0);
    ICClose(hic);
    return result == ICERR_OK;
}

// Packs two 32-bit values into one attribute, the first in the upper half: 64 x 48 becomes
// 0x0000004000000030. The cast must come before the shift, since shifting a 32-bit value by 32 is
// undefined.
void setRatio(IMFAttributes* type, REFGUID key, UINT32 high, UINT32 low)
{
    type->SetUINT64(key, (UINT64(high) << 32) | low);
}

// The caller owns the returned reference. With withoutSize the type has no frame size attribute at
// all, which is not the same as a size of zero.
IMFMediaType* jpegType(const GUID& subtype, UINT32 width, UINT32 height, bool withoutSize)
{
    IMFMediaType* type = nullptr;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (!withoutSize)
        setRatio(type, MF_MT_FRAME_SIZE, width, height);
    return type;
}

IMFMediaType* outputType(const GUID& subtype, UINT32 width, UINT32 height, INT32 stride)
{
    IMFMediaType* type = nullptr;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    setRatio(type, MF_MT_FRAME_SIZE, width, height);
    // A stride of 0 leaves the attribute out. A negative one is stored as its unsigned bit
    // pattern, so -256 becomes 0xFFFFFF00.
    if (stride)
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(stride));
    return type;
}

// The input type has to be set first, because the offered output types depend on it. The output
// type is then taken from the transform's own list, so a subtype it does not offer gives false.
bool setTypes(IMFTransform* transform, const Fixture& frame, const OutputCase& output)
{
    IMFMediaType* input = jpegType(frame.subtype, UINT32(frame.width), UINT32(frame.height));
    HRESULT result = transform->SetInputType(0, input, 0);
    input->Release();
    if (FAILED(result))
        return false;
    // The offered type of the subtype, its rows turned top down when asked.
    for (DWORD i = 0;; ++i) {
        IMFMediaType* type = nullptr;
        // The way out when no offered type matches: the call fails once the index passes the last
        // type.
        if (FAILED(transform->GetOutputAvailableType(0, i, &type)))
            return false;
        GUID subtype{};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        if (IsEqualGUID(subtype, *output.subtype)) {
            if (output.topDown) {
                // The stride is a signed value in an unsigned attribute. For RGB32 at width 64, an
                // offered -256 becomes 256, which means top row first.
                const INT32 stride = INT32(MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0));
                type->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(stride < 0 ? -stride : stride));
            }
            result = transform->SetOutputType(0, type, 0);
            type->Release();
            return SUCCEEDED(result);
        }
        type->Release();
    }
}

IMFSample* inputSample(const std::vector<BYTE>& bytes, LONGLONG time, LONGLONG duration)
{
    IMFSample* sample = nullptr;
    IMFMediaBuffer* buffer = nullptr;
    MFCreateSample(&sample);
    // At least one byte is allocated even for an empty frame. The length set below is still 0, so
    // the transform sees an empty buffer.
    MFCreateMemoryBuffer(DWORD(bytes.size() ? bytes.size() : 1), &buffer);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(DWORD(bytes.size()));
    sample->AddBuffer(buffer);
    // The sample holds its own reference to the buffer. The sample itself goes to the caller, who
    // must release it.
    buffer->Release();
    sample->SetSampleTime(time);
    sample->SetSampleDuration(duration);
    return sample;
}

GuardedOutput::GuardedOutput(size_t bytes)
    : block(bytes + 2 * guardBytes, guardByte), start(guardBytes), length(bytes)
{
    MFCreateSample(&sample);
    // The buffer keeps a raw pointer into the block, so the block must never be resized after
    // this.
    buffer = new BorrowedBuffer(block.data() + start, DWORD(bytes));
    sample->AddBuffer(buffer);
}

// The body runs before the members are destroyed, so the block still exists while these references
// are given up.
GuardedOutput::~GuardedOutput()
{
    sample->Release();
    buffer->Release();
}

// One loop covers both sides because the front and back guards have the same size, namely start.
bool GuardedOutput::guardsIntact() const
{
    for (size_t i = 0; i < start; ++i)
        if (block[i] != guardByte || block[start + length + i] != guardByte)
            return false;
    return true;
}

// Looks at the whole block, guards included, because the image area was preset to the same byte.
bool GuardedOutput::bufferUntouched() const
{
    for (BYTE b : block)
        if (b != guardByte)
            return false;
    return true;
}

// The caller keeps the count within length; a larger one would copy guard bytes into the image.
std::vector<BYTE> GuardedOutput::image(size_t bytes) const
{
    return std::vector<BYTE>(block.begin() + long(start), block.begin() + long(start + bytes));
}

// Sets the types, feeds one sample and takes one image, and checks on the way the announced size,
// the length, the times and the clean point mark. A refusal by the transform gives false, while a
// wrong detail is recorded as a failed check.
bool decodeThrough(IMFTransform* transform, const Fixture& frame, const OutputCase& output,
                   std::vector<BYTE>& image)
{
    if (!setTypes(transform, frame, output))
        return false;
    MFT_OUTPUT_STREAM_INFO info{};
    const int size = imageSize(output, frame.width, frame.height);
    CHECK_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
    CHECK_EQ(info.cbSize, DWORD(size));
    // Media Foundation counts in units of 100 ns, so this is a frame at 0.4 s that lasts 40 ms.
    // Neither value is zero, so a time that was not carried over is noticed.
    IMFSample* sample = inputSample(frame.bytes, 4000000, 400000);
    HRESULT result = transform->ProcessInput(0, sample, 0);
    sample->Release();
    if (FAILED(result))
        return false;
    GuardedOutput out{size_t(size)};
    MFT_OUTPUT_DATA_BUFFER buffer{};
    buffer.pSample = out.sample;
    DWORD status = 0;
    result = transform->ProcessOutput(0, 1, &buffer, &status);
    // Checked before the result, so that a call which fails after writing outside the buffer is
    // caught too.
    CHECK(out.guardsIntact());
    if (result != S_OK)
        return false;
    DWORD length = 0;
    out.buffer->GetCurrentLength(&length);
    CHECK_EQ(length, DWORD(size));
    LONGLONG time = 0;
    CHECK(SUCCEEDED(out.sample->GetSampleTime(&time)) && time == 4000000);
    CHECK(SUCCEEDED(out.sample->GetSampleDuration(&time)) && time == 400000);
    CHECK_EQ(MFGetAttributeUINT32(out.sample, MFSampleExtension_CleanPoint, 0), 1);
    // One frame in, one out.
    CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    // Copied only after the second ProcessOutput, so anything that call wrote into the buffer
    // would show up in the comparison.
    image = out.image(size_t(size));
    return true;
}
