// What the tests read of gst-launch-1.0 -v, without its lost error.
//   run_pipeline DESCRIPTION...
// Builds the pipeline as gst-launch-1.0 does, plays it and prints, in the
// order they were posted, every property notice (as -v prints them: "PATH:
// NAME = VALUE"), each warning and error as gst-launch prints them, and
// "Got EOS from element "NAME"." at the end of the stream, then the caps
// every pad holds at the end, in the notices' form. Exits 0 at the end
// of the stream, 1 on an error or when the pipeline cannot be built or
// started.
//
// gst-launch-1.0 (1.22 and later) quits its main loop from the bus's sync
// handler, on the streaming thread, when an error is posted; an error posted
// before its main thread has entered that loop (a stream refused at its
// first frames while the pipeline is still prerolling, on a loaded machine)
// quits nothing, and it waits for ever. Here the bus is popped in order on
// this thread, so no message is missed however early it comes.
#include <gst/gst.h>

#include <cstdio>

namespace {
void printNotice(GstMessage* message)
{
    GstObject* object = nullptr;
    const gchar* name = nullptr;
    const GValue* value = nullptr;
    gst_message_parse_property_notify(message, &object, &name, &value);
    gchar* text = nullptr;
    if (!value)
        text = g_strdup("(no value)");
    else if (G_VALUE_HOLDS_STRING(value))
        text = g_value_dup_string(value);
    else if (G_VALUE_TYPE(value) == GST_TYPE_CAPS)
        text = gst_caps_to_string(static_cast<const GstCaps*>(g_value_get_boxed(value)));
    else if (G_VALUE_TYPE(value) == GST_TYPE_TAG_LIST)
        text = gst_tag_list_to_string(static_cast<const GstTagList*>(g_value_get_boxed(value)));
    else if (G_VALUE_TYPE(value) == GST_TYPE_STRUCTURE)
        text = gst_structure_to_string(static_cast<const GstStructure*>(g_value_get_boxed(value)));
    else
        text = gst_value_serialize(value);
    gchar* path = gst_object_get_path_string(object);
    std::printf("%s: %s = %s\n", path, name, text ? text : "(no value)");
    g_free(path);
    g_free(text);
}

// An error or a warning, as gst-launch-1.0 words it.
void printProblem(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (isError)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    gchar* path = GST_MESSAGE_SRC(message) ? gst_object_get_path_string(GST_MESSAGE_SRC(message))
                                           : nullptr;
    std::printf("%s: from element %s: %s\n", isError ? "ERROR" : "WARNING", path ? path : "(unknown)",
                error->message);
    if (debug)
        std::printf("Additional debug info:\n%s\n", debug);
    g_free(path);
    g_free(debug);
    g_error_free(error);
}

// Every pad's caps as the run left them, in the notices' form: a notice is
// now and then lost when two streaming threads set caps at the same time,
// these are read off the pads themselves.
void printCaps(GstElement* pipeline)
{
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstIterator* pads = gst_element_iterate_pads(element);
        GValue padItem = G_VALUE_INIT;
        while (gst_iterator_next(pads, &padItem) == GST_ITERATOR_OK) {
            auto* pad = GST_PAD(g_value_get_object(&padItem));
            if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                gchar* path = gst_object_get_path_string(GST_OBJECT(pad));
                gchar* text = gst_caps_to_string(caps);
                std::printf("%s: caps = %s\n", path, text);
                g_free(text);
                g_free(path);
                gst_caps_unref(caps);
            }
            g_value_reset(&padItem);
        }
        g_value_unset(&padItem);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// Prints the message; true when it ends the run (`failed` set for an error).
bool takeMessage(GstMessage* message, bool& failed)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_PROPERTY_NOTIFY:
        printNotice(message);
        return false;
    case GST_MESSAGE_WARNING:
        printProblem(message);
        return false;
    case GST_MESSAGE_ERROR:
        printProblem(message);
        failed = true;
        return true;
    case GST_MESSAGE_EOS:
        std::printf("Got EOS from element \"%s\".\n", GST_MESSAGE_SRC_NAME(message));
        return true;
    default:
        return false;
    }
}
} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_pipeline DESCRIPTION...\n");
        return 2;
    }
    // Notices and problems in one stream, in the order they came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GError* error = nullptr;
    GstElement* element = gst_parse_launchv(const_cast<const gchar**>(argv + 1), &error);
    if (!element || error) {
        std::printf("ERROR: pipeline could not be constructed: %s.\n",
                    error ? error->message : "no element");
        if (error)
            g_error_free(error);
        if (element)
            gst_object_unref(element);
        return 1;
    }
    GstElement* pipeline = element;
    if (!GST_IS_PIPELINE(element)) {
        pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), element);
    }
    gulong watch = gst_element_add_property_deep_notify_watch(pipeline, nullptr, TRUE);
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
    // A state change that failed has posted its error already: that ends the
    // loop; a pipeline that failed without one stops at once.
    if (failed && !gst_bus_have_pending(bus))
        std::printf("ERROR: the pipeline did not start\n");
    for (bool ended = false; !ended;) {
        GstMessage* message = failed ? gst_bus_pop(bus) : gst_bus_timed_pop(bus, GST_CLOCK_TIME_NONE);
        if (!message)
            break;
        ended = takeMessage(message, failed);
        gst_message_unref(message);
    }
    gst_element_remove_property_notify_watch(pipeline, watch);
    printCaps(pipeline);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return failed ? 1 : 0;
}
