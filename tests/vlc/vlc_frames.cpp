// Plays a clip with libvlc and takes its pictures through libvlc's video
// callbacks, for the VLC module's tests:
//   vlc_frames [--chroma RV24|RV32|YUY2 --size WxH | --proposed] [--rate R]
//              [--seek MS] [--out FILE] [--log FILE] [--option OPT]... CLIP
// --chroma: a fixed picture format (as a program that draws the pictures
// itself sets one); --proposed: the format VLC proposes (the decoder's
// output), kept as it is. Every picture goes to --out; a picture that is
// byte for byte the one before is VLC showing it again (it redraws a picture
// it holds for longer than 80 ms) and is not counted. --seek: once the first
// picture is shown, seek to MS milliseconds; the pictures shown before the
// seek are left out of --out. Prints the chroma, the pictures counted and
// how fast they came; exit 0 when the clip played to its end.
#include <vlc/vlc.h>

#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct Player {
    std::mutex lock;
    std::condition_variable changed;
    std::string chroma;
    unsigned width = 0, height = 0, pitch = 0, lines = 0;
    std::vector<uint8_t> picture, previous; // the one being drawn, the last one counted
    bool seeking = false, seekDone = false;
    long frames = 0, repeats = 0, beforeSeek = 0;
    bool first = false, ended = false, failed = false;
    FILE* out = nullptr;
    FILE* log = nullptr;
    std::chrono::steady_clock::time_point start, last;
};

unsigned bytesPerPixel(const std::string& chroma)
{
    return chroma == "RV32" ? 4 : chroma == "RV24" ? 3 : 2;
}

void* lockPicture(void* opaque, void** planes)
{
    auto* p = static_cast<Player*>(opaque);
    planes[0] = p->picture.data();
    return nullptr;
}

void displayPicture(void* opaque, void*)
{
    auto* p = static_cast<Player*>(opaque);
    std::lock_guard<std::mutex> guard(p->lock);
    if (p->frames > 0 && p->picture == p->previous) {
        ++p->repeats;
        return;
    }
    p->previous = p->picture;
    if (p->frames == 0)
        p->start = std::chrono::steady_clock::now();
    p->last = std::chrono::steady_clock::now();
    ++p->frames;
    if (p->seeking && !p->seekDone)
        ++p->beforeSeek;
    else if (p->out)
        std::fwrite(p->picture.data(), 1, p->picture.size(), p->out);
    p->first = true;
    p->changed.notify_all();
}

void sizeBuffer(Player& p)
{
    p.picture.assign(size_t(p.pitch) * p.lines, 0);
}

unsigned setupFormat(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                     unsigned* lines)
{
    auto* p = static_cast<Player*>(*opaque);
    std::lock_guard<std::mutex> guard(p->lock);
    p->chroma.assign(chroma, 4);
    p->width = *width;
    p->height = *height;
    p->pitch = pitches[0] = *width * bytesPerPixel(p->chroma);
    p->lines = lines[0] = *height;
    sizeBuffer(*p);
    return 1;
}

void onEvent(const libvlc_event_t* event, void* opaque)
{
    auto* p = static_cast<Player*>(opaque);
    std::lock_guard<std::mutex> guard(p->lock);
    if (event->type == libvlc_MediaPlayerEncounteredError)
        p->failed = true;
    p->ended = true;
    p->changed.notify_all();
}

void onLog(void* opaque, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    auto* p = static_cast<Player*>(opaque);
    if (!p->log)
        return;
    const char *module = nullptr, *file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    static const char* const names[] = {"debug", "", "info", "warning", "error"};
    std::lock_guard<std::mutex> guard(p->lock);
    std::fprintf(p->log, "%s %s: %s\n", module ? module : "?", level >= 0 && level <= 4 ? names[level] : "?",
                 text);
}

int usage()
{
    std::fprintf(stderr, "usage: vlc_frames [--chroma C --size WxH | --proposed] [--rate R] [--seek MS] "
                         "[--out FILE] [--log FILE] [--option OPT]... CLIP\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    Player p;
    std::string clip, outPath, logPath;
    std::vector<std::string> options;
    float rate = 1;
    long seekMs = -1;
    bool proposed = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--chroma" && more)
            p.chroma = argv[++i];
        else if (a == "--size" && more && std::sscanf(argv[i + 1], "%ux%u", &p.width, &p.height) == 2)
            ++i;
        else if (a == "--proposed")
            proposed = true;
        else if (a == "--rate" && more)
            rate = std::strtof(argv[++i], nullptr);
        else if (a == "--seek" && more)
            seekMs = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--out" && more)
            outPath = argv[++i];
        else if (a == "--log" && more)
            logPath = argv[++i];
        else if (a == "--option" && more)
            options.push_back(argv[++i]);
        else if (a[0] != '-' && clip.empty())
            clip = a;
        else
            return usage();
    }
    if (clip.empty() || (!proposed && (p.chroma.size() != 4 || p.width == 0 || p.height == 0)))
        return usage();
    if (!outPath.empty() && !(p.out = std::fopen(outPath.c_str(), "wb"))) {
        std::perror(outPath.c_str());
        return 1;
    }
    if (!logPath.empty() && !(p.log = std::fopen(logPath.c_str(), "w"))) {
        std::perror(logPath.c_str());
        return 1;
    }

    // Every picture shown, however late; sound to a dummy output.
    const char* vlcArgs[] = {"--verbose=2", "--aout=adummy", "--no-drop-late-frames", "--no-skip-frames",
                             "--no-video-title-show", "--no-stats"};
    libvlc_instance_t* vlc = libvlc_new(sizeof vlcArgs / sizeof *vlcArgs, vlcArgs);
    if (!vlc) {
        std::fprintf(stderr, "vlc_frames: libvlc does not start\n");
        return 1;
    }
    libvlc_log_set(vlc, onLog, &p);
    libvlc_media_t* media = libvlc_media_new_path(vlc, clip.c_str());
    for (const std::string& o : options)
        libvlc_media_add_option(media, o.c_str());
    libvlc_media_player_t* mp = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_video_set_callbacks(mp, lockPicture, nullptr, displayPicture, &p);
    if (proposed) {
        libvlc_video_set_format_callbacks(mp, setupFormat, nullptr);
    } else {
        p.pitch = p.width * bytesPerPixel(p.chroma);
        p.lines = p.height;
        sizeBuffer(p);
        libvlc_video_set_format(mp, p.chroma.c_str(), p.width, p.height, p.pitch);
    }
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(mp);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, onEvent, &p);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, onEvent, &p);
    libvlc_media_player_play(mp);
    if (rate != 1)
        libvlc_media_player_set_rate(mp, rate);

    bool timedOut = false;
    {
        std::unique_lock<std::mutex> guard(p.lock);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (seekMs >= 0) {
            p.seeking = true;
            timedOut = !p.changed.wait_until(guard, deadline, [&p] { return p.first || p.ended; });
            if (!timedOut && !p.ended) {
                guard.unlock();
                libvlc_media_player_set_time(mp, seekMs);
                guard.lock();
                p.seekDone = true;
            }
        }
        timedOut = timedOut || !p.changed.wait_until(guard, deadline, [&p] { return p.ended; });
    }
    libvlc_media_player_stop(mp);
    libvlc_media_player_release(mp);
    libvlc_release(vlc);
    if (p.out)
        std::fclose(p.out);
    if (p.log)
        std::fclose(p.log);

    double seconds = std::chrono::duration<double>(p.last - p.start).count();
    std::printf("chroma: %s\nframes: %ld\nrepeats: %ld\nbefore seek: %ld\n", p.chroma.c_str(), p.frames,
                p.repeats, p.beforeSeek);
    if (p.frames > 1 && seconds > 0)
        std::printf("frames/s: %.0f\n", double(p.frames - 1) / seconds);
    if (timedOut)
        std::fprintf(stderr, "vlc_frames: %s did not end within a minute\n", clip.c_str());
    return timedOut || p.failed ? 1 : 0;
}
