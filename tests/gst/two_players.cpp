// Two players in one process, as a program with two videos open.
//   two_players FIRST.avi SECOND.avi
// The first prerolls a clip, the second plays another clip to its end and is
// torn down, then the first plays on: the second element's stop must leave
// the loaded codec to the first.
//   two_players --together CLIP PATH FORMAT OUT CLIP PATH FORMAT OUT
// Both play at once, each through its own kv5820dec on its arithmetic PATH
// giving FORMAT (BGR, BGRx or YUY2), and write their frames' bytes to OUT.
// Prints what each played; exits 0 when both played to the end without a
// warning or an error.
//   two_players --seek CLIP SECONDS
// Prerolls CLIP through kv5820dec, seeks to SECONDS and plays to the end;
// prints what was played with each warning and error.
//   two_players --padded CLIP FORMAT OUT
// Plays CLIP through kv5820dec in FORMAT into a sink whose buffer pool pads
// every row by 8 pixels (as video sinks' pools do); writes the pictures'
// rows to OUT without the padding and prints the row stride.
//   two_players --host-after CLIP LIBRARY
// This program holds LIBRARY loaded as a second host would, plays CLIP to its
// end through kv5820dec in YUY2 and stops it, then asks the codec, as a host
// that never touched the YUY2 switch, for 24-bit RGB; prints its answer.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/codec.h"
#include "tests/common/bitmap_header.h"

using namespace kv::tools;

namespace {
struct Player {
    GstElement* pipeline = nullptr;
    FILE* out = nullptr; // the frames' bytes, when asked for
    int frames = 0;
    int warnings = 0;
    bool ended = false;
    std::string trouble;
};

void takeFrame(GstElement*, GstBuffer* buffer, GstPad*, gpointer data)
{
    auto* player = static_cast<Player*>(data);
    ++player->frames;
    GstMapInfo map;
    if (player->out && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::fwrite(map.data, 1, map.size, player->out);
        gst_buffer_unmap(buffer, &map);
    }
}

// The element and the caps after it, e.g. "kv5820dec path=fast ! video/x-raw,format=BGR".
bool open(Player& player, const char* clip, const std::string& decoder = "kv5820dec")
{
    gchar* location = g_strescape(clip, nullptr);
    std::string description = std::string("filesrc location=\"") + location + "\" ! avidemux ! " +
                              decoder + " ! fakesink name=sink sync=false signal-handoffs=true";
    g_free(location);
    GError* error = nullptr;
    player.pipeline = gst_parse_launch(description.c_str(), &error);
    if (!player.pipeline) {
        std::fprintf(stderr, "two_players: %s\n", error ? error->message : "cannot build the pipeline");
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(player.pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(takeFrame), &player);
    gst_object_unref(sink);
    return true;
}

// Runs the player's bus until the end of the stream or an error.
void playToEnd(Player& player)
{
    gst_element_set_state(player.pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(player.pipeline);
    for (;;) {
        auto types = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, types);
        if (!message) {
            player.trouble = "no end within 20 s";
            break;
        }
        GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type != GST_MESSAGE_EOS) {
            GError* error = nullptr;
            if (type == GST_MESSAGE_ERROR)
                gst_message_parse_error(message, &error, nullptr);
            else
                gst_message_parse_warning(message, &error, nullptr);
            player.trouble += error->message;
            player.trouble += "; ";
            g_error_free(error);
            player.warnings += type == GST_MESSAGE_WARNING;
        }
        player.ended = type == GST_MESSAGE_EOS;
        gst_message_unref(message);
        if (type != GST_MESSAGE_WARNING)
            break;
    }
    gst_object_unref(bus);
}

void close(Player& player)
{
    gst_element_set_state(player.pipeline, GST_STATE_NULL);
    gst_object_unref(player.pipeline);
    if (player.out)
        std::fclose(player.out);
    player.out = nullptr;
}

void report(const char* name, const Player& player)
{
    std::printf("%s: %d frames, %s%s\n", name, player.frames, player.ended ? "ended" : "did not end",
                (" " + player.trouble).c_str());
}

// Both players started together; each pipeline's demuxer runs its own
// streaming thread, so the two elements decode at the same time.
int playTogether(char** args)
{
    Player players[2];
    for (int i = 0; i < 2; ++i) {
        char** own = args + 4 * i; // CLIP PATH FORMAT OUT
        std::string decoder =
            std::string("kv5820dec path=") + own[1] + " ! video/x-raw,format=" + own[2];
        if (!open(players[i], own[0], decoder))
            return 1;
        players[i].out = std::fopen(own[3], "wb");
        if (!players[i].out) {
            std::fprintf(stderr, "two_players: cannot write %s\n", own[3]);
            return 1;
        }
    }
    for (Player& player : players)
        gst_element_set_state(player.pipeline, GST_STATE_PLAYING);
    for (Player& player : players)
        playToEnd(player); // the second's messages wait on its bus meanwhile
    for (Player& player : players)
        close(player);
    report("first", players[0]);
    report("second", players[1]);
    bool clean = true;
    for (const Player& player : players)
        clean = clean && player.ended && player.trouble.empty();
    return clean ? 0 : 1;
}
// The sink's answer to the allocation query: a pool of padded rows, with
// the video meta that carries their stride.
GstPadProbeReturn offerPaddedPool(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo videoInfo;
    if (!caps || !gst_video_info_from_caps(&videoInfo, caps))
        return GST_PAD_PROBE_OK;
    GstVideoAlignment alignment;
    gst_video_alignment_reset(&alignment);
    alignment.padding_right = 8;
    gst_video_info_align(&videoInfo, &alignment);
    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(videoInfo.size), 2, 0);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    gst_buffer_pool_config_set_video_alignment(config, &alignment);
    gst_buffer_pool_set_config(pool, config);
    gst_query_add_allocation_pool(query, pool, guint(videoInfo.size), 2, 0);
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    gst_object_unref(pool);
    return GST_PAD_PROBE_HANDLED;
}

struct PaddedOutput {
    FILE* out = nullptr;
    GstVideoInfo info;
    int stride = 0;
    bool mapped = true;
};

void takePaddedFrame(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data)
{
    auto* output = static_cast<PaddedOutput*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    bool known = caps && gst_video_info_from_caps(&output->info, caps);
    if (caps)
        gst_caps_unref(caps);
    GstVideoFrame frame;
    if (!known || !gst_video_frame_map(&frame, &output->info, buffer, GST_MAP_READ)) {
        output->mapped = false;
        return;
    }
    output->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    size_t rowBytes =
        size_t(GST_VIDEO_FRAME_COMP_WIDTH(&frame, 0)) * size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0));
    auto* rows = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(&frame); ++row)
        std::fwrite(rows + size_t(row) * size_t(output->stride), 1, rowBytes, output->out);
    gst_video_frame_unmap(&frame);
}

int playPadded(const char* clip, const char* format, const char* outPath)
{
    Player player;
    if (!open(player, clip, std::string("kv5820dec ! video/x-raw,format=") + format))
        return 1;
    PaddedOutput output;
    output.out = std::fopen(outPath, "wb");
    if (!output.out) {
        std::fprintf(stderr, "two_players: cannot write %s\n", outPath);
        close(player);
        return 1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(player.pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, offerPaddedPool, nullptr, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(takePaddedFrame), &output);
    gst_object_unref(pad);
    gst_object_unref(sink);
    playToEnd(player);
    close(player);
    std::fclose(output.out);
    report("padded", player);
    std::printf("stride %d\n", output.stride);
    return player.ended && player.trouble.empty() && output.mapped ? 0 : 1;
}

int playFrom(const char* clip, double seconds)
{
    Player player;
    if (!open(player, clip))
        return 1;
    gst_element_set_state(player.pipeline, GST_STATE_PAUSED);
    gst_element_get_state(player.pipeline, nullptr, nullptr, 20 * GST_SECOND);
    if (!gst_element_seek_simple(player.pipeline, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 gint64(seconds * GST_SECOND))) {
        std::fprintf(stderr, "two_players: the seek failed\n");
        return 1;
    }
    gst_element_get_state(player.pipeline, nullptr, nullptr, 20 * GST_SECOND);
    player.frames = 0;
    playToEnd(player);
    close(player);
    report("played", player);
    return player.ended ? 0 : 1;
}

int hostAfter(const char* clip, const char* libraryPath)
{
    CodecLibrary library;
    Codec codec;
    std::string error;
    if (!loadCodec(library, libraryPath, ArithmeticPath::automatic, error)) {
        std::fprintf(stderr, "two_players: %s\n", error.c_str());
        return 1;
    }
    Player player;
    bool played = open(player, clip, "kv5820dec ! video/x-raw,format=YUY2");
    if (played) {
        playToEnd(player);
        close(player);
        played = player.ended && player.trouble.empty();
        report("yuy2", player);
    }
    if (played && openCodec(codec, library, error)) {
        BITMAPINFOHEADER source = bitmapHeader(352, 288, 16, mmioFOURCC('J', 'P', 'G', ' '));
        BITMAPINFOHEADER rgb = bitmapHeader(352, 288, 24, BI_RGB, 352 * 3 * 288);
        LRESULT r =
            codec.entry(codec.instance, nullptr, ICM_DECOMPRESS_QUERY, LPARAM(&source), LPARAM(&rgb));
        std::printf("rgb24 query: %ld\n", long(r));
    }
    closeCodec(codec);
    unloadCodec(library);
    return played ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc == 10 && std::string(argv[1]) == "--together")
        return playTogether(argv + 2);
    if (argc == 4 && std::string(argv[1]) == "--seek")
        return playFrom(argv[2], std::atof(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "--padded")
        return playPadded(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--host-after")
        return hostAfter(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: two_players FIRST.avi SECOND.avi\n"
                             "       two_players --together CLIP PATH FORMAT OUT CLIP PATH FORMAT OUT\n"
                             "       two_players --seek CLIP SECONDS\n"
                             "       two_players --padded CLIP FORMAT OUT\n"
                             "       two_players --host-after CLIP LIBRARY\n");
        return 2;
    }
    Player first, second;
    if (!open(first, argv[1]) || !open(second, argv[2]))
        return 1;
    gst_element_set_state(first.pipeline, GST_STATE_PAUSED);
    gst_element_get_state(first.pipeline, nullptr, nullptr, 20 * GST_SECOND);
    playToEnd(second);
    close(second);
    playToEnd(first);
    close(first);
    report("first", first);
    report("second", second);
    bool clean = first.ended && second.ended && first.trouble.empty() && second.trouble.empty();
    return clean ? 0 : 1;
}
