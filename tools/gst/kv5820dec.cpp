// kv5820dec: a GStreamer video decoder over the codec's shared library, so
// that GStreamer players show 'JPG ' and 'XJPG' AVI clips. It drives the codec
// through DriverProc only, with kvdec's code (tools/kvdec/codec.h; a refused
// frame's reason from tools/kvdec/frame_scan.h): open at start, one begin per
// stream format, one decompress per frame, end and close at stop.
//
// Each element has its own codec instance, with its own decoder, frame
// buffer and arithmetic path, so the frames of different elements decode at
// the same time. GstVideoDecoder calls one element's set_format and
// handle_frame under its stream lock, start before its streaming begins and
// stop after it has ended, so one instance never sees two threads at once.
// One process-wide lock covers only what the codec shares between instances:
// loading and freeing the driver (freed after its last instance closes, as a
// compression manager does), the path hook read when an instance opens, and
// the YUY2 output switch that steers negotiation.
#include <dlfcn.h>
#include <unistd.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kvdec/codec.h"
#include "kvdec/frame_scan.h"

GST_DEBUG_CATEGORY_STATIC(kv5820decDebug);
#define GST_CAT_DEFAULT kv5820decDebug

namespace {
constexpr DWORD jpegTag = mmioFOURCC('J', 'P', 'G', ' ');   // 541544522
constexpr DWORD xjpegTag = mmioFOURCC('X', 'J', 'P', 'G');  // 1196444248
static_assert(jpegTag == 541544522 && xjpegTag == 1196444248, "the sink caps spell these out");

// avidemux hands streams it has no caps for on under their FOURCC alone.
// image/jpeg is left to GStreamer's own JPEG decoder: avidemux never gives
// these clips that type, and taking it would pull every JPEG into a decoder
// of baseline 4:2:0 frames up to 640 x 480.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-avi-unknown, fourcc = (int) { 541544522, 1196444248 }"));
// The codec's 24- and 32-bit RGB are B G R and B G R 0 bytes; YUY2 comes from
// its YUY2 output mode.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGR, BGRx, YUY2 }")));

std::mutex codecLock;
int openCodecs = 0; // instances open in the process, under codecLock

// Under codecLock: loads the driver and opens this element's instance on
// `path`. The host hook that steers the path is process-wide and read at
// open, so it goes back to the processor check's answer for whoever opens
// next.
bool openOnPath(CodecLibrary& library, Codec& codec, const std::string& libraryPath,
                ArithmeticPath path, std::string& error)
{
    bool opened = loadCodec(library, libraryPath, path, error) && openCodec(codec, library, error);
    if (path != ArithmeticPath::automatic && library.library)
        if (auto reportMmx = reinterpret_cast<void (*)(int)>(dlsym(library.library, "hostReportMmx")))
            reportMmx(-1);
    return opened;
}

struct StreamState {
    CodecLibrary library;
    Codec codec;
    bool opened = false;        // the library loaded and the instance opened
    DWORD tag = 0;              // from the sink caps
    int32_t width = 0;          // from the sink caps when they carry a size,
    int32_t height = 0;         // else from the first frame's header
    GstVideoCodecState* input = nullptr;
    bool decodedAny = false;    // a frame of this stream decoded
    guint lastingRefusals = 0;  // frames refused for what the encoder does to all, none decoded yet
    std::string lastingReason;  // the first of those refusals
};

// A stream whose first frames all fail so fails as a whole: the encoder
// wrote every frame that way (4:2:2, progressive, ...).
constexpr guint refusalsToFail = 3;

enum { PROP_0, PROP_PATH };
} // namespace

struct GstKv5820Dec {
    GstVideoDecoder parent;
    ArithmeticPath path;
    StreamState* stream;
};
struct GstKv5820DecClass {
    GstVideoDecoderClass parentClass;
};

G_DEFINE_TYPE(GstKv5820Dec, gst_kv5820_dec, GST_TYPE_VIDEO_DECODER)

namespace {
GstKv5820Dec* self(gpointer object) { return reinterpret_cast<GstKv5820Dec*>(object); }

GType pathType()
{
    static const GEnumValue values[] = {
        {int(ArithmeticPath::automatic), "What the processor check says", "auto"},
        {int(ArithmeticPath::reference), "The reference integer path", "reference"},
        {int(ArithmeticPath::fast), "The packed 16-bit path", "fast"},
        {0, nullptr, nullptr},
    };
    static gsize type = 0;
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstKv5820DecPath", values));
    return GType(type);
}

// libkv5820.so beside this plugin, else in the folder above it (build/host/
// for build/host/gst/, <libdir>/ for <libdir>/gstreamer-1.0/), else in the
// Debian package's private folder beside the plugin folder (<libdir>/kv5820/,
// found the same way in an installed and in an extracted package), else by
// name.
std::string libraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryPath), &info) && info.dli_fname) {
        std::string dir = info.dli_fname;
        auto up = [&dir] {
            size_t slash = dir.rfind('/');
            if (slash != std::string::npos)
                dir.resize(slash);
            return slash != std::string::npos;
        };
        std::vector<std::string> folders;
        if (up()) {
            folders.push_back(dir);
            if (up())
                folders.insert(folders.end(), {dir, dir + "/kv5820"});
        }
        for (const std::string& folder : folders) {
            std::string candidate = folder + "/libkv5820.so";
            if (access(candidate.c_str(), F_OK) == 0)
                return candidate;
        }
    }
    return "libkv5820.so";
}

// Under codecLock. While other elements hold instances the driver stays
// loaded: this one ends, closes and drops its handle on the library only.
void closeCodec(StreamState& stream)
{
    if (stream.opened)
        --openCodecs;
    stream.opened = false;
    ::closeCodec(stream.codec);
    if (openCodecs > 0)
        stream.library.loaded = false;
    unloadCodec(stream.library);
}

// The next frame begins decompression again. Only this instance is touched.
void endDecompression(StreamState& stream)
{
    if (stream.codec.begun)
        stream.codec.entry(stream.codec.instance, nullptr, ICM_DECOMPRESS_END, 0, 0);
    stream.codec.begun = false;
}

// The size in a JPEG frame's SOFn header; false when the markers before the
// scan hold none (or give a zero height, to be set by DNL).
bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return false;
        bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frameHeader) {
            if (length < 7)
                return false;
            height = int32_t(data[at + 5]) << 8 | data[at + 6];
            width = int32_t(data[at + 7]) << 8 | data[at + 8];
            return width > 0 && height > 0;
        }
        at += 2 + length;
    }
    return false;
}

// Downstream's first choice among BGR, BGRx and YUY2.
bool pickOutputFormat(GstVideoDecoder* decoder, GstVideoFormat& videoFormat, OutputFormat& format)
{
    GstCaps* allowed = gst_pad_get_allowed_caps(GST_VIDEO_DECODER_SRC_PAD(decoder));
    if (!allowed)
        allowed = gst_pad_get_pad_template_caps(GST_VIDEO_DECODER_SRC_PAD(decoder));
    if (gst_caps_is_empty(allowed)) {
        gst_caps_unref(allowed);
        return false;
    }
    allowed = gst_caps_fixate(allowed);
    const char* name = gst_structure_get_string(gst_caps_get_structure(allowed, 0), "format");
    videoFormat = name ? gst_video_format_from_string(name) : GST_VIDEO_FORMAT_UNKNOWN;
    gst_caps_unref(allowed);
    switch (videoFormat) {
    case GST_VIDEO_FORMAT_BGR: format = OutputFormat::rgb24; return true;
    case GST_VIDEO_FORMAT_BGRx: format = OutputFormat::rgb32; return true;
    case GST_VIDEO_FORMAT_YUY2: format = OutputFormat::yuy2; return true;
    default: return false;
    }
}

enum class Begin { begun, noSize, refused };

// Negotiates the codec's destination and the source pad's caps for the stream.
Begin beginStream(GstKv5820Dec* element, const GstVideoCodecFrame* frame, const uint8_t* data,
                  size_t size, std::string& error)
{
    auto* decoder = GST_VIDEO_DECODER(element);
    StreamState& stream = *element->stream;
    int32_t width = stream.width, height = stream.height;
    if ((width <= 0 || height <= 0) && !jpegFrameSize(data, size, width, height))
        return Begin::noSize;

    GstVideoFormat videoFormat;
    OutputFormat format;
    if (!pickOutputFormat(decoder, videoFormat, format)) {
        error = "downstream takes none of BGR, BGRx and YUY2";
        return Begin::refused;
    }
    // The stream format a capture program writes for these frames.
    BITMAPINFOHEADER source{};
    source.biSize = 40;
    source.biWidth = width;
    source.biHeight = height;
    source.biPlanes = 1;
    source.biBitCount = 16;
    source.biCompression = stream.tag;
    {
        std::lock_guard<std::mutex> lock(codecLock);
        bool begun = beginDecompression(stream.codec, source, format, error, true);
        // The switch only steers negotiation; frames go by their destination's
        // format. Leave it at its default for whoever negotiates next.
        if (format == OutputFormat::yuy2)
            stream.codec.entry(stream.codec.instance, nullptr, ICM_SET, 0, 0);
        if (!begun)
            return Begin::refused;
    }
    GstVideoCodecState* output =
        gst_video_decoder_set_output_state(decoder, videoFormat, guint(width), guint(height), stream.input);
    // The codec's RGB rule takes Y 16 to 235 to black to white: the samples
    // are BT.601 studio range. Labelled so, converters give the codec's RGB.
    if (format == OutputFormat::yuy2)
        gst_video_colorimetry_from_string(&output->info.colorimetry, GST_VIDEO_COLORIMETRY_BT601);
    // AVI gives its rate in frame durations only.
    if (GST_VIDEO_INFO_FPS_N(&output->info) == 0 && GST_CLOCK_TIME_IS_VALID(frame->duration) &&
        frame->duration > 0) {
        gint n = 0, d = 1;
        gst_video_guess_framerate(frame->duration, &n, &d);
        if (n > 0 && d > 0) {
            GST_VIDEO_INFO_FPS_N(&output->info) = n;
            GST_VIDEO_INFO_FPS_D(&output->info) = d;
        }
    }
    gst_video_codec_state_unref(output);
    if (!gst_video_decoder_negotiate(decoder)) {
        error = std::string("downstream refused ") + gst_video_format_to_string(videoFormat) + " " +
                std::to_string(width) + "x" + std::to_string(height);
        return Begin::refused;
    }
    return Begin::begun;
}

// The output frame mapped for the codec's top-down bitmap: decoded straight
// into when its rows lie as the codec writes them, else through codec.bits
// and copied row by row (a pool's padded rows).
struct OutputPicture {
    GstVideoFrame frame;
    uint8_t* direct = nullptr;
};

bool mapPicture(GstVideoDecoder* decoder, const Codec& codec, GstBuffer* buffer, OutputPicture& picture)
{
    GstVideoCodecState* output = gst_video_decoder_get_output_state(decoder);
    bool mapped = gst_video_frame_map(&picture.frame, &output->info, buffer, GST_MAP_WRITE);
    gst_video_codec_state_unref(output);
    if (!mapped)
        return false;
    auto* plane = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture.frame, 0));
    size_t offset = size_t(plane - static_cast<uint8_t*>(picture.frame.map[0].data));
    size_t room = picture.frame.map[0].size > offset ? picture.frame.map[0].size - offset : 0;
    if (size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&picture.frame, 0)) == destinationStride(codec) &&
        room >= codec.destination.biSizeImage)
        picture.direct = plane;
    return true;
}

void finishPicture(const Codec& codec, OutputPicture& picture, bool decoded)
{
    if (decoded && !picture.direct) {
        size_t stride = destinationStride(codec);
        size_t rowBytes = size_t(GST_VIDEO_FRAME_COMP_WIDTH(&picture.frame, 0)) *
                          size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&picture.frame, 0));
        auto* out = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture.frame, 0));
        size_t outStride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&picture.frame, 0));
        for (size_t row = 0; row < size_t(GST_VIDEO_FRAME_HEIGHT(&picture.frame)); ++row)
            memcpy(out + row * outStride, codec.bits.data() + row * stride, rowBytes);
    }
    gst_video_frame_unmap(&picture.frame);
}

// The frame's place in the source stream, from its time: GstVideoDecoder's
// own count starts again at every seek.
guint64 sourceFrameNumber(GstVideoDecoder* decoder, const GstVideoCodecFrame* frame)
{
    GstVideoCodecState* output = gst_video_decoder_get_output_state(decoder);
    guint64 number = frame->system_frame_number;
    if (output && GST_CLOCK_TIME_IS_VALID(frame->pts) && GST_VIDEO_INFO_FPS_N(&output->info) > 0)
        number = gst_util_uint64_scale_round(frame->pts, guint64(GST_VIDEO_INFO_FPS_N(&output->info)),
                                             GST_SECOND * guint64(GST_VIDEO_INFO_FPS_D(&output->info)));
    if (output)
        gst_video_codec_state_unref(output);
    return number;
}

// A frame that did not decode: a warning with kvdec's reason, or the
// stream's end when its first frames all fail for a lasting reason.
// Unmaps the frame's input `in` before the frame goes.
GstFlowReturn refuseFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame, GstMapInfo& in,
                          std::string error)
{
    GstKv5820Dec* element = self(decoder);
    StreamState& stream = *element->stream;
    guint64 number = sourceFrameNumber(decoder, frame);
    bool jpeg = stream.codec.begun && isJpegStream(stream.codec.source);
    if (jpeg)
        error = "did not decode: " + explainRefusedFrame(in.data, in.size, stream.codec.source.biWidth,
                                                         stream.codec.source.biHeight);
    bool lasting = jpeg && refusalLasts(in.data, in.size);
    gst_buffer_unmap(frame->input_buffer, &in);
    if (lasting && !stream.decodedAny) {
        if (stream.lastingRefusals++ == 0)
            stream.lastingReason = "frame " + std::to_string(number) + " " + error;
    } else {
        stream.lastingRefusals = 0;
    }
    GstClockTime pts = frame->pts;
    GstFlowReturn flow = gst_video_decoder_drop_frame(decoder, frame);
    if (stream.lastingRefusals >= refusalsToFail) {
        GST_ELEMENT_ERROR(element, STREAM, DECODE,
                          ("%s; none of the stream's first %u frames decoded", stream.lastingReason.c_str(),
                           stream.lastingRefusals),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_ELEMENT_WARNING(element, STREAM, DECODE,
                        ("frame %" G_GUINT64_FORMAT " %s; skipped", number, error.c_str()),
                        ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(pts)));
    return flow;
}

GstFlowReturn handleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    GstKv5820Dec* element = self(decoder);
    StreamState& stream = *element->stream;
    GstMapInfo in;
    if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
        gst_video_decoder_drop_frame(decoder, frame);
        GST_ELEMENT_ERROR(element, STREAM, DECODE, ("cannot read frame %u", frame->system_frame_number),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    std::string error;
    if (!stream.codec.begun) {
        Begin begin = beginStream(element, frame, in.data, in.size, error);
        if (begin == Begin::refused) {
            gst_buffer_unmap(frame->input_buffer, &in);
            gst_video_decoder_drop_frame(decoder, frame);
            GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("%s", error.c_str()), (nullptr));
            return GST_FLOW_NOT_NEGOTIATED;
        }
        if (begin == Begin::noSize)
            error = "has no JPEG frame header to take the stream's size from";
    }
    if (!error.empty()) {
        return refuseFrame(decoder, frame, in, error);
    }
    GstFlowReturn flow = gst_video_decoder_allocate_output_frame(decoder, frame);
    if (flow != GST_FLOW_OK) {
        gst_buffer_unmap(frame->input_buffer, &in);
        gst_video_decoder_drop_frame(decoder, frame);
        return flow;
    }
    OutputPicture picture;
    if (!mapPicture(decoder, stream.codec, frame->output_buffer, picture)) {
        gst_buffer_unmap(frame->input_buffer, &in);
        gst_video_decoder_drop_frame(decoder, frame);
        GST_ELEMENT_ERROR(element, STREAM, DECODE, ("cannot write an output frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    // Without the lock: the instance is this element's alone. The decoded-frame
    // count is shared, so it is not read; the codec answers a frame it did not
    // decode with an error.
    bool decoded = decompressFrame(stream.codec, in.data, in.size, false, error, picture.direct);
    GST_LOG_OBJECT(element, "frame %u %s", frame->system_frame_number,
                   picture.direct ? "decoded in place" : "decoded and copied");
    finishPicture(stream.codec, picture, decoded);
    if (!decoded) {
        return refuseFrame(decoder, frame, in, error);
    }
    gst_buffer_unmap(frame->input_buffer, &in);
    stream.decodedAny = true;
    stream.lastingRefusals = 0;
    return gst_video_decoder_finish_frame(decoder, frame);
}

// The stream ended with every frame refused for a lasting reason.
GstFlowReturn finish(GstVideoDecoder* decoder)
{
    GstKv5820Dec* element = self(decoder);
    StreamState& stream = *element->stream;
    // At or past refusalsToFail the stream has already failed.
    if (stream.decodedAny || stream.lastingRefusals == 0 || stream.lastingRefusals >= refusalsToFail)
        return GST_FLOW_OK;
    GST_ELEMENT_ERROR(element, STREAM, DECODE,
                      ("%s; none of the stream's %u frames decoded", stream.lastingReason.c_str(),
                       stream.lastingRefusals),
                      (nullptr));
    return GST_FLOW_ERROR;
}

gboolean start(GstVideoDecoder* decoder)
{
    GstKv5820Dec* element = self(decoder);
    StreamState& stream = *element->stream;
    std::string path = libraryPath(), error;
    stream.decodedAny = false;
    stream.lastingRefusals = 0;
    {
        std::lock_guard<std::mutex> lock(codecLock);
        stream.opened = openOnPath(stream.library, stream.codec, path, element->path, error);
        if (stream.opened)
            ++openCodecs;
        else
            closeCodec(stream);
    }
    if (!stream.opened) {
        GST_ELEMENT_ERROR(element, LIBRARY, INIT, ("%s", error.c_str()), ("library %s", path.c_str()));
        return FALSE;
    }
    GST_INFO_OBJECT(element, "codec loaded from %s", path.c_str());
    return TRUE;
}

gboolean stop(GstVideoDecoder* decoder)
{
    StreamState& stream = *self(decoder)->stream;
    {
        std::lock_guard<std::mutex> lock(codecLock);
        closeCodec(stream);
    }
    if (stream.input)
        gst_video_codec_state_unref(stream.input);
    stream.input = nullptr;
    return TRUE;
}

gboolean setFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    StreamState& stream = *self(decoder)->stream;
    const GstStructure* caps = gst_caps_get_structure(state->caps, 0);
    int tag = 0, width = 0, height = 0;
    gst_structure_get_int(caps, "fourcc", &tag);
    gst_structure_get_int(caps, "width", &width);
    gst_structure_get_int(caps, "height", &height);
    stream.tag = DWORD(tag);
    stream.width = width;
    stream.height = height;
    if (stream.input)
        gst_video_codec_state_unref(stream.input);
    stream.input = gst_video_codec_state_ref(state);
    endDecompression(stream);
    return TRUE;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    if (id == PROP_PATH)
        self(object)->path = ArithmeticPath(g_value_get_enum(value));
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    if (id == PROP_PATH)
        g_value_set_enum(value, int(self(object)->path));
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void finalize(GObject* object)
{
    delete self(object)->stream;
    G_OBJECT_CLASS(gst_kv5820_dec_parent_class)->finalize(object);
}
} // namespace

static void gst_kv5820_dec_class_init(GstKv5820DecClass* klass)
{
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    // The choice is made when the element's instance opens, for it alone.
    g_object_class_install_property(
        objectClass, PROP_PATH,
        g_param_spec_enum("path", "Arithmetic path",
                          "The codec's arithmetic path, taken when the element starts",
                          pathType(), int(ArithmeticPath::automatic),
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "KV5820 video decompressor", "Codec/Decoder/Video",
        "Decodes 'JPG ' and 'XJPG' video through the kv5820 codec library's DriverProc", "kv5820");

    auto* decoderClass = GST_VIDEO_DECODER_CLASS(klass);
    decoderClass->start = start;
    decoderClass->stop = stop;
    decoderClass->set_format = setFormat;
    decoderClass->handle_frame = handleFrame;
    decoderClass->finish = finish;
}

static void gst_kv5820_dec_init(GstKv5820Dec* element)
{
    element->path = ArithmeticPath::automatic;
    element->stream = new StreamState;
    // One AVI chunk is one frame.
    gst_video_decoder_set_packetized(GST_VIDEO_DECODER(element), TRUE);
}

static gboolean pluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(kv5820decDebug, "kv5820dec", 0, "kv5820 video decompressor");
    // Nothing else takes these streams; primary so that decodebin and
    // playbin choose it.
    return gst_element_register(plugin, "kv5820dec", GST_RANK_PRIMARY, gst_kv5820_dec_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kv5820,
                  "Plays 'JPG ' and 'XJPG' AVI clips through the kv5820 codec", pluginInit,
                  KV_VERSION, "unknown", "kv5820", "kv5820")
