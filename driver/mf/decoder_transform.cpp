// The Media Foundation decoder transform. Every call takes the object's
// lock, so the object may be called from any thread (free-threaded); each
// object has its own decoder record and frame buffer, so objects decode at
// the same time. A frame goes in with ProcessInput and comes out, decoded
// by the same steps as the VfW frame path (decodePlanes), with ProcessOutput
// into the sample the caller hands over: nothing is allocated per frame.
#include "decoder_transform.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "convert/conversion_kernels.h"
#include "convert/destination.h"
#include "driver/frame_decoder.h"
#include "driver/mf/identifiers.h"
#include "driver/outcome_words.h"
#include "platform/cpu.h"

namespace kv::driver {

// One count for the whole module: each DecoderTransform adds one when constructed and takes it
// back at the end of its destructor. It is atomic because objects may come and go on different
// threads and share no lock.
std::atomic<LONG>& serverReferences()
{
    static std::atomic<LONG> references{0};
    return references;
}

namespace {

// The output formats, in the order they are offered.
enum class OutputKind : int32_t { nv12, yuy2, rgb32, rgb24 };
// GetOutputAvailableType counts its index along this array and refuseOutput searches it, so a
// format left out here is neither offered nor accepted.
constexpr OutputKind outputOrder[] = {OutputKind::nv12, OutputKind::yuy2, OutputKind::rgb32,
                                      OutputKind::rgb24};

const GUID& outputSubtype(OutputKind kind)
{
    switch (kind) {
    case OutputKind::nv12:
        return MFVideoFormat_NV12;
    case OutputKind::yuy2:
        return MFVideoFormat_YUY2;
    case OutputKind::rgb32:
        return MFVideoFormat_RGB32;
    case OutputKind::rgb24:
        // The case leaves the switch for the final return, so that a value is returned on every
        // path.
        break;
    }
    return MFVideoFormat_RGB24;
}

// Besides the format itself this settles the row order (YUV only top down, RGB either way) and
// whether a type carries the YUV range and matrix.
bool isYuv(OutputKind kind) { return kind == OutputKind::nv12 || kind == OutputKind::yuy2; }

// NV12 needs whole chroma pairs and rows, YUY2 whole pixel pairs.
bool offeredFor(OutputKind kind, int32_t width, int32_t height)
{
    // A 352 x 287 frame loses NV12 only; a 353 x 288 frame loses NV12 and YUY2 and can go out as
    // RGB alone.
    if (kind == OutputKind::nv12)
        return width % 2 == 0 && height % 2 == 0;
    if (kind == OutputKind::yuy2)
        return width % 2 == 0;
    return true;
}

// Bytes from one row to the next in memory, the least the format allows
// (the rows of RGB24 padded to 4 bytes, as in a bitmap).
int32_t minimumStride(OutputKind kind, int32_t width)
{
    switch (kind) {
    case OutputKind::nv12:
        return width;
    case OutputKind::yuy2:
        return 2 * width;
    case OutputKind::rgb32:
        return 4 * width;
    case OutputKind::rgb24:
        break;
    }
    // Rounds up to a multiple of 4: 5 pixels are 15 bytes and take 16, 4 pixels are 12 bytes and
    // stay at 12.
    return (3 * width + 3) & ~3;
}

// The one measure of an output image: the stream info, the offered type's sample size and the
// capacity check in decodePending all use it, so they cannot disagree.
int32_t imageBytes(OutputKind kind, int32_t width, int32_t height)
{
    const int32_t rows = minimumStride(kind, width) * height;
    // NV12 adds half as many bytes for the interleaved chroma: 352 x 288 gives 101376 + 50688 =
    // 152064. The half is exact because offeredFor lets only even sizes through.
    return kind == OutputKind::nv12 ? rows + rows / 2 : rows;
}

// Leaves width and height alone when it fails. A size of 0 passes here; frameFitsDecoder refuses
// it for an input type, and the comparison with the input size refuses it for an output type.
bool readFrameSize(IMFMediaType* type, int32_t& width, int32_t& height)
{
    UINT64 packed = 0;
    if (FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &packed)))
        return false;
    // The width is in the high half and the height in the low one: 352 x 288 is
    // 0x0000016000000120.
    const UINT32 w = UINT32(packed >> 32), h = UINT32(packed);
    // Larger values would turn negative in the casts below.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

void setPair(IMFMediaType* type, REFGUID key, UINT32 high, UINT32 low)
{
    type->SetUINT64(key, (UINT64(high) << 32) | low);
}

// Holds one frame at most: ProcessInput stores it in `pending`, and ProcessOutput decodes it and
// lets it go. The input type must be set before the output type, whose size has to match it, and
// both before a frame is taken. The object owns its decoder record and a reference to its
// attributes, both types and the frame held; the destructor gives them all back.
class DecoderTransform final : public IMFTransform {
public:
    // Takes over the decoder and the caller's reference to `store`; neither is copied or counted
    // again here.
    DecoderTransform(FrameDecoder* decoder, const convert::ConversionKernels& kernels,
                     IMFAttributes* store)
        : frameDecoder(decoder), conversions(kernels), attributes(store)
    {
        InitializeCriticalSection(&lock);
        serverReferences().fetch_add(1);
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both interfaces are answered with the same pointer, so a caller can tell two references
        // to one object by comparing their IUnknown.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFTransform)) {
            *object = static_cast<IMFTransform*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(references.fetch_add(1) + 1); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Only one thread can see the count reach 0, so the object is deleted once. The result is
        // kept in a local because no member may be read after the delete.
        const LONG left = references.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    // Streams: one in, one out, fixed.
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum,
                                              DWORD* outputMinimum, DWORD* outputMaximum) override
    {
        if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum)
            return E_POINTER;
        *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) override
    {
        if (!inputs || !outputs)
            return E_POINTER;
        *inputs = *outputs = 1;
        return S_OK;
    }
    // By the Media Foundation convention this answer means that stream identifiers simply count
    // from 0, so the one stream each way is 0, the number checkCall accepts.
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) override
    {
        if (const HRESULT refused = checkCall(stream, info); FAILED(refused))
            return refused;
        // The answer is constant and needs neither the lock nor a type set.
        info->hnsMaxLatency = 0;
        // One sample must carry one whole frame: decodePending passes a sample's bytes to the
        // decoder as a single JPEG image and joins nothing across samples.
        info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
        // Compressed frames vary in length, so no least buffer size is asked for.
        info->cbSize = 0;
        info->cbMaxLookahead = 0;
        info->cbAlignment = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override
    {
        if (const HRESULT refused = checkCall(stream, info); FAILED(refused))
            return refused;
        // Format, width and height are read under the lock, so a type change on another thread
        // cannot mix old and new values in the size.
        Guard guard(lock);
        if (!outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // The flag for a transform that provides its own samples is absent: the caller must bring
        // one to each ProcessOutput.
        info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                        MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
        // The same figure decodePending holds the buffer's capacity against, so a buffer of this
        // size is large enough.
        info->cbSize = DWORD(imageBytes(outputKind, width, height));
        info->cbAlignment = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** store) override
    {
        if (!store)
            return E_POINTER;
        *store = attributes;
        // The caller gets its own reference to the live store, not a copy: refusal texts and drop
        // counts written later show up in it. The pointer stays the same for the object's life, so
        // no lock is needed.
        attributes->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }

    // Types.
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                    IMFMediaType** type) override
    {
        if (const HRESULT refused = checkCall(stream, type); FAILED(refused))
            return refused;
        // Two types, index 0 for 'JPG ' and 1 for 'XJPG', whatever has been set so far.
        if (index > 1)
            return MF_E_NO_MORE_TYPES;
        IMFMediaType* offered = nullptr;
        if (FAILED(MFCreateMediaType(&offered)))
            return E_OUTOFMEMORY;
        offered->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        // The type offered is partial: it has no frame size, and refuseInput turns it down until
        // the caller adds one.
        offered->SetGUID(MF_MT_SUBTYPE, index == 0 ? jpegSubtype : xjpegSubtype);
        *type = offered;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                     IMFMediaType** type) override
    {
        if (const HRESULT refused = checkCall(stream, type); FAILED(refused))
            return refused;
        Guard guard(lock);
        // Which formats are offered, and at what size, follows from the input type.
        if (!inputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // The index counts only formats that suit the frame size. For a 353-wide frame NV12 and
        // YUY2 are passed over without using it up, so index 0 is RGB32, 1 is RGB24 and 2 ends the
        // list.
        for (OutputKind kind : outputOrder) {
            if (!offeredFor(kind, width, height))
                continue;
            if (index-- == 0)
                return makeOutputType(kind, type);
        }
        return MF_E_NO_MORE_TYPES;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override
    {
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        Guard guard(lock);
        // The size is read into locals, so a type refused or only tested leaves the object's own
        // size as it was.
        int32_t w = 0, h = 0;
        if (const HRESULT change = typeChange(type ? refuseInput(type, w, h) : nullptr, flags);
            change != S_OK)
            return change == S_FALSE ? S_OK : change;
        // Clearing the input type clears the output type too, which was checked against it. The
        // old width and height stay behind, but the methods that use them first require a type.
        if (!type) {
            release(inputType);
            release(outputType);
            return S_OK;
        }
        // Copied before the old type is released: if memory runs out the old type stays in force.
        // With a copy of its own, the object is also unaffected by later changes to the caller's
        // type.
        IMFMediaType* copy = copyOf(type);
        if (!copy)
            return E_OUTOFMEMORY;
        // An output type survives when the size stays the same, as in a change from 'JPG ' to
        // 'XJPG'.
        release(inputType);
        inputType = copy;
        // An output type of another size no longer fits the frames.
        if (outputType && (w != width || h != height || !offeredFor(outputKind, w, h)))
            release(outputType);
        // Stored only now, because the test above compares the new size with the old one.
        width = w;
        height = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override
    {
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        Guard guard(lock);
        // Clearing the output type is allowed without an input type; setting one is not, since
        // refuseOutput compares it with the input's size.
        if (type && !inputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // Filled in by refuseOutput, and moved to the members only once the change is really made.
        OutputKind kind = OutputKind::nv12;
        bool topDown = true;
        if (const HRESULT change = typeChange(type ? refuseOutput(type, kind, topDown) : nullptr, flags);
            change != S_OK)
            return change == S_FALSE ? S_OK : change;
        if (!type) {
            release(outputType);
            return S_OK;
        }
        IMFMediaType* copy = copyOf(type);
        if (!copy)
            return E_OUTOFMEMORY;
        release(outputType);
        outputType = copy;
        // The format and row order are kept beside the type, so that imageBytes and writeImage
        // need not read its attributes for each frame; they must change together with it.
        outputKind = kind;
        outputTopDown = topDown;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType** type) override
    {
        // Passes which member to read, not its value, so that currentType reads it under the lock.
        return currentType(stream, &DecoderTransform::inputType, type);
    }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType** type) override
    {
        return currentType(stream, &DecoderTransform::outputType, type);
    }
    // With room for one frame, input is accepted just when none is held; GetOutputStatus gives the
    // opposite answer from the same field.
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* status) override
    {
        if (const HRESULT refused = checkCall(stream, status); FAILED(refused))
            return refused;
        Guard guard(lock);
        if (!inputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *status = pending ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
        return S_OK;
    }
    // Ready means that a frame is held, not that it will decode: ProcessOutput can still drop it
    // and ask for more input.
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        Guard guard(lock);
        if (!inputType || !outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *status = pending ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override
    {
        Guard guard(lock);
        switch (message) {
        // A flushed frame does not count as dropped: neither droppedFrames nor afterDrop changes,
        // and the types stay set.
        case MFT_MESSAGE_COMMAND_FLUSH:
            // The frame held is dropped; the next one starts afresh.
            release(pending);
            return S_OK;
        case MFT_MESSAGE_COMMAND_DRAIN:
            // Every frame comes out of the ProcessOutput after its input:
            // the one held, if any, is all there is to drain.
        case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        // The streaming notices change nothing: types, the frame held and the drop count carry
        // over from one run to the next.
        case MFT_MESSAGE_NOTIFY_END_STREAMING:
        case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
            return S_OK;
        case MFT_MESSAGE_SET_D3D_MANAGER:
            return E_NOTIMPL; // system memory only
        // Messages the transform has no use for are accepted, so a host that sends them is not
        // stopped.
        default:
            return S_OK;
        }
    }

    // Only stores the frame. Its bytes are first looked at in ProcessOutput, so a damaged frame is
    // accepted here and dropped there.
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample, DWORD) override
    {
        if (const HRESULT refused = checkCall(stream, sample); FAILED(refused))
            return refused;
        Guard guard(lock);
        if (!inputType || !outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // A second frame would overwrite the first; the caller has to call ProcessOutput before it
        // offers this one again.
        if (pending)
            return MF_E_NOTACCEPTING;
        pending = sample;
        // Holds a reference to the caller's sample, not a copy of its bytes, until the frame is
        // written out, dropped or flushed.
        pending->AddRef();
        return S_OK;
    }

    // Refusals before decodePending leave the frame held, so the caller can correct the call and
    // repeat it.
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override
    {
        if (!buffers || !status)
            return E_POINTER;
        if (count != 1)
            return E_INVALIDARG;
        *status = 0;
        buffers[0].dwStatus = 0;
        buffers[0].pEvents = nullptr;
        if (buffers[0].dwStreamID != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        Guard guard(lock);
        if (!inputType || !outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // Part of the normal exchange, not a failure of the stream: the caller answers it with the
        // next ProcessInput.
        if (!pending)
            return MF_E_TRANSFORM_NEED_MORE_INPUT;
        // The caller provides the samples.
        IMFSample* sample = buffers[0].pSample;
        if (!sample)
            return E_INVALIDARG;
        return decodePending(sample);
    }

private:
    // Holds the object's lock for a scope.
    struct Guard {
        explicit Guard(CRITICAL_SECTION& section) : held(section) { EnterCriticalSection(&held); }
        ~Guard() { LeaveCriticalSection(&held); }
        // A copied guard would leave the critical section twice for one entry.
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        CRITICAL_SECTION& held;
    };

    // What a call on the one stream is refused for before anything else: another
    // stream, or nowhere to answer (or nothing given).
    static HRESULT checkCall(DWORD stream, const void* pointer)
    {
        // The stream is checked first, so a null pointer on stream 1 is answered as a wrong stream
        // number.
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        return pointer ? S_OK : E_POINTER;
    }

    // What a type change comes to before it is made (the lock held): a type
    // refused (why on the attributes), S_FALSE for a change only tested (the
    // caller is answered S_OK), refused while a frame is held; S_OK to make it.
    HRESULT typeChange(const wchar_t* refusal, DWORD flags)
    {
        // Comes before the test-only flag, so a type that is merely tested and refused also leaves
        // its reason on the attributes. Clearing a type arrives here with a null refusal.
        if (refusal) {
            attributes->SetString(typeRefusalAttribute, refusal);
            return MF_E_INVALIDMEDIATYPE;
        }
        // Ahead of the check for a held frame: a test changes nothing, so it can succeed while a
        // frame waits.
        if (flags & MFT_SET_TYPE_TEST_ONLY)
            return S_FALSE;
        // A frame held was accepted under the current types, and decodePending reads their size
        // and format when it decodes it.
        return pending ? MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING : S_OK;
    }

    // A copy of the input or output type set.
    HRESULT currentType(DWORD stream, IMFMediaType* DecoderTransform::*held, IMFMediaType** type)
    {
        // The copy handed out belongs to the caller, who can alter it without touching the type in
        // force.
        if (const HRESULT refused = checkCall(stream, type); FAILED(refused))
            return refused;
        Guard guard(lock);
        if (!(this->*held))
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *type = copyOf(this->*held);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

    // Takes the pointer by reference and nulls it, so a second release does nothing and tests such
    // as `if (pending)` stay true to what is held.
    template <typename T>
    static void release(T*& object)
    {
        if (object)
            object->Release();
        object = nullptr;
    }

    // Private, so that the object can end only through Release. By then no reference is left, so
    // no call should be inside the lock when it is deleted.
    ~DecoderTransform()
    {
        release(pending);
        release(inputType);
        release(outputType);
        attributes->Release();
        releaseFrameDecoder(frameDecoder);
        DeleteCriticalSection(&lock);
        // Last, so that the module's count covers the object until everything it owned is
        // released.
        serverReferences().fetch_sub(1);
    }

    static IMFMediaType* copyOf(IMFMediaType* type)
    {
        IMFMediaType* copy = nullptr;
        if (FAILED(MFCreateMediaType(&copy)))
            return nullptr;
        // A type copied only in part is released, never handed on. On success the one reference
        // belongs to the caller.
        if (FAILED(type->CopyAllItems(copy))) {
            copy->Release();
            return nullptr;
        }
        return copy;
    }

    // Null when the codec takes frames of this type, else why not.
    static const wchar_t* refuseInput(IMFMediaType* type, int32_t& w, int32_t& h)
    {
        // The checks run in order and the first to fail gives the text. `w` and `h` can be relied
        // on only when null is returned.
        GUID major{}, subtype{};
        if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !IsEqualGUID(major, MFMediaType_Video))
            return L"input type: not video";
        if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
            !(IsEqualGUID(subtype, jpegSubtype) || IsEqualGUID(subtype, xjpegSubtype)))
            return L"input type: the codec decodes 'JPG ' and 'XJPG' frames only";
        if (!readFrameSize(type, w, h))
            return L"input type: no frame size";
        // The same limit jpegFrame sets for its frames. A size it lets through also bounds the
        // sums in minimumStride and imageBytes.
        if (!frameFitsDecoder(w, h))
            return L"input type: the frame size is 0, or its 4:2:0 planes are larger than the "
                   L"codec's frame buffer (640 x 480)";
        return nullptr;
    }

    // Null when frames can go out in this type, with its format and row
    // order; else why not.
    const wchar_t* refuseOutput(IMFMediaType* type, OutputKind& kind, bool& topDown) const
    {
        // The caller holds the lock and has made sure of an input type, since width and height are
        // read here.
        GUID major{}, subtype{};
        if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !IsEqualGUID(major, MFMediaType_Video))
            return L"output type: not video";
        if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
            return L"output type: no subtype";
        bool known = false;
        for (OutputKind candidate : outputOrder)
            if (IsEqualGUID(subtype, outputSubtype(candidate))) {
                kind = candidate;
                known = true;
            }
        if (!known)
            return L"output type: the decoder writes NV12, YUY2, RGB32 or RGB24 only";
        // The rule by which GetOutputAvailableType leaves formats out, so a format it did not
        // offer for this size is refused here too.
        if (!offeredFor(kind, width, height))
            return L"output type: the frame size does not hold whole chroma samples of this format";
        int32_t w = 0, h = 0;
        // The output type must state the size itself, and it must be the input's: nothing on the
        // way out scales or crops.
        if (!readFrameSize(type, w, h) || w != width || h != height)
            return L"output type: not the frame size of the input type";
        // Rows are written at the least stride, upright; RGB rows bottom up
        // (as in a bitmap) unless the type asks for them top down.
        const int32_t least = minimumStride(kind, w);
        UINT32 stride = 0;
        // The row order of a type that gives no stride: YUV top down, RGB bottom up.
        topDown = isYuv(kind);
        if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
            // The attribute is unsigned but carries a signed stride; the cast brings back a
            // negative one.
            const int32_t given = int32_t(stride);
            // For RGB24 at a width of 352, 1056 and -1056 are accepted; for NV12 only 352 is.
            // Padded rows are refused because the image is written without padding beyond the
            // least stride.
            if (given != least && !(given == -least && !isYuv(kind)))
                return L"output type: a stride other than the format's least stride";
            topDown = given > 0;
        }
        return nullptr;
    }

    // Called with the lock held and an input type set. The size and stride it puts in are ones
    // refuseOutput accepts, so an offered type can be passed back unchanged to SetOutputType.
    HRESULT makeOutputType(OutputKind kind, IMFMediaType** type) const
    {
        IMFMediaType* offered = nullptr;
        if (FAILED(MFCreateMediaType(&offered)))
            return E_OUTOFMEMORY;
        offered->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        offered->SetGUID(MF_MT_SUBTYPE, outputSubtype(kind));
        setPair(offered, MF_MT_FRAME_SIZE, UINT32(width), UINT32(height));
        UINT64 pair = 0;
        // The frame rate is passed on only when the input type has one; a missing pixel aspect
        // ratio becomes 1:1.
        if (SUCCEEDED(inputType->GetUINT64(MF_MT_FRAME_RATE, &pair)))
            offered->SetUINT64(MF_MT_FRAME_RATE, pair);
        if (SUCCEEDED(inputType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &pair)))
            offered->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pair);
        else
            setPair(offered, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
        offered->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
        const int32_t stride = minimumStride(kind, width);
        // RGB is offered bottom up: RGB32 at a width of 352 gets -1408, stored as its unsigned bit
        // pattern and turned back by the cast in refuseOutput.
        offered->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(isYuv(kind) ? stride : -stride));
        offered->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
        offered->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
        offered->SetUINT32(MF_MT_SAMPLE_SIZE, UINT32(imageBytes(kind, width, height)));
        if (isYuv(kind)) {
            // The decoder's samples, as its own RGB rule reads them.
            offered->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
            offered->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601);
        }
        *type = offered;
        return S_OK;
    }

    // Decodes the frame held into `sample` (its first buffer, which must
    // hold the whole image), or drops it with its reason.
    HRESULT decodePending(IMFSample* sample)
    {
        // The output buffer is locked and measured before the input is touched. Each return up to
        // that point keeps the frame held, so nothing is lost to an unsuitable sample.
        IMFMediaBuffer* output = nullptr;
        if (FAILED(sample->GetBufferByIndex(0, &output)))
            return E_INVALIDARG;
        const int32_t bytes = imageBytes(outputKind, width, height);
        BYTE* outputBits = nullptr;
        DWORD capacity = 0;
        if (FAILED(output->Lock(&outputBits, &capacity, nullptr))) {
            output->Release();
            return E_INVALIDARG;
        }
        // Capacity is the most the buffer can hold, not its current length, which may be 0 for a
        // fresh buffer.
        if (capacity < DWORD(bytes)) {
            output->Unlock();
            output->Release();
            return MF_E_BUFFERTOOSMALL; // the frame stays for a sample that holds it
        }

        IMFMediaBuffer* input = nullptr;
        BYTE* data = nullptr;
        DWORD length = 0;
        // Stands if the input's bytes cannot be reached or there are none; the frame is then
        // dropped like one the decoder did not take.
        int32_t outcome = outcomeNumber(jpeg::DecodeOutcome::notTaken);
        convert::PlanarImage image{};
        // A sample may be split over several buffers, while the decoder takes one run of bytes.
        if (SUCCEEDED(pending->ConvertToContiguousBuffer(&input))) {
            if (SUCCEEDED(input->Lock(&data, nullptr, &length))) {
                if (data && length > 0)
                    outcome = decodePlanes(*frameDecoder, data, length, width, height, image);
                // The input can go before the image is written, because the planes lie in the
                // decoder's frame buffer and not in the input.
                input->Unlock();
            }
            input->Release();
        }
        // Must be set before noteDropped: latestFrameFacts reads it to tell whether the record's
        // header facts belong to this frame, and gives empty facts for notTaken.
        frameDecoder->outcome = outcome;
        if (outcome == outcomeNumber(jpeg::DecodeOutcome::decoded))
            writeImage(image, outputBits);
        output->Unlock();

        // A frame whose own size differs from the input type's, say 320 x 240 in a 352 x 288
        // stream, also ends here, with the outcome otherSize.
        if (outcome != outcomeNumber(jpeg::DecodeOutcome::decoded)) {
            output->Release();
            noteDropped(outcome);
            release(pending);
            // To the caller a dropped frame looks like none held, so it sends the next one and the
            // stream goes on. The reason is left on the attributes.
            return MF_E_TRANSFORM_NEED_MORE_INPUT;
        }
        // The buffer may be larger than the image; the length marks how much of it is valid.
        output->SetCurrentLength(DWORD(bytes));
        output->Release();
        LONGLONG time = 0;
        // Time and duration are copied only when the input sample has them; no value is made up
        // for a missing one.
        if (SUCCEEDED(pending->GetSampleTime(&time)))
            sample->SetSampleTime(time);
        if (SUCCEEDED(pending->GetSampleDuration(&time)))
            sample->SetSampleDuration(time);
        // Each JPEG frame decodes without the ones before it, so playback can start at any of
        // them.
        sample->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
        // A gap before this frame: one the source marked, or frames dropped here.
        UINT32 gap = 0;
        if (FAILED(pending->GetUINT32(MFSampleExtension_Discontinuity, &gap)))
            gap = 0;
        // The sample is the caller's and may have been used before, so an old mark has to be
        // removed as well as a new one set.
        if (gap || afterDrop)
            sample->SetUINT32(MFSampleExtension_Discontinuity, TRUE);
        else
            sample->DeleteItem(MFSampleExtension_Discontinuity);
        // Cleared only when a frame comes out: after three drops in a row, the next good frame
        // alone carries the mark.
        afterDrop = false;
        release(pending);
        return S_OK;
    }

    // The decoded image into the locked output buffer, which holds at least
    // imageBytes.
    void writeImage(const convert::PlanarImage& image, BYTE* bits) const
    {
        // NV12 is written here directly; the other three formats go through convertPlanar. Luma is
        // copied row by row because the decoder's stride may differ from the width.
        if (outputKind == OutputKind::nv12) {
            // The decoder's planes as they are: the luma rows, then each
            // chroma row's Cb and Cr samples side by side.
            for (int32_t r = 0; r < height; ++r)
                std::memcpy(bits + r * width, image.luma + r * image.lumaStride, size_t(width));
            // Chroma starts right after the luma rows: at byte 101376 for 352 x 288, followed by
            // 144 rows of 352 bytes.
            BYTE* chroma = bits + width * height;
            for (int32_t k = 0; k < height / 2; ++k) {
                const uint8_t* cb = image.cb + k * image.chromaStride;
                const uint8_t* cr = image.cr + k * image.chromaStride;
                // A chroma row holds width / 2 pairs and so is as long as a luma row.
                BYTE* row = chroma + k * width;
                for (int32_t j = 0; j < width / 2; ++j) {
                    row[2 * j] = cb[j];
                    row[2 * j + 1] = cr[j];
                }
            }
            return;
        }
        // The codec's conversions, into a bitmap of the type's rows.
        BITMAPINFOHEADER bitmap{};
        bitmap.biSize = sizeof bitmap;
        bitmap.biWidth = width;
        // In a bitmap header a negative height means that the top row comes first. YUY2 always
        // takes this form, since refuseOutput accepts no bottom-up YUV type.
        bitmap.biHeight = outputTopDown ? -height : height;
        bitmap.biPlanes = 1;
        bitmap.biBitCount = outputKind == OutputKind::rgb32   ? 32
                            : outputKind == OutputKind::rgb24 ? 24
                                                              : 16;
        bitmap.biCompression = outputKind == OutputKind::yuy2 ? convert::yuy2Tag : BI_RGB;
        convert::CheckedDestination out;
        // Checks the bitmap and works out the placement that convertPlanar writes by, so the
        // conversion runs only when it succeeds.
        if (convert::checkDestination(&bitmap, bits, 0, 0, width, height, out))
            convert::convertPlanar(conversions, image, out);
    }

    // Called with the lock held, after the frame's outcome is stored in the decoder record.
    void noteDropped(int32_t outcome)
    {
        ++droppedFrames;
        afterDrop = true;
        // Written at every drop, unlike the words below, so a host can follow the count through a
        // run of equal failures.
        attributes->SetUINT32(droppedFramesAttribute, droppedFrames);
        // The codec's words for the frame, as every front end gives them
        // (ASCII, widened). They are rewritten only when they change: a run
        // of damaged frames does not rewrite them.
        char words[outcomeWordsCapacity];
        const size_t length = writeOutcomeWords(outcome, latestFrameFacts(*frameDecoder), width, height,
                                                words, sizeof words);
        wchar_t wide[outcomeWordsCapacity];
        // Runs to `length` inclusive, so the terminating zero is widened too. The cast through
        // unsigned char keeps a byte above 127 from becoming negative.
        for (size_t i = 0; i <= length; ++i)
            wide[i] = wchar_t(static_cast<unsigned char>(words[i]));
        // The first drop is always written. After that a new outcome, or the same one in other
        // words (another size, for instance), is enough to write again.
        if (droppedFrames == 1 || outcome != lastDropped || std::wcscmp(wide, lastWords) != 0) {
            attributes->SetUINT32(frameOutcomeAttribute, UINT32(outcome));
            attributes->SetString(frameRefusalAttribute, wide);
            lastDropped = outcome;
            std::wmemcpy(lastWords, wide, length + 1);
        }
    }

    // Starts at 1 for the creator, which createDecoderTransform gives up once the caller has its
    // own reference.
    std::atomic<LONG> references{1};
    CRITICAL_SECTION lock;
    FrameDecoder* frameDecoder;
    // Chosen for this object at creation and constant from then on, so frames never change kernels
    // midway.
    const convert::ConversionKernels conversions;
    IMFAttributes* attributes;
    IMFMediaType* inputType = nullptr;
    IMFMediaType* outputType = nullptr;
    int32_t width = 0, height = 0; // of the input type
    // This and outputTopDown mean something only while outputType is set.
    OutputKind outputKind = OutputKind::nv12;
    bool outputTopDown = true;
    IMFSample* pending = nullptr; // the frame ProcessInput took
    bool afterDrop = false;       // the next frame out follows a dropped one
    UINT32 droppedFrames = 0;
    int32_t lastDropped = outcomeNumber(jpeg::DecodeOutcome::decoded);
    wchar_t lastWords[outcomeWordsCapacity] = {}; // on the attributes for lastDropped
};

} // namespace

// Makes the decoder, then the attributes, then the object. Until the object exists, each failure
// must free what came before; afterwards its destructor does.
HRESULT createDecoderTransform(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The path and its kernels, chosen once for this object from the
    // processor check.
    const int32_t fast = platformCpuHasMmx();
    const VectorLevel level = platformVectorLevel();
    FrameDecoder* decoder = createFrameDecoder(fast, level);
    if (!decoder)
        return E_OUTOFMEMORY;
    IMFAttributes* store = nullptr;
    // The 4 is the room set aside at first, enough for the four attributes written here: the type
    // refusal, the drop count, the frame outcome and its words.
    if (FAILED(MFCreateAttributes(&store, 4))) {
        releaseFrameDecoder(decoder);
        return E_OUTOFMEMORY;
    }
    // The form that returns null, so that no exception leaves through a COM call and the two
    // resources can be given back below.
    auto* transform = new (std::nothrow)
        DecoderTransform(decoder, convert::selectConversionKernels(fast != 0, level), store);
    if (!transform) {
        store->Release();
        releaseFrameDecoder(decoder);
        return E_OUTOFMEMORY;
    }
    // On success the caller holds the only reference left after Release. For an interface the
    // object does not have, Release takes the count from 1 to 0 and destroys it with its decoder
    // and attributes, and `object` stays null.
    const HRESULT result = transform->QueryInterface(riid, object);
    transform->Release();
    return result;
}

} // namespace kv::driver
