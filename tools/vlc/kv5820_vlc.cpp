// libkv5820_plugin.so: a VLC 3.0 video decoder over the codec's shared
// library, so that VLC plays 'JPG ' and 'XJPG' clips. It drives the codec
// through the tools' client (tools/client/): open and negotiate when VLC
// opens the decoder, one decompress per frame, end and close when VLC closes
// it; a refused frame's reason is the decoder's own, in kvdec's words.
//
// VLC runs each decoder on a thread of its own and opens one per stream, so
// each decoder has its own codec instance (its own JPEG decoder and frame
// buffer) and frames of different streams decode at the same time; only
// loading, freeing and negotiating, which touch what the codec shares in the
// process, take the client's lock (client/library.h).
#include <cstring>
#include <new>
#include <string>

#define MODULE_STRING "kv5820"
#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_codec.h>

#include "client/codec.h"

namespace kv::tools {

namespace {
struct Chroma {
    const char* name;
    vlc_fourcc_t fourcc;
    OutputFormat format;
};
// What VLC's video outputs take as the codec writes it: B G R and B G R 0
// bytes are RV24 and RV32 with VLC's masks, and YUY2 is YUY2.
constexpr Chroma chromas[] = {
    {"RV32", VLC_CODEC_RGB32, OutputFormat::rgb32},
    {"RV24", VLC_CODEC_RGB24, OutputFormat::rgb24},
    {"YUY2", VLC_CODEC_YUYV, OutputFormat::yuy2},
};

const Chroma* chromaNamed(const char* name)
{
    for (const Chroma& c : chromas)
        if (name && std::strcmp(name, c.name) == 0)
            return &c;
    return nullptr;
}

std::string inheritedString(decoder_t* dec, const char* name)
{
    char* value = var_InheritString(dec, name);
    std::string text = value ? value : "";
    free(value);
    return text;
}

// The chroma asked for with --kv5820-chroma; else, under libvlc's video
// callbacks with a fixed format, the chroma the program asked for; else RV32,
// which VLC's X11 and OpenGL outputs take without a converter.
const Chroma& chosenChroma(decoder_t* dec)
{
    if (const Chroma* asked = chromaNamed(inheritedString(dec, "kv5820-chroma").c_str()))
        return *asked;
    if (inheritedString(dec, "vout") == "vmem" && !var_InheritAddress(dec, "vmem-setup"))
        if (const Chroma* asked = chromaNamed(inheritedString(dec, "vmem-chroma").c_str()))
            return *asked;
    return chromas[0];
}

// The module's folder in the build tree is build/host/vlc/, the codec in
// build/host/; installed, <libdir>/vlc/plugins/codec/ and <libdir>/kv5820/.
std::string codecLibraryPath()
{
    return libraryNear(reinterpret_cast<const void*>(&codecLibraryPath), {".", "..", "../../../kv5820"});
}
} // namespace

} // namespace kv::tools

// VLC names this record (vlc_common.h): it stays in the global namespace.
struct decoder_sys_t {
    kv::tools::CodecLibrary library; // this decoder's reference to the process's load
    kv::tools::Codec codec;
    bool formatSent = false; // the output format handed to VLC
    unsigned rate = 0, rateBase = 0;
    int64_t received = 0; // frames given so far, for numbering undated ones
    int64_t pictures = 0; // pictures queued so far
};

namespace kv::tools {

namespace {
// The frame's number in the stream, from its date where the stream has a rate.
long long frameNumber(const decoder_sys_t& sys, const block_t* block)
{
    mtime_t date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    if (date <= VLC_TS_INVALID || sys.rate == 0 || sys.rateBase == 0)
        return static_cast<long long>(sys.received - 1);
    long double frames = static_cast<long double>(date - VLC_TS_0) * sys.rate /
                         (static_cast<long double>(CLOCK_FREQ) * sys.rateBase);
    return static_cast<long long>(frames + 0.5L);
}

// The codec's bitmap into the picture: the module's one copy of a frame.
void copyPicture(const Codec& codec, picture_t* picture)
{
    BitmapRows rows = destinationRows(codec);
    plane_t& plane = picture->p[0];
    size_t bytes = std::min(rows.pixelBytes, size_t(plane.i_pitch));
    int height = std::min(rows.height, plane.i_lines);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane.p_pixels + ptrdiff_t(y) * plane.i_pitch, rows.top + ptrdiff_t(y) * rows.step,
                    bytes);
}

int decode(decoder_t* dec, block_t* block)
{
    decoder_sys_t& sys = *dec->p_sys;
    if (!block) {
        // Nothing held back: drained already. Said so that a program stepping
        // through the pictures knows how many are to come.
        msg_Dbg(dec, "end of the stream: %lld frames, %lld pictures",
                static_cast<long long>(sys.received), static_cast<long long>(sys.pictures));
        return VLCDEC_SUCCESS;
    }
    ++sys.received;
    Codec& codec = sys.codec;
    // An empty chunk is a frame the capture dropped: the picture before it stays.
    if (block->i_buffer == 0) {
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    const FrameResult result = decompressFrame(codec, block->p_buffer, block->i_buffer, false);
    if (!result.decoded) {
        msg_Warn(dec, "frame %lld did not decode: %s", frameNumber(sys, block), result.reason.c_str());
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    if (!sys.formatSent) {
        if (decoder_UpdateVideoFormat(dec) != 0) {
            block_Release(block);
            return VLCDEC_SUCCESS;
        }
        sys.formatSent = true;
    }
    picture_t* picture = decoder_NewPicture(dec);
    if (!picture) {
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    copyPicture(codec, picture);
    picture->date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    picture->b_progressive = true;
    block_Release(block);
    ++sys.pictures;
    decoder_QueueVideo(dec, picture);
    return VLCDEC_SUCCESS;
}

// Every frame is whole in itself: nothing to drop on a seek.
void flush(decoder_t*) {}

void setOutputFormat(decoder_t* dec, const Chroma& chroma)
{
    const video_format_t& in = dec->fmt_in.video;
    es_format_t& out = dec->fmt_out;
    out.i_cat = VIDEO_ES;
    out.i_codec = chroma.fourcc;
    video_format_t& v = out.video;
    v.i_chroma = chroma.fourcc;
    v.i_width = v.i_visible_width = in.i_width;
    v.i_height = v.i_visible_height = in.i_height;
    v.i_x_offset = v.i_y_offset = 0;
    v.i_sar_num = in.i_sar_num ? in.i_sar_num : 1;
    v.i_sar_den = in.i_sar_den ? in.i_sar_den : 1;
    v.i_frame_rate = in.i_frame_rate;
    v.i_frame_rate_base = in.i_frame_rate_base;
    if (chroma.format == OutputFormat::yuy2) {
        // The codec's RGB reads these samples as studio-range BT.601.
        v.space = COLOR_SPACE_BT601;
        v.b_color_range_full = false;
    } else {
        v.i_rmask = 0x00ff0000;
        v.i_gmask = 0x0000ff00;
        v.i_bmask = 0x000000ff;
    }
}

// Ends and closes the decoder's instance and drops its reference to the load.
void closeInstance(decoder_sys_t& sys)
{
    closeCodec(sys.codec);
    unloadCodec(sys.library);
}

int openDecoder(vlc_object_t* object)
{
    decoder_t* dec = reinterpret_cast<decoder_t*>(object);
    vlc_fourcc_t tag = dec->fmt_in.i_codec;
    if (dec->fmt_in.i_cat != VIDEO_ES || (tag != jpegTag && tag != xjpegTag))
        return VLC_EGENERIC;
    auto* sys = new (std::nothrow) decoder_sys_t;
    if (!sys)
        return VLC_ENOMEM;
    const video_format_t& in = dec->fmt_in.video;
    const Chroma& chroma = chosenChroma(dec);
    // The stream's header as VLC's demuxer read it, offered as kvdec and the
    // GStreamer element offer it.
    StreamOffer offer = offerStream(tag, LONG(in.i_width), LONG(in.i_height), WORD(in.i_bits_per_pixel));
    std::string path = codecLibraryPath(), error;
    if (!loadCodec(sys->library, path, ArithmeticPath::automatic, error) ||
        !openCodec(sys->codec, sys->library, error) ||
        !beginDecompression(sys->codec, offer.format, chroma.format, error)) {
        msg_Err(dec, "%s", error.c_str());
        closeInstance(*sys);
        delete sys;
        return VLC_EGENERIC;
    }
    sys->rate = in.i_frame_rate;
    sys->rateBase = in.i_frame_rate_base;
    dec->p_sys = sys;
    setOutputFormat(dec, chroma);
    dec->pf_decode = decode;
    dec->pf_flush = flush;
    if (!offer.note.empty())
        msg_Info(dec, "%s", offer.note.c_str());
    msg_Dbg(dec, "codec from %s, '%4.4s' %ux%u into %s", path.c_str(),
            reinterpret_cast<const char*>(&tag), in.i_width, in.i_height, chroma.name);
    return VLC_SUCCESS;
}

void closeDecoder(vlc_object_t* object)
{
    decoder_t* dec = reinterpret_cast<decoder_t*>(object);
    closeInstance(*dec->p_sys);
    delete dec->p_sys;
}

const char* const chromaValues[] = {"", "RV32", "RV24", "YUY2"};
const char* const chromaNames[] = {"As the video output asks (RV32 when it does not)", "RV32", "RV24",
                                   "YUY2"};
} // namespace

} // namespace kv::tools

// VLC keeps the callbacks under the names set_callbacks spells out: the
// unqualified ones, as VLC's plug-in cache knows them.
using kv::tools::closeDecoder;
using kv::tools::openDecoder;

vlc_module_begin() set_shortname("KV5820") set_description("KV5820 'JPG ' and 'XJPG' video decoder")
    set_category(CAT_INPUT) set_subcategory(SUBCAT_INPUT_VCODEC) set_capability("video decoder", 60)
        set_callbacks(openDecoder, closeDecoder) add_shortcut("kv5820")
            add_string("kv5820-chroma", "", "Output chroma",
                       "The picture format the codec writes: RV32, RV24 or YUY2", false)
                change_string_list(kv::tools::chromaValues, kv::tools::chromaNames) vlc_module_end()
