// A media session plays the clip into a sample grabber through a topology
// of only a source and the grabber: the topology loader must find the
// decoder by itself (MFTEnumEx for 'JPG ') and put it between them. Wine's
// own source for AVI files is tried first and what it offers is printed;
// the frames come from a minimal source of this test's own, which hands
// out the clip's 'JPG ' frames as they are in the file.
#include <windows.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/mf/identifiers.h"
#include "mf_fixtures.h"

using namespace kv::driver;

namespace {

// Accepts null and leaves the pointer null, so cleanup code can call it on objects that were never
// obtained and a second call does nothing.
template <typename T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// In units of 100 ns: 1250000, or 125 ms a frame. The division is exact, so the times of later
// frames do not drift.
constexpr LONGLONG frameTime = 10000000 / 8; // the clip's 8 frames a second

class ClipSource;

// A source or its stream: its events through a queue of its own, beside
// the counted IUnknown.
template <typename Interface, const IID& id>
class EventGenerator : public CountedObject<Interface, IID_IMFMediaEventGenerator, id> {
public:
    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        // The queue does the waiting and the locking. The pointer is set in the constructor and
        // cleared only in the destructor, so these forwarding methods need no lock of their own.
        return events->GetEvent(flags, event);
    }
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        return events->BeginGetEvent(callback, state);
    }
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        return events->EndGetEvent(result, event);
    }
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                         const PROPVARIANT* value) override
    {
        return events->QueueEventParamVar(type, extended, status, value);
    }

protected:
    // The null initializer of events runs before this body, so it does not overwrite the queue
    // created here.
    EventGenerator() { MFCreateEventQueue(&events); }
    ~EventGenerator() override { release(events); }
    IMFMediaEventQueue* events = nullptr;
};

// The source's one stream: a sample per request, then the end.
class ClipStream final : public EventGenerator<IMFMediaStream, IID_IMFMediaStream> {
public:
    // Takes a reference on the descriptor but none on the source, and keeps only a C++ reference
    // to the frames.
    ClipStream(ClipSource* owner, IMFStreamDescriptor* descriptor, const std::vector<Fixture>& frames)
        : source(owner), streamDescriptor(descriptor), clip(frames)
    {
        streamDescriptor->AddRef();
    }
    ~ClipStream() override { release(streamDescriptor); }
    HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** owner) override;
    HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** descriptor) override
    {
        *descriptor = streamDescriptor;
        streamDescriptor->AddRef();
        return S_OK;
    }
    // Each request claims the next index in one atomic step, so two requests cannot get the same
    // frame. With 24 frames, requests 0 to 23 each queue a sample, request 24 succeeds without
    // one, and later requests get MF_E_END_OF_STREAM.
    HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* token) override
    {
        const LONG index = next++;
        if (index >= LONG(clip.size())) {
            if (index == LONG(clip.size()))
                endOfStream();
            return index == LONG(clip.size()) ? S_OK : MF_E_END_OF_STREAM;
        }
        // The product is 64-bit because frameTime is. The last frame, index 23, starts at
        // 28750000, or 2.875 s.
        IMFSample* sample = inputSample(clip[size_t(index)].bytes, index * frameTime, frameTime);
        // The token identifies the request to the caller, so it has to travel on the sample that
        // answers it.
        if (token)
            sample->SetUnknown(MFSampleExtension_Token, token);
        // The event holds its own reference to the sample, so the one from inputSample can be
        // released straight away.
        events->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample);
        sample->Release();
        // The end is announced right behind the last sample, without waiting for a request that
        // may not come.
        if (index + 1 == LONG(clip.size()))
            endOfStream();
        return S_OK;
    }
    void started()
    {
        PROPVARIANT start;
        PropVariantInit(&start);
        // The start event carries its position as a 64-bit integer, and this clip starts at 0.
        start.vt = VT_I8;
        start.hVal.QuadPart = 0;
        events->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &start);
    }
    void shutdown() { events->Shutdown(); }

private:
    void endOfStream();
    // Not counted: the source already owns the stream, and a counted reference back would keep
    // both alive for good.
    ClipSource* source;
    IMFStreamDescriptor* streamDescriptor;
    // The caller's vector, not a copy, so it must outlive the stream.
    const std::vector<Fixture>& clip;
    std::atomic<LONG> next{0};
    // Makes the end events go out once, whichever request reaches endOfStream first.
    std::atomic<bool> ended{false};
    friend class ClipSource;
};

// A source of one video stream of 'JPG ' frames.
class ClipSource final : public EventGenerator<IMFMediaSource, IID_IMFMediaSource> {
public:
    // Needs at least one frame, since the media type takes its size from frames[0]. All the frames
    // are offered under that one size.
    explicit ClipSource(const std::vector<Fixture>& frames)
    {
        IMFMediaType* type = jpegType(jpegSubtype, UINT32(frames[0].width), UINT32(frames[0].height));
        setRatio(type, MF_MT_FRAME_RATE, 8, 1);
        IMFStreamDescriptor* descriptor = nullptr;
        MFCreateStreamDescriptor(0, 1, &type, &descriptor);
        IMFMediaTypeHandler* handler = nullptr;
        descriptor->GetMediaTypeHandler(&handler);
        // Makes the stream's only type the current one, so that the type is already decided when
        // the topology is built.
        handler->SetCurrentMediaType(type);
        release(handler);
        MFCreatePresentationDescriptor(1, &descriptor, &presentation);
        // Selects the stream in the presentation, and so in the copies that
        // CreatePresentationDescriptor hands out.
        presentation->SelectStream(0);
        // 24 frames of 1250000 units give 30000000, or 3 s.
        presentation->SetUINT64(MF_PD_DURATION, UINT64(frames.size()) * frameTime);
        // The stream starts with one reference, which belongs to the source until its destructor.
        // The stream has taken its own reference on the descriptor, so the local one can go.
        stream = new ClipStream(this, descriptor, frames);
        release(descriptor);
        release(type);
    }
    ~ClipSource() override
    {
        release(stream);
        release(presentation);
    }
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override
    {
        *characteristics = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** copy) override
    {
        // Each caller gets a copy, so selecting or deselecting streams in it does not change the
        // source's own descriptor.
        return presentation->Clone(copy);
    }
    // The arguments are ignored and play starts at 0. The stream's frame index is not set back, so
    // one source object serves for one pass through the clip.
    HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor*, const GUID*, const PROPVARIANT*) override
    {
        // This event hands the session the stream object, so it is queued before the stream and
        // the source report that they have started.
        events->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, static_cast<IMFMediaStream*>(stream));
        stream->started();
        PROPVARIANT start;
        PropVariantInit(&start);
        start.vt = VT_I8;
        start.hVal.QuadPart = 0;
        events->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &start);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        return events->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return MF_E_INVALID_STATE_TRANSITION; }
    // Shuts down both queues, the stream's and the source's own. After that a queue answers calls
    // with MF_E_SHUTDOWN and does not leave a caller waiting.
    HRESULT STDMETHODCALLTYPE Shutdown() override
    {
        stream->shutdown();
        return events->Shutdown();
    }
    // Called by the stream. With a single stream, its end is also the end of the presentation.
    void endOfPresentation()
    {
        events->QueueEventParamVar(MEEndOfPresentation, GUID_NULL, S_OK, nullptr);
    }

private:
    IMFPresentationDescriptor* presentation = nullptr;
    ClipStream* stream = nullptr;
};

// Defined here and not in the class, because the call needs the complete ClipSource. The caller
// gets a counted reference, although the stream itself holds none.
HRESULT ClipStream::GetMediaSource(IMFMediaSource** owner)
{
    *owner = source;
    source->AddRef();
    return S_OK;
}

void ClipStream::endOfStream()
{
    // With 24 frames, the request for index 23 ends the stream and a request for index 24 comes
    // here again. The exchange lets only the first call through, so neither end event is queued
    // twice.
    if (ended.exchange(true))
        return;
    events->QueueEventParamVar(MEEndOfStream, GUID_NULL, S_OK, nullptr);
    source->endOfPresentation();
}

// Keeps every frame the grabber is handed.
class FrameGrabber final : public CountedObject<IMFSampleGrabberSinkCallback, IID_IMFClockStateSink,
                                                IID_IMFSampleGrabberSinkCallback> {
public:
    HRESULT STDMETHODCALLTYPE OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnClockStop(MFTIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnClockPause(MFTIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnClockRestart(MFTIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnClockSetRate(MFTIME, float) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProcessSample(REFGUID, DWORD, LONGLONG time, LONGLONG, const BYTE* bytes,
                                              DWORD size) override
    {
        // Copies the bytes, so the frame outlasts the callback. A frame and its time are added
        // together, so the same index fits both lists.
        frames.emplace_back(bytes, bytes + size);
        times.push_back(time);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnShutdown() override { return S_OK; }
    std::vector<std::vector<BYTE>> frames;
    std::vector<LONGLONG> times;
};

// The two RGB formats are named first because their Data1 holds a format number and not four
// characters.
std::string fourccOf(const GUID& subtype)
{
    if (IsEqualGUID(subtype, MFVideoFormat_RGB32))
        return "RGB32";
    if (IsEqualGUID(subtype, MFVideoFormat_RGB24))
        return "RGB24";
    char text[5] = {};
    // Copies four of the five bytes, so the last stays zero and ends the string. On a
    // little-endian machine the bytes of Data1 come out in the order of the characters.
    std::memcpy(text, &subtype.Data1, 4);
    for (char& c : text)
        if (c && (c < 32 || c > 126))
            c = '?';
    return text;
}

// What Wine's own source makes of the clip, printed for the record.
void tryWineSource()
{
    // Nothing in this function counts as a failure: it prints what it learns and returns, whatever
    // Wine's source supports.
    IMFSourceResolver* resolver = nullptr;
    if (FAILED(MFCreateSourceResolver(&resolver)))
        return;
    wchar_t url[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, clipPath, -1, url, MAX_PATH);
    MF_OBJECT_TYPE objectType = MF_OBJECT_INVALID;
    IUnknown* object = nullptr;
    HRESULT result =
        resolver->CreateObjectFromURL(url, MF_RESOLUTION_MEDIASOURCE, nullptr, &objectType, &object);
    if (FAILED(result)) {
        std::printf("note: Wine's source for the clip: none (0x%08lx)\n", long(result));
    } else {
        IMFMediaSource* source = nullptr;
        IMFPresentationDescriptor* presentation = nullptr;
        object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
        // The source stays null if the object has no such interface, so it is tested here and
        // again before Shutdown.
        if (source && SUCCEEDED(source->CreatePresentationDescriptor(&presentation))) {
            DWORD count = 0;
            presentation->GetStreamDescriptorCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                BOOL selected = FALSE;
                IMFStreamDescriptor* stream = nullptr;
                IMFMediaTypeHandler* handler = nullptr;
                IMFMediaType* type = nullptr;
                presentation->GetStreamDescriptorByIndex(i, &selected, &stream);
                stream->GetMediaTypeHandler(&handler);
                DWORD types = 0;
                handler->GetMediaTypeCount(&types);
                for (DWORD t = 0; t < types; ++t) {
                    GUID subtype{};
                    if (SUCCEEDED(handler->GetMediaTypeByIndex(t, &type))) {
                        type->GetGUID(MF_MT_SUBTYPE, &subtype);
                        std::printf("note: Wine's source for the clip: stream %lu offers '%s'\n",
                                    (unsigned long)i, fourccOf(subtype).c_str());
                        release(type);
                    }
                }
                release(handler);
                release(stream);
            }
            release(presentation);
        }
        // A media source has to be shut down before its last reference goes, because releasing it
        // alone need not free what it holds.
        if (source)
            source->Shutdown();
        release(source);
        release(object);
    }
    release(resolver);
}

// The topology keeps its own reference to the node. The returned one belongs to the caller, who
// must release it too.
IMFTopologyNode* node(IMFTopology* topology, MF_TOPOLOGY_TYPE type)
{
    IMFTopologyNode* n = nullptr;
    MFCreateTopologyNode(type, &n);
    topology->AddNode(n);
    return n;
}

} // namespace

void mediaSession()
{
    tryWineSource();
    const std::vector<Fixture> clip = clipFrames();
    CHECK(clip.size() == 24);
    // ClipSource reads the first frame, so an empty clip ends the case here, after the count check
    // has recorded the failure.
    if (clip.empty())
        return;
    const OutputCase rgb32 = outputCase("rgb32");

    // The source refers to the clip's vector, so the clip is declared first and lives until this
    // function returns. Source and grabber each start with one reference, given up at the end.
    ClipSource* source = new ClipSource(clip);
    FrameGrabber* grabber = new FrameGrabber;
    IMFMediaType* grabbed = nullptr;
    MFCreateMediaType(&grabbed);
    grabbed->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // Only RGB32 is accepted by the grabber while the source offers only JPEG, so the two cannot
    // be connected without a decoder between them.
    grabbed->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    IMFActivate* sink = nullptr;
    CHECK_EQ(MFCreateSampleGrabberSinkActivate(grabbed, grabber, &sink), S_OK);
    // Frames are handed over as they arrive and not at their presentation times, so the test does
    // not wait out the clip's 3 seconds.
    sink->SetUINT32(MF_SAMPLEGRABBERSINK_IGNORE_CLOCK, TRUE);

    // Source and sink only: the loader finds the decoder.
    IMFTopology* topology = nullptr;
    MFCreateTopology(&topology);
    IMFPresentationDescriptor* presentation = nullptr;
    source->CreatePresentationDescriptor(&presentation);
    BOOL selected = FALSE;
    IMFStreamDescriptor* stream = nullptr;
    // The node needs the stream descriptor that belongs to this copy of the presentation, so it is
    // taken from the copy and not from the source.
    presentation->GetStreamDescriptorByIndex(0, &selected, &stream);
    IMFTopologyNode* from = node(topology, MF_TOPOLOGY_SOURCESTREAM_NODE);
    // A source node is described by three attributes together: the source, its presentation
    // descriptor and the stream descriptor.
    from->SetUnknown(MF_TOPONODE_SOURCE, static_cast<IMFMediaSource*>(source));
    from->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, presentation);
    from->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream);
    IMFTopologyNode* to = node(topology, MF_TOPOLOGY_OUTPUT_NODE);
    // The output node holds the activation object; the sink itself is created from it later.
    to->SetObject(sink);
    from->ConnectOutput(0, to, 0);

    IMFMediaSession* session = nullptr;
    CHECK_EQ(MFCreateMediaSession(nullptr, &session), S_OK);
    // With flags of 0 the session resolves the partial topology itself. It does so asynchronously,
    // and the result arrives in the MESessionTopologySet event handled below.
    CHECK_EQ(session->SetTopology(0, topology), S_OK);
    PROPVARIANT start;
    PropVariantInit(&start);
    // The empty PROPVARIANT gives no position to seek to, so play starts at the beginning.
    CHECK_EQ(session->Start(&GUID_NULL, &start), S_OK);
    // Events until the session ends (or fails); the test's time limit
    // stands for a session that hangs.
    bool ended = false, closed = false, decoderInTopology = false;
    while (!closed) {
        IMFMediaEvent* event = nullptr;
        // Without flags the call waits for the next event. It fails only when the queue can give
        // no more, and then the loop ends.
        if (FAILED(session->GetEvent(0, &event)))
            break;
        MediaEventType type = MEUnknown;
        HRESULT status = S_OK;
        event->GetType(&type);
        event->GetStatus(&status);
        // Each failed event counts as a failure of the case, and the loop goes on reading so that
        // the session can still close.
        if (FAILED(status)) {
            std::printf("FAIL %s: session event %lu failed with 0x%08lx\n", hostcheck::currentCase,
                        (unsigned long)type, long(status));
            ++hostcheck::failures;
        }
        if (type == MESessionTopologySet) {
            // The resolved topology: a transform node of the decoder's class.
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal) {
                IMFTopology* resolved = nullptr;
                value.punkVal->QueryInterface(IID_IMFTopology, reinterpret_cast<void**>(&resolved));
                WORD count = 0;
                if (resolved)
                    resolved->GetNodeCount(&count);
                for (WORD i = 0; i < count; ++i) {
                    IMFTopologyNode* n = nullptr;
                    resolved->GetNode(i, &n);
                    MF_TOPOLOGY_TYPE nodeType{};
                    n->GetNodeType(&nodeType);
                    IUnknown* object = nullptr;
                    IMFTransform* transform = nullptr;
                    // The conditions run in order, so the object is queried only after GetObject
                    // has supplied it. Nodes that fail a condition are passed over, and the
                    // releases below accept the pointers left null.
                    if (nodeType == MF_TOPOLOGY_TRANSFORM_NODE && SUCCEEDED(n->GetObject(&object)) &&
                        SUCCEEDED(object->QueryInterface(IID_IMFTransform,
                                                         reinterpret_cast<void**>(&transform)))) {
                        IMFMediaType* input = nullptr;
                        GUID subtype{};
                        // The decoder is recognised by the input type it was given: a transform
                        // whose current input is jpegSubtype.
                        if (SUCCEEDED(transform->GetInputCurrentType(0, &input)) &&
                            SUCCEEDED(input->GetGUID(MF_MT_SUBTYPE, &subtype)) &&
                            IsEqualGUID(subtype, jpegSubtype))
                            decoderInTopology = true;
                        release(input);
                        IMFMediaType* output = nullptr;
                        // Printed for every transform node, since the loader may add a converter
                        // behind the decoder.
                        if (SUCCEEDED(transform->GetOutputCurrentType(0, &output)) &&
                            SUCCEEDED(output->GetGUID(MF_MT_SUBTYPE, &subtype)))
                            std::printf("note: transform node: '%s' out\n", fourccOf(subtype).c_str());
                        release(output);
                    }
                    release(transform);
                    release(object);
                    release(n);
                }
                release(resolved);
            }
            // Gives up the reference the value holds. The resolved topology came from
            // QueryInterface with a reference of its own, released above.
            PropVariantClear(&value);
        }
        if (type == MESessionEnded) {
            ended = true;
            // Close is asynchronous, so the loop keeps reading until MESessionClosed arrives.
            session->Close();
        }
        if (type == MESessionClosed)
            closed = true;
        // After the end no further Close is needed, because MESessionEnded has already asked for
        // it.
        bool failed = FAILED(status) && !ended;
        release(event);
        if (failed && type != MESessionTopologySet)
            session->Close();
    }
    CHECK(ended);
    CHECK(decoderInTopology);
    // Session, source and sink are shut down before the grabber's lists are read below, because
    // the frames were added from callbacks.
    session->Shutdown();
    source->Shutdown();
    sink->ShutdownObject();

    // Every frame, in order, as ICDecompress decodes it.
    CHECK_EQ(grabber->frames.size(), clip.size());
    int differing = 0;
    // Bounded by both counts, so a missing or surplus frame fails the check above without an
    // access past either list.
    for (size_t i = 0; i < grabber->frames.size() && i < clip.size(); ++i) {
        std::vector<BYTE> expected;
        CHECK(icDecompress(clip[i], rgb32, expected));
        // Adds 1 for each unequal frame. The comparison covers size as well as bytes.
        differing += grabber->frames[i] != expected;
        // The time must come through the decoder unchanged: frame 5 is expected at 6250000.
        CHECK_EQ(grabber->times[i], LONGLONG(i) * frameTime);
    }
    if (differing)
        std::printf("FAIL %s: %d frames differ from ICDecompress\n", hostcheck::currentCase, differing);
    // Adds a single failure however many frames differ; the number is in the printed line.
    hostcheck::failures += differing != 0;

    release(session);
    release(to);
    release(from);
    release(stream);
    release(presentation);
    release(topology);
    release(sink);
    release(grabbed);
    grabber->Release();
    // The clip is still alive here, since locals are destroyed only when the function returns, so
    // the stream's reference to it holds up to its release.
    source->Release();
}
