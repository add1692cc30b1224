// Plays clips with libvlc and takes their pictures through libvlc's video
// callbacks, for the VLC module's tests:
//   vlc_frames [--chroma RV24|RV32|YUY2 [--size WxH] | --proposed] [--rate R]
//              [--play | --seek MS] [--log FILE] [--drained-by MODULE] [--option OPT]...
//              CLIP [--size WxH] [--frames N] [--out FILE] [--option OPT]...
//              [CLIP [--size WxH] [--frames N] [--out FILE] [--option OPT]...]...
// --chroma: a fixed picture format (as a program that draws the pictures
// itself sets one); --proposed: the format VLC proposes (the decoder's
// output), kept as it is. Each clip plays in a player of its own, all at
// once in one libvlc instance, stepped a picture at a time, and every
// picture goes to the clip's --out (--frames: the pictures the clip has); a
// picture that is byte for byte the one before is VLC showing it again (it
// redraws a picture it holds for longer than 80 ms) and is not counted.
// An --option (a media option such as :kv5820-chroma=YUY2) or a --size after
// a clip is that clip's, one before the first clip every clip's.
// --seek: once the first picture is shown, seek to MS milliseconds; the
// picture shown before the seek is left out of --out (and counted in
// --frames). Prints for each clip
// the chroma, the pictures counted and how fast they came; exit 0 when every
// clip played to its end (with --frames, all N pictures came). --play: the
// clips play at their rate (times --rate) instead, for the throughput bench;
// VLC may drop a picture then. --drained-by MODULE (one clip, no --frames):
// the pictures are as many as MODULE's debug line "end of the stream: F
// frames, N pictures" says, and none when MODULE logs an error (it refused
// the stream), so that a clip whose frames fail here and there is stepped
// to its end without a wait.
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Player {
    std::mutex lock;
    std::condition_variable changed;
    std::string clip, outPath;
    std::vector<std::string> options; // its own media options
    std::string chroma;
    unsigned width = 0, height = 0, pitch = 0, lines = 0;
    std::vector<uint8_t> picture, previous; // the one being drawn, the last one counted
    bool seeking = false, seekDone = false;
    long frames = 0, repeats = 0, beforeSeek = 0, expected = -1;
    bool ended = false, failed = false, paused = false; // ended: end reached or error
    bool drained = false;                               // --drained-by: the count comes from the module
    bool refused = false;                               // the --drained-by module refused the stream
    FILE* out = nullptr;
    std::chrono::steady_clock::time_point start, last;
    libvlc_media_player_t* mp = nullptr;
};

struct Log {
    std::mutex lock;
    FILE* file = nullptr;
    std::string drainedBy; // --drained-by
    Player* player = nullptr;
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
    p->changed.notify_all();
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
    p->picture.assign(size_t(p->pitch) * p->lines, 0);
    return 1;
}

void onEvent(const libvlc_event_t* event, void* opaque)
{
    auto* p = static_cast<Player*>(opaque);
    std::lock_guard<std::mutex> guard(p->lock);
    if (event->type == libvlc_MediaPlayerEncounteredError)
        p->failed = true;
    if (event->type == libvlc_MediaPlayerPaused)
        p->paused = true;
    else
        p->ended = true;
    p->changed.notify_all();
}

void onLog(void* opaque, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    auto* log = static_cast<Log*>(opaque);
    const char *module = nullptr, *file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    static const char* const names[] = {"debug", "", "info", "warning", "error"};
    {
        std::lock_guard<std::mutex> guard(log->lock);
        std::fprintf(log->file, "%s %s: %s\n", module ? module : "?",
                     level >= 0 && level <= 4 ? names[level] : "?", text);
    }
    if (!log->player || !module || log->drainedBy != module)
        return;
    Player& p = *log->player;
    long long frames = 0, pictures = 0;
    if (level == LIBVLC_DEBUG &&
        std::sscanf(text, "end of the stream: %lld frames, %lld pictures", &frames, &pictures) == 2) {
        std::lock_guard<std::mutex> guard(p.lock);
        p.expected = long(pictures);
        p.changed.notify_all();
    } else if (level == LIBVLC_ERROR) {
        std::lock_guard<std::mutex> guard(p.lock);
        p.refused = true;
        p.changed.notify_all();
    }
}

int usage()
{
    std::fprintf(
        stderr,
        "usage: vlc_frames [--chroma C [--size WxH] | --proposed] [--rate R] [--play | --seek MS] "
        "[--log FILE] [--drained-by MODULE] [--option OPT]... CLIP [--size WxH] [--frames N] [--out "
        "FILE] [--option OPT]... "
        "[CLIP ...]...\n");
    return 2;
}

void startPlayer(libvlc_instance_t* vlc, Player& p, const std::vector<std::string>& options,
                 bool proposed, float rate, bool play)
{
    libvlc_media_t* media = libvlc_media_new_path(vlc, p.clip.c_str());
    // Paused from the start and stepped a picture at a time, each step only
    // once the picture before was shown: VLC's video output, taking its
    // first picture while a later one is queued, drops the first when the
    // later one's date has passed (as it does under load), and at the end it
    // drops what it holds; holding one picture at a time it drops none.
    // Playing, the clip pauses at its end and its last picture is stepped to
    // (VLC drops what it holds when a clip ends).
    libvlc_media_add_option(media, play ? ":play-and-pause" : ":start-paused");
    for (const std::string& o : options)
        libvlc_media_add_option(media, o.c_str());
    for (const std::string& o : p.options)
        libvlc_media_add_option(media, o.c_str());
    p.mp = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_video_set_callbacks(p.mp, lockPicture, nullptr, displayPicture, &p);
    if (proposed) {
        libvlc_video_set_format_callbacks(p.mp, setupFormat, nullptr);
    } else {
        p.pitch = p.width * bytesPerPixel(p.chroma);
        p.lines = p.height;
        p.picture.assign(size_t(p.pitch) * p.lines, 0);
        libvlc_video_set_format(p.mp, p.chroma.c_str(), p.width, p.height, p.pitch);
    }
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(p.mp);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, onEvent, &p);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, onEvent, &p);
    libvlc_event_attach(events, libvlc_MediaPlayerPaused, onEvent, &p);
    // The rate from the start: a change while playing makes VLC flush the
    // pictures it holds.
    if (rate != 1)
        libvlc_media_player_set_rate(p.mp, rate);
    libvlc_media_player_play(p.mp);
}

// One step; false when no new picture came within WAIT.
bool step(Player& p, std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::duration wait)
{
    long shown = p.frames;
    guard.unlock();
    libvlc_media_player_next_frame(p.mp);
    guard.lock();
    return p.changed.wait_for(guard, wait,
                              [&p, shown] {
                                  return p.frames > shown || p.failed || p.refused ||
                                         (p.drained && p.expected >= 0 && p.frames >= p.expected);
                              }) &&
           p.frames > shown && !p.failed;
}

// Steps through the clip a picture at a time, each step once the picture
// before was shown (seeking once after the first picture). With the number
// of pictures known, done after that many and a step more that brings none;
// else done when a step brings none within a second. False when a picture
// is missing.
bool stepThrough(Player& p, long seekMs)
{
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> guard(p.lock);
    // The pause :start-paused makes first.
    if (!p.changed.wait_for(guard, 20s, [&p] { return p.paused || p.failed; }) || p.failed)
        return false;
    p.seeking = seekMs >= 0;
    if (p.drained) {
        // Every picture the decoder gave, each step waiting for one or for
        // the decoder's word that no more come; a frame that did not decode
        // takes a step of its own (retried after two quiet seconds).
        auto more = [&p] { return !p.refused && (p.expected < 0 || p.frames < p.expected); };
        while (more()) {
            int tries = 0;
            while (!step(p, guard, 2s) && more())
                if (p.failed || ++tries == 10)
                    return false;
        }
        return !p.failed;
    }
    if (!step(p, guard, 20s))
        return false;
    if (seekMs >= 0) {
        // Paused, VLC shows the picture it lands on by itself (maybe before
        // set_time returns): the next step only once it is there (a step
        // taking two pictures at once at the output's start drops the first).
        p.seekDone = true;
        long shown = p.frames;
        guard.unlock();
        libvlc_media_player_set_time(p.mp, seekMs);
        guard.lock();
        if (!p.changed.wait_for(guard, 20s, [&p, shown] { return p.frames > shown || p.failed; }) ||
            p.failed)
            return false;
    }
    // A frame that does not decode takes a step's worth of data with no
    // picture: after two quiet seconds, one more step (nothing is on its
    // way then, so the output holds no picture it could drop).
    while (p.expected < 0 || p.frames < p.expected) {
        int tries = 0;
        while (!step(p, guard, p.expected < 0 ? 1s : 2s))
            if (p.failed || p.expected < 0 || ++tries == 10)
                return p.expected < 0 && !p.failed;
    }
    step(p, guard, 500ms);
    return true;
}
// Waits for the end of a playing clip and steps to its last picture; done
// once every picture expected has come (a minute at most) and then none for
// half a second; false when the clip does not end within a minute.
bool awaitEnd(Player& p)
{
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> guard(p.lock);
    if (!p.changed.wait_for(guard, 60s, [&p] { return p.ended || p.paused; }))
        return false;
    if (p.paused) {
        guard.unlock();
        libvlc_media_player_next_frame(p.mp);
        guard.lock();
    }
    // Every picture expected however late: the quiet half second then only
    // lets extra ones show.
    if (p.expected >= 0)
        p.changed.wait_for(guard, 60s, [&p] { return p.frames >= p.expected || p.failed; });
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        auto quiet = std::max(since, p.last) + 500ms;
        if (std::chrono::steady_clock::now() >= quiet)
            return !p.failed;
        p.changed.wait_until(guard, quiet);
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<Player>> players;
    std::string chroma, logPath, drainedBy;
    unsigned width = 0, height = 0;
    std::vector<std::string> options;
    float rate = 1;
    long seekMs = -1;
    bool proposed = false, play = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--chroma" && more)
            chroma = argv[++i];
        else if (a == "--size" && more && players.empty() &&
                 std::sscanf(argv[i + 1], "%ux%u", &width, &height) == 2)
            ++i;
        else if (a == "--size" && more &&
                 std::sscanf(argv[i + 1], "%ux%u", &players.back()->width, &players.back()->height) == 2)
            ++i;
        else if (a == "--play")
            play = true;
        else if (a == "--proposed")
            proposed = true;
        else if (a == "--rate" && more)
            rate = std::strtof(argv[++i], nullptr);
        else if (a == "--seek" && more)
            seekMs = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--frames" && more && !players.empty())
            players.back()->expected = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--out" && more && !players.empty())
            players.back()->outPath = argv[++i];
        else if (a == "--log" && more)
            logPath = argv[++i];
        else if (a == "--drained-by" && more)
            drainedBy = argv[++i];
        else if (a == "--option" && more)
            (players.empty() ? options : players.back()->options).push_back(argv[++i]);
        else if (a[0] != '-') {
            players.push_back(std::make_unique<Player>());
            players.back()->clip = a;
        } else
            return usage();
    }
    if (players.empty() || (!proposed && chroma.size() != 4) || (play && seekMs >= 0))
        return usage();
    if (!drainedBy.empty() && (players.size() != 1 || players[0]->expected >= 0 || play || seekMs >= 0))
        return usage();
    Log log;
    if (!drainedBy.empty()) {
        log.drainedBy = drainedBy;
        log.player = players[0].get();
        players[0]->drained = true;
    }
    if (!(log.file = std::fopen(logPath.empty() ? "/dev/null" : logPath.c_str(), "w"))) {
        std::perror(logPath.c_str());
        return 1;
    }
    for (auto& p : players) {
        p->chroma = chroma;
        if (p->width == 0 || p->height == 0) {
            p->width = width;
            p->height = height;
        }
        if (!proposed && (p->width == 0 || p->height == 0))
            return usage();
        if (!p->outPath.empty() && !(p->out = std::fopen(p->outPath.c_str(), "wb"))) {
            std::perror(p->outPath.c_str());
            return 1;
        }
    }

    // Every picture shown, however late; sound to a dummy output. A short
    // file cache: a clip that ends before VLC's start-up buffering is done
    // never starts the clock of a paused player, and steps bring nothing.
    const char* vlcArgs[] = {"--verbose=2",      "--aout=adummy",      "--no-drop-late-frames",
                             "--no-skip-frames", "--file-caching=100", "--no-video-title-show",
                             "--no-stats"};
    libvlc_instance_t* vlc = libvlc_new(sizeof vlcArgs / sizeof *vlcArgs, vlcArgs);
    if (!vlc) {
        std::fprintf(stderr, "vlc_frames: libvlc does not start\n");
        return 1;
    }
    libvlc_log_set(vlc, onLog, &log);
    for (auto& p : players)
        startPlayer(vlc, *p, options, proposed, rate, play);
    std::vector<std::thread> steppers;
    std::vector<char> done(players.size(), 0);
    for (size_t i = 0; i < players.size(); ++i)
        steppers.emplace_back(
            [&, i] { done[i] = play ? awaitEnd(*players[i]) : stepThrough(*players[i], seekMs); });
    for (std::thread& t : steppers)
        t.join();
    bool allEnded = std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
    for (auto& p : players) {
        libvlc_media_player_stop(p->mp);
        libvlc_media_player_release(p->mp);
    }
    libvlc_log_unset(vlc);
    libvlc_release(vlc);
    std::fclose(log.file);

    bool failed = !allEnded;
    for (size_t i = 0; i < players.size(); ++i) {
        Player& p = *players[i];
        if (p.out)
            std::fclose(p.out);
        std::string tag = players.size() > 1 ? std::to_string(i + 1) + " " : "";
        const char* prefix = tag.c_str();
        std::printf("%schroma: %s\n%sframes: %ld\n%srepeats: %ld\n%sbefore seek: %ld\n", prefix,
                    p.chroma.c_str(), prefix, p.frames, prefix, p.repeats, prefix, p.beforeSeek);
        double seconds = std::chrono::duration<double>(p.last - p.start).count();
        if (p.frames > 1 && seconds > 0)
            std::printf("%sframes/s: %.0f\n", prefix, double(p.frames - 1) / seconds);
        if (!done[i])
            std::fprintf(stderr, "vlc_frames: %s: %s\n", p.clip.c_str(),
                         p.failed ? "VLC failed" : "a step brought no picture");
        failed = failed || p.failed;
    }
    return failed ? 1 : 0;
}
