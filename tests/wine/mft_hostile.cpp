// The Media Foundation decoder under hostile callers: damaged, cut and
// oversized frames, type changes and flushes in the middle of a stream,
// and many instances on threads. Nothing may crash or write outside the
// output sample; a refused frame is dropped with its reason and the stream
// goes on.
#include <windows.h>
#include <mferror.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>

#include "driver/mf/identifiers.h"
#include "mf_fixtures.h"

using namespace kv::driver;

namespace {

DWORD WINAPI runJob(void* argument)
{
    (*static_cast<std::function<void()>*>(argument))();
    return 0;
}

// Runs each job on a thread of its own, all at once, and waits for them
// (the toolchain's threads model has no std::thread).
void runOnThreads(std::vector<std::function<void()>>& jobs)
{
    std::vector<HANDLE> handles;
    for (auto& job : jobs)
        handles.push_back(CreateThread(nullptr, 0, runJob, &job, 0, nullptr));
    for (HANDLE h : handles) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

template <typename T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// What one frame through a transform whose types are set gave.
enum class Result { decoded, dropped, failed };

Result runFrame(IMFTransform* transform, const std::vector<BYTE>& bytes, size_t imageBytes,
                std::vector<BYTE>* image = nullptr, bool* gap = nullptr)
{
    IMFSample* sample = inputSample(bytes, 0, 0);
    HRESULT result = transform->ProcessInput(0, sample, 0);
    sample->Release();
    if (result != S_OK)
        return Result::failed;
    GuardedOutput out{imageBytes};
    MFT_OUTPUT_DATA_BUFFER buffer{};
    buffer.pSample = out.sample;
    DWORD status = 0;
    result = transform->ProcessOutput(0, 1, &buffer, &status);
    CHECK(out.guardsIntact());
    if (result == MF_E_TRANSFORM_NEED_MORE_INPUT) {
        // Dropped: nothing written, not even inside the buffer.
        CHECK(out.bufferUntouched());
        return Result::dropped;
    }
    if (result != S_OK)
        return Result::failed;
    if (image)
        *image = out.image(imageBytes);
    if (gap)
        *gap = MFGetAttributeUINT32(out.sample, MFSampleExtension_Discontinuity, 0) != 0;
    return Result::decoded;
}

std::vector<BYTE> withSize(std::vector<BYTE> frame, int width, int height)
{
    // The SOF0 segment's lines and samples per line.
    for (size_t i = 0; i + 9 < frame.size(); ++i)
        if (frame[i] == 0xFF && frame[i + 1] == 0xC0) {
            frame[i + 5] = BYTE(height >> 8);
            frame[i + 6] = BYTE(height);
            frame[i + 7] = BYTE(width >> 8);
            frame[i + 8] = BYTE(width);
            break;
        }
    return frame;
}

// The frame with byte `at` of its SOF0 segment (counted from the marker's
// 0xFF) set to `value`.
std::vector<BYTE> withFrameHeaderByte(std::vector<BYTE> frame, size_t at, BYTE value)
{
    for (size_t i = 0; i + at < frame.size(); ++i)
        if (frame[i] == 0xFF && frame[i + 1] == 0xC0) {
            frame[i + at] = value;
            break;
        }
    return frame;
}

} // namespace

void hostileInput()
{
    IMFTransform* transform = activateDecoder(jpegSubtype);
    CHECK(transform != nullptr);
    if (!transform)
        return;
    const Fixture good = readFixture("frame64x48.jpg", 64, 48);
    const Fixture other = readFixture("restart48x32.jpg", 48, 32);
    const OutputCase rgb32 = outputCase("rgb32");
    std::vector<BYTE> expected;
    CHECK(icDecompress(good, rgb32, expected));
    const size_t bytes = expected.size();
    CHECK(setTypes(transform, good, rgb32));
    IMFAttributes* attributes = nullptr;
    transform->GetAttributes(&attributes);

    // Frames the codec refuses whatever it finds inside them, each with the
    // words every front end gives for it (the tools' client: kvdec, the
    // GStreamer element, the VLC module).
    const std::vector<BYTE>& g = good.bytes;
    const wchar_t* const tooLarge = L"larger than the codec's frame buffer (640x480 at 4:2:0)";
    struct Hostile {
        const char* what;
        std::vector<BYTE> bytes;
        const wchar_t* words;
    } refused[] = {
        {"empty", {}, L"not taken by the codec"},
        {"one marker byte", {0xFF}, L"cut short (it ends inside its headers)"},
        {"not JPEG", std::vector<BYTE>(500, 0x37),
         L"not a JPEG frame (it does not start with a start-of-image marker)"},
        {"cut in the headers", std::vector<BYTE>(g.begin(), g.begin() + 100),
         L"cut short (it ends inside its headers)"},
        {"cut in the scan", std::vector<BYTE>(g.begin(), g.begin() + long(g.size() / 2)),
         L"cut short (no end-of-image marker)"},
        {"another size than the type", other.bytes, L"sized 48x32, not the stream's 64x48"},
        {"a frame header of 800 x 600", withSize(g, 800, 600), tooLarge},
        {"a frame header of 65535 x 65535", withSize(g, 65535, 65535), tooLarge},
        {"a frame header of 0 x 0", withSize(g, 0, 0), tooLarge},
        {"progressive", withFrameHeaderByte(g, 1, 0xC2),
         L"a progressive JPEG frame; the codec decodes baseline frames only"},
        {"12-bit samples", withFrameHeaderByte(g, 4, 12),
         L"12-bit samples; the codec decodes 8-bit baseline frames only"},
    };
    UINT32 dropped = 0;
    for (const Hostile& h : refused) {
        const Result r = runFrame(transform, h.bytes, bytes);
        if (r != Result::dropped)
            std::printf("FAIL %s: %s not dropped\n", hostcheck::currentCase, h.what);
        CHECK(r == Result::dropped);
        ++dropped;
        CHECK_EQ(MFGetAttributeUINT32(attributes, droppedFramesAttribute, 0), dropped);
        UINT32 length = 0;
        CHECK(SUCCEEDED(attributes->GetStringLength(frameRefusalAttribute, &length)) && length > 5);
        wchar_t said[200] = {};
        attributes->GetString(frameRefusalAttribute, said, 200, nullptr);
        if (std::wcscmp(said, h.words) != 0)
            std::printf("FAIL %s: %s: the words \"%ls\", not \"%ls\"\n", hostcheck::currentCase, h.what,
                        said, h.words);
        CHECK(std::wcscmp(said, h.words) == 0);
        CHECK(MFGetAttributeUINT32(attributes, frameOutcomeAttribute, 0) != 0);
        // The stream goes on: the next good frame decodes as ever, marked as
        // following a gap.
        std::vector<BYTE> image;
        bool gap = false;
        CHECK(runFrame(transform, g, bytes, &image, &gap) == Result::decoded);
        CHECK(image == expected);
        CHECK(gap);
        // and the one after it follows no gap.
        CHECK(runFrame(transform, g, bytes, &image, &gap) == Result::decoded);
        CHECK(!gap);
    }
    // The reason words name what happened to a cut frame.
    runFrame(transform, refused[4].bytes, bytes);
    wchar_t words[200] = {};
    attributes->GetString(frameRefusalAttribute, words, 200, nullptr);
    CHECK(std::wcsstr(words, L"cut") != nullptr);
    CHECK(runFrame(transform, g, bytes) == Result::decoded);

    // Damage anywhere: decoded or dropped, never a write outside the sample.
    int decoded = 0, droppedDamaged = 0;
    for (size_t at = 0; at < g.size(); at += 7) {
        for (BYTE value : {BYTE(0x00), BYTE(0xFF), BYTE(g[at] ^ 0x5A)}) {
            std::vector<BYTE> damaged = g;
            damaged[at] = value;
            const Result r = runFrame(transform, damaged, bytes);
            CHECK(r != Result::failed);
            decoded += r == Result::decoded;
            droppedDamaged += r == Result::dropped;
        }
        std::vector<BYTE> cut(g.begin(), g.begin() + long(at));
        CHECK(runFrame(transform, cut, bytes) != Result::failed);
    }
    CHECK(decoded > 0 && droppedDamaged > 0);
    // A frame with megabytes of data after its end.
    std::vector<BYTE> padded = g;
    padded.resize(g.size() + 4 * 1024 * 1024, 0xFF);
    CHECK(runFrame(transform, padded, bytes) != Result::failed);
    std::vector<BYTE> image;
    CHECK(runFrame(transform, g, bytes, &image) == Result::decoded);
    CHECK(image == expected);
    release(attributes);
    release(transform);
}

void typeChangesAndMessages()
{
    IMFTransform* transform = activateDecoder(jpegSubtype);
    CHECK(transform != nullptr);
    if (!transform)
        return;
    const Fixture good = readFixture("frame64x48.jpg", 64, 48);
    const Fixture other = readFixture("restart48x32.jpg", 48, 32);
    const OutputCase rgb32 = outputCase("rgb32"), rgb24 = outputCase("rgb24");
    std::vector<BYTE> expected, expectedOther;
    CHECK(icDecompress(good, rgb32, expected));
    CHECK(icDecompress(other, rgb24, expectedOther));
    CHECK(setTypes(transform, good, rgb32));
    for (MFT_MESSAGE_TYPE m : {MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, MFT_MESSAGE_NOTIFY_START_OF_STREAM})
        CHECK_EQ(transform->ProcessMessage(m, 0), S_OK);

    // A frame held: the types stay, a second frame waits.
    IMFSample* sample = inputSample(good.bytes, 100, 10);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), S_OK);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), MF_E_NOTACCEPTING);
    DWORD status = 0;
    CHECK_EQ(transform->GetOutputStatus(&status), S_OK);
    CHECK_EQ(status, MFT_OUTPUT_STATUS_SAMPLE_READY);
    IMFMediaType* input = jpegType(jpegSubtype, 48, 32);
    CHECK_EQ(transform->SetInputType(0, input, 0),
             MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING);
    // A buffer too small keeps the frame for the next call.
    {
        GuardedOutput small{expected.size() - 1};
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.pSample = small.sample;
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_BUFFERTOOSMALL);
        CHECK(small.bufferUntouched());
        buffer.pSample = nullptr;
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), E_INVALIDARG);
    }
    // Flushed in the middle: the frame is gone.
    CHECK_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    {
        GuardedOutput out{expected.size()};
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.pSample = out.sample;
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
        CHECK(out.bufferUntouched());
    }
    // Drained: the frame held comes out, then nothing; a source's
    // discontinuity goes through.
    sample->SetUINT32(MFSampleExtension_Discontinuity, TRUE);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), S_OK);
    CHECK_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    {
        GuardedOutput out{expected.size()};
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.pSample = out.sample;
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), S_OK);
        CHECK(out.guardsIntact());
        CHECK(out.image(expected.size()) == expected);
        LONGLONG time = 0;
        CHECK(SUCCEEDED(out.sample->GetSampleTime(&time)) && time == 100);
        CHECK_EQ(MFGetAttributeUINT32(out.sample, MFSampleExtension_Discontinuity, 0), 1);
        CHECK_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    }
    release(sample);

    // The stream changes size: the output type of the old size goes, frames
    // wait for a new one, then decode at the new size.
    CHECK_EQ(transform->SetInputType(0, input, 0), S_OK);
    IMFMediaType* current = nullptr;
    CHECK_EQ(transform->GetOutputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET);
    sample = inputSample(other.bytes, 0, 0);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    release(sample);
    std::vector<BYTE> image;
    CHECK(decodeThrough(transform, other, rgb24, image));
    CHECK(image == expectedOther);
    // A frame of the old size in the new stream is dropped, and back again.
    CHECK(runFrame(transform, good.bytes, expectedOther.size()) == Result::dropped);
    CHECK(decodeThrough(transform, good, rgb32, image));
    CHECK(image == expected);
    for (MFT_MESSAGE_TYPE m : {MFT_MESSAGE_NOTIFY_END_OF_STREAM, MFT_MESSAGE_NOTIFY_END_STREAMING})
        CHECK_EQ(transform->ProcessMessage(m, 0), S_OK);
    // Types cleared: frames are refused clearly again.
    CHECK_EQ(transform->SetInputType(0, nullptr, 0), S_OK);
    sample = inputSample(good.bytes, 0, 0);
    CHECK_EQ(transform->ProcessInput(0, sample, 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    release(sample);
    release(input);
    release(transform);
}

void instancesOnThreads()
{
    const std::vector<Fixture> clip = clipFrames();
    CHECK(clip.size() == 24);
    if (clip.empty())
        return;
    const OutputCase rgb32 = outputCase("rgb32");
    std::vector<std::vector<BYTE>> expected(clip.size());
    for (size_t i = 0; i < clip.size(); ++i)
        CHECK(icDecompress(clip[i], rgb32, expected[i]));
    const size_t bytes = expected[0].size();

    // Each thread its own instance, all decoding at once.
    std::atomic<int> mismatches{0}, frames{0};
    std::vector<std::function<void()>> jobs;
    for (int t = 0; t < 8; ++t)
        jobs.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IMFTransform* transform = activateDecoder(t % 2 ? xjpegSubtype : jpegSubtype);
            if (!transform || !setTypes(transform, clip[0], rgb32)) {
                ++mismatches;
            } else {
                for (int round = 0; round < 2; ++round)
                    for (size_t i = 0; i < clip.size(); ++i) {
                        std::vector<BYTE> image;
                        if (runFrame(transform, clip[i].bytes, bytes, &image) != Result::decoded ||
                            image != expected[i])
                            ++mismatches;
                        ++frames;
                    }
            }
            release(transform);
            CoUninitialize();
        });
    runOnThreads(jobs);
    CHECK_EQ(mismatches.load(), 0);
    CHECK_EQ(frames.load(), 8 * 2 * 24);

    // One instance called from several threads at once: calls wait for each
    // other; whatever comes out is a whole frame.
    IMFTransform* shared = activateDecoder(jpegSubtype);
    CHECK(shared && setTypes(shared, clip[0], rgb32));
    std::atomic<int> decoded{0}, wrong{0};
    jobs.clear();
    for (int t = 0; t < 4; ++t)
        jobs.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                std::vector<BYTE> image;
                const Result r = runFrame(shared, clip[0].bytes, bytes, &image);
                if (r == Result::decoded) {
                    ++decoded;
                    wrong += image != expected[0];
                }
            }
        });
    runOnThreads(jobs);
    CHECK(decoded.load() > 0);
    CHECK_EQ(wrong.load(), 0);
    release(shared);
}
