// The VLC module's decoder driven as VLC's decoder thread drives it, with
// blocks VLC's own demuxers never hand on (an empty one) and dates chosen
// here:
//   vlc_decode PLUGIN WIDTH HEIGHT RATE FRAME...
// loads the module (libvlccore gives the decoder its object and its log),
// opens its decoder on a 'JPG ' stream of that size and rate (frames a
// second), gives it each FRAME file as one block dated as VLC's AVI demuxer
// dates frame k (k / RATE seconds, in whole microseconds), an empty file as
// an empty block, then drains it. Prints each message the module logged at
// warning or error level ("warning: TEXT") and "pictures: N"; exits 0 when
// the decoder opened.
#include <dlfcn.h>
#include <vlc/vlc.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define MODULE_STRING "vlc_decode"
#include <vlc_common.h>
#include <vlc_codec.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>


namespace {
using Activate = int (*)(vlc_object_t*);
using Deactivate = void (*)(vlc_object_t*);

struct Module {
    Activate open = nullptr;
    Deactivate close = nullptr;
};

// The plug-in describes itself through this: only the decoder's callbacks
// are kept.
int describe(void* opaque, void*, int property, ...)
{
    static char placeholder[4096]; // stands for the module and config records
    auto* module = static_cast<Module*>(opaque);
    va_list args;
    va_start(args, property);
    switch (property) {
    case VLC_MODULE_CREATE:
        *va_arg(args, void**) = placeholder;
        break;
    case VLC_CONFIG_CREATE:
        va_arg(args, int);
        *va_arg(args, void**) = placeholder;
        break;
    case VLC_MODULE_CB_OPEN:
        va_arg(args, const char*);
        module->open = reinterpret_cast<Activate>(va_arg(args, void*));
        break;
    case VLC_MODULE_CB_CLOSE:
        va_arg(args, const char*);
        module->close = reinterpret_cast<Deactivate>(va_arg(args, void*));
        break;
    default:
        break;
    }
    va_end(args);
    return 0;
}

int pictures = 0;

int formatUpdate(decoder_t*) { return 0; }
picture_t* newPicture(decoder_t* dec) { return picture_NewFromFormat(&dec->fmt_out.video); }
int queueVideo(decoder_t*, picture_t* picture)
{
    ++pictures;
    picture_Release(picture);
    return 0;
}

void onLog(void*, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    const char *module = nullptr, *file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    if (!module || std::strcmp(module, "kv5820") != 0 || level < LIBVLC_WARNING)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    std::printf("%s: %s\n", level == LIBVLC_ERROR ? "error" : "warning", text);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: vlc_decode PLUGIN WIDTH HEIGHT RATE FRAME...\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = plugin
                     ? reinterpret_cast<int (*)(vlc_set_cb, void*)>(dlsym(plugin, "vlc_entry__3_0_0f"))
                     : nullptr;
    Module module;
    if (!entry || entry(describe, &module) != 0 || !module.open || !module.close) {
        std::fprintf(stderr, "vlc_decode: %s is no VLC 3.0 decoder module\n", argv[1]);
        return 1;
    }
    const char* vlcArgs[] = {"--verbose=2", "--ignore-config"};
    libvlc_instance_t* vlc = libvlc_new(2, vlcArgs);
    if (!vlc)
        return 1;
    libvlc_log_set(vlc, onLog, nullptr);
    // libvlc's instance begins with the core's object (lib/libvlc_internal.h).
    auto* core = *reinterpret_cast<vlc_object_t**>(vlc);
    auto* dec = static_cast<decoder_t*>(vlc_object_create(core, sizeof(decoder_t)));
    const unsigned rate = unsigned(std::atoi(argv[4]));
    es_format_Init(&dec->fmt_in, VIDEO_ES, VLC_FOURCC('J', 'P', 'G', ' '));
    dec->fmt_in.video.i_width = dec->fmt_in.video.i_visible_width = unsigned(std::atoi(argv[2]));
    dec->fmt_in.video.i_height = dec->fmt_in.video.i_visible_height = unsigned(std::atoi(argv[3]));
    dec->fmt_in.video.i_bits_per_pixel = 16;
    dec->fmt_in.video.i_frame_rate = rate;
    dec->fmt_in.video.i_frame_rate_base = 1;
    es_format_Init(&dec->fmt_out, VIDEO_ES, 0);
    dec->pf_vout_format_update = formatUpdate;
    dec->pf_vout_buffer_new = newPicture;
    dec->pf_queue_video = queueVideo;
    if (module.open(VLC_OBJECT(dec)) != VLC_SUCCESS) {
        std::printf("pictures: 0\n");
        return 1;
    }
    for (int i = 5; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        block_t* block = block_Alloc(bytes.size());
        if (!bytes.empty())
            std::memcpy(block->p_buffer, bytes.data(), bytes.size());
        block->i_pts = block->i_dts = VLC_TS_0 + mtime_t(i - 5) * CLOCK_FREQ / rate;
        dec->pf_decode(dec, block);
    }
    dec->pf_decode(dec, nullptr);
    module.close(VLC_OBJECT(dec));
    es_format_Clean(&dec->fmt_in);
    es_format_Clean(&dec->fmt_out);
    vlc_object_release(dec);
    libvlc_log_unset(vlc);
    libvlc_release(vlc);
    std::printf("pictures: %d\n", pictures);
    return 0;
}
