// kv5820dec: a GStreamer video decoder over the codec's shared library, so
// that GStreamer players show 'JPG ' and 'XJPG' AVI clips. It drives the codec
// through the tools' client (tools/client/): open at start, one begin per
// stream format, one decompress per frame, end and close at stop; a refused
// frame's reason is the decoder's own, in kvdec's words.
//
// Each element has its own codec instance, with its own decoder, frame
// buffer and arithmetic path, so the frames of different elements decode at
// the same time. GstVideoDecoder calls one element's set_format and
// handle_frame under its stream lock, start before its streaming begins and
// stop after it has ended, so one instance never sees two threads at once.
// What the codec shares between instances (the load, freed after its last
// instance closes, the path choice read when an instance opens, the YUY2
// output switch that steers negotiation) the client changes under its one
// process-wide lock.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <string>

#include "client/codec.h"
#include "client/frame_header.h"

namespace kv::tools {

GST_DEBUG_CATEGORY_STATIC(kv5820decDebug);
#define GST_CAT_DEFAULT kv5820decDebug

namespace {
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

struct StreamState {
    CodecLibrary library; // this element's reference to the process's load
    Codec codec;
    DWORD tag = 0;      // from the sink caps
    int32_t width = 0;  // from the sink caps when they carry a size,
    int32_t height = 0; // else from the first frame's header
    GstVideoCodecState* input = nullptr;
    bool decodedAny = false;   // a frame of this stream decoded
    guint lastingRefusals = 0; // frames refused for what the encoder does to all, none decoded yet
    std::string lastingReason; // the first of those refusals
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
    return libraryNear(reinterpret_cast<const void*>(&libraryPath), {".", "..", "../kv5820"});
}

// Ends and closes this element's instance and drops its reference to the
// load: the library stays loaded while other elements hold instances.
void closeStream(StreamState& stream)
{
    closeCodec(stream.codec);
    unloadCodec(stream.library);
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
    case GST_VIDEO_FORMAT_BGR:
        format = OutputFormat::rgb24;
        return true;
    case GST_VIDEO_FORMAT_BGRx:
        format = OutputFormat::rgb32;
        return true;
    case GST_VIDEO_FORMAT_YUY2:
        format = OutputFormat::yuy2;
        return true;
    default:
        return false;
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
    // avidemux gives no bit count: the stream is offered as kvdec and the VLC
    // module offer it.
    StreamOffer offer = offerStream(stream.tag, width, height, 0);
    if (!beginDecompression(stream.codec, offer.format, format, error, true))
        return Begin::refused;
    GstVideoCodecState* output = gst_video_decoder_set_output_state(decoder, videoFormat, guint(width),
                                                                    guint(height), stream.input);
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
// stream's end when its first frames all fail for a lasting reason (`lasting`).
// Unmaps the frame's input `in` before the frame goes.
GstFlowReturn refuseFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame, GstMapInfo& in,
                          const std::string& error, bool lasting)
{
    GstKv5820Dec* element = self(decoder);
    StreamState& stream = *element->stream;
    guint64 number = sourceFrameNumber(decoder, frame);
    gst_buffer_unmap(frame->input_buffer, &in);
    if (lasting && !stream.decodedAny) {
        if (stream.lastingRefusals++ == 0)
            stream.lastingReason = "frame " + std::to_string(number) + " " + error;
    } else {
        stream.lastingRefusals = 0;
    }
    GstClockTime pts = frame->pts;
    GstFlowReturn flow = gst_video_decoder_drop_frame(decoder, frame);
    // Every refused frame is told, the one that ends the stream too, as
    // kvdec and the VLC module tell it.
    GST_ELEMENT_WARNING(element, STREAM, DECODE,
                        ("frame %" G_GUINT64_FORMAT " %s; skipped", number, error.c_str()),
                        ("at %" GST_TIME_FORMAT, GST_TIME_ARGS(pts)));
    if (stream.lastingRefusals >= refusalsToFail) {
        GST_ELEMENT_ERROR(element, STREAM, DECODE,
                          ("%s; none of the stream's first %u frames decoded",
                           stream.lastingReason.c_str(), stream.lastingRefusals),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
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
    if (in.size == 0) {
        // An empty chunk is a frame the capture dropped, as kvdec and the VLC
        // module take it: the picture before it stays, nothing is said.
        GST_DEBUG_OBJECT(element, "frame %u is an empty chunk", frame->system_frame_number);
        gst_buffer_unmap(frame->input_buffer, &in);
        return gst_video_decoder_drop_frame(decoder, frame);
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
        return refuseFrame(decoder, frame, in, error, false);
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
    const FrameResult result = decompressFrame(stream.codec, in.data, in.size, false, picture.direct);
    GST_LOG_OBJECT(element, "frame %u %s", frame->system_frame_number,
                   picture.direct ? "decoded in place" : "decoded and copied");
    finishPicture(stream.codec, picture, result.decoded);
    if (!result.decoded) {
        // A JPEG stream's words are kvdec's; a YUY2 frame's the client's own.
        const bool jpeg = isJpegStream(stream.codec.source);
        return refuseFrame(decoder, frame, in, jpeg ? "did not decode: " + result.reason : result.reason,
                           result.lasts);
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
    bool opened = loadCodec(stream.library, path, element->path, error) &&
                  openCodec(stream.codec, stream.library, error);
    if (!opened) {
        closeStream(stream);
        GST_ELEMENT_ERROR(element, LIBRARY, INIT, ("%s", error.c_str()), ("library %s", path.c_str()));
        return FALSE;
    }
    GST_INFO_OBJECT(element, "codec loaded from %s", path.c_str());
    return TRUE;
}

gboolean stop(GstVideoDecoder* decoder)
{
    StreamState& stream = *self(decoder)->stream;
    closeStream(stream);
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
    endDecompression(stream.codec);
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
                          "The codec's arithmetic path, taken when the element starts", pathType(),
                          int(ArithmeticPath::automatic),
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

namespace {
gboolean pluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(kv5820decDebug, "kv5820dec", 0, "kv5820 video decompressor");
    // Nothing else takes these streams; primary so that decodebin and
    // playbin choose it.
    return gst_element_register(plugin, "kv5820dec", GST_RANK_PRIMARY, gst_kv5820_dec_get_type());
}
} // namespace

} // namespace kv::tools

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kv5820,
                  "Plays 'JPG ' and 'XJPG' AVI clips through the kv5820 codec", kv::tools::pluginInit,
                  KV_VERSION, "unknown", "kv5820", "kv5820")
