// Two players in one process, as a program with two videos open: the first
// prerolls a clip, the second plays another clip to its end and is torn down,
// then the first plays on. The codec's decoder is process-wide, so the second
// element's stop must leave it to the first.
//   two_players FIRST.avi SECOND.avi
// Prints what each played; exits 0 when both played every frame without a
// warning or an error.
#include <gst/gst.h>

#include <cstdio>
#include <string>

namespace {
struct Player {
    GstElement* pipeline = nullptr;
    int frames = 0;
    int warnings = 0;
    bool ended = false;
    std::string trouble;
};

void countFrame(GstElement*, GstBuffer*, GstPad*, gpointer player) { ++static_cast<Player*>(player)->frames; }

bool open(Player& player, const char* clip)
{
    gchar* location = g_strescape(clip, nullptr);
    std::string description = std::string("filesrc location=\"") + location +
                              "\" ! avidemux ! kv5820dec ! fakesink name=sink sync=false signal-handoffs=true";
    g_free(location);
    GError* error = nullptr;
    player.pipeline = gst_parse_launch(description.c_str(), &error);
    if (!player.pipeline) {
        std::fprintf(stderr, "two_players: %s\n", error ? error->message : "cannot build the pipeline");
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(player.pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(countFrame), &player);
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
}
} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: two_players FIRST.avi SECOND.avi\n");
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
    std::printf("first: %d frames, %s%s\nsecond: %d frames, %s%s\n", first.frames,
                first.ended ? "ended" : "did not end", (" " + first.trouble).c_str(), second.frames,
                second.ended ? "ended" : "did not end", (" " + second.trouble).c_str());
    bool clean = first.ended && second.ended && first.trouble.empty() && second.trouble.empty();
    return clean ? 0 : 1;
}
