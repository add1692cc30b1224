#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "convert_clip.h"
#include "interruption.h"
#include "output_file.h"
#include "report.h"
#include "temporary_names.h"

namespace kv::tools {

namespace fs = std::filesystem;

namespace {
int refuse(const std::string& message, int status)
{
    std::fprintf(stderr, "kvdec: %s\n", printable(message).c_str());
    return status;
}

bool isAviName(const std::string& name)
{
    if (name.size() < 5)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".avi";
}

std::string withoutExtension(const std::string& name)
{
    // "1998/a.avi" gives "1998/a". A dot that belongs to a folder or starts the last name is no
    // extension: "v1.2/a" and "1998/.a" come back whole.
    size_t dot = name.rfind('.'), slash = name.rfind('/');
    return dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)
               ? name
               : name.substr(0, dot);
}

// The .avi files under `folder` (hidden names, kvdec's temporaries among
// them, and the output folder left out), named by their place under `root`.
// A folder that cannot be read is an entry of its own, failed with the
// reason, and the rest is still found.
void collectFolder(const fs::path& root, const fs::path& folder, const fs::path& outDir,
                   std::vector<BatchClip>& clips)
{
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code same;
        if (name[0] == '.')
            continue;
        // Folders are followed down, links to folders are not.
        if (it->symlink_status(same).type() == fs::file_type::directory) {
            if (!fs::equivalent(it->path(), outDir, same))
                folders.push_back(it->path());
            continue;
        }
        if (it->is_regular_file(same) && isAviName(name))
            clips.push_back(
                {it->path().string(), withoutExtension(fs::relative(it->path(), root).string()), ""});
    }
    if (ec) {
        clips.push_back({folder.string(), "", "cannot read the folder: " + ec.message()});
        return;
    }
    for (const fs::path& f : folders)
        collectFolder(root, f, outDir, clips);
}

// `auto`: the index and count a Slurm job array or a Kubernetes indexed Job gives each task.
bool resolveShard(const std::string& given, int& shard, int& shards, std::string& error)
{
    if (given.empty())
        return true;
    if (given != "auto")
        return std::sscanf(given.c_str(), "%d/%d", &shard, &shards) == 2;
    // An unset or empty variable gives the fallback, and one with characters after the number,
    // such as "12x", gives -1.
    auto env = [](const char* name, long fallback) {
        const char* v = std::getenv(name);
        char* end = nullptr;
        long n = v && *v ? std::strtol(v, &end, 10) : fallback;
        return v && *v && end && *end ? -1 : n;
    };
    long k = -1, n = 0;
    if (std::getenv("SLURM_ARRAY_TASK_ID")) {
        // Task ids need not start at 0 or be adjacent: ids 10, 14 and 18 have minimum 10 and step
        // 4, so task 18 is shard (18 - 10) / 4 = 2 of 3.
        long step = env("SLURM_ARRAY_TASK_STEP", 1);
        k = step > 0 ? (env("SLURM_ARRAY_TASK_ID", -1) - env("SLURM_ARRAY_TASK_MIN", 0)) / step : -1;
        n = env("SLURM_ARRAY_TASK_COUNT", 0);
    } else if (std::getenv("JOB_COMPLETION_INDEX")) {
        k = env("JOB_COMPLETION_INDEX", -1);
        n = env("JOB_COMPLETIONS", 0);
    } else {
        error = "--shard auto: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set";
        return false;
    }
    // Shards count from 0, so K stops at N - 1; the upper bound on N also lets both values fit an
    // int.
    if (n < 1 || k < 0 || k >= n || n > 1000000) {
        error = "--shard auto: no shard K of N from the environment (K " + std::to_string(k) + ", N " +
                std::to_string(n) + "; JOB_COMPLETION_INDEX wants JOB_COMPLETIONS beside it)";
        return false;
    }
    shard = int(k);
    shards = int(n);
    return true;
}

std::string folderPart(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

// Present beside a clip's outputs while they are not known to hold every
// frame: made before the clip is converted, removed when every frame
// decoded. A clip whose outputs are all there is skipped only without it,
// so a partial clip (or one a kill cut off after its renames) is converted
// again and reported as it is on every run.
std::string markerOf(const Options& options, const BatchClip& clip)
{
    std::string folder = folderPart(clip.name);
    return options.batch.outDir + "/" + (folder.empty() ? "" : folder + "/") + "." +
           baseNameOf(clip.name) + ".kvdec-partial";
}

struct ClipOutputs {
    std::vector<ReportOutput> outputs; // path: the final name
    std::string pngFolder;             // empty without png
};

ClipOutputs outputsOf(const Options& options, const BatchClip& clip)
{
    ClipOutputs o;
    const std::string base = options.batch.outDir + "/" + clip.name;
    for (const std::string& form : options.batch.forms) {
        std::string path = form == pngForm ? base + "-frames" : base + "." + form;
        ReportOutput out;
        out.form = form;
        out.path = path;
        o.outputs.push_back(out);
        if (form == pngForm)
            o.pngFolder = path;
    }
    return o;
}

// Names `path` as the output of `form` in `o` (png: the folder, set apart).
void setFormPath(Options& o, const std::string& form, const std::string& path)
{
    if (std::string* output = formOutput(o, form))
        *output = path;
}

OutputFormat formatForForms(const Options& options)
{
    Options all = options;
    for (const std::string& form : options.batch.forms)
        setFormPath(all, form, form);
    return decodeFormat(all);
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

// Sizes (and with --checksums the SHA-256) of the outputs as they stand.
void measureOutputs(std::vector<ReportOutput>& outputs, bool checksums)
{
    for (ReportOutput& o : outputs) {
        std::error_code ec;
        if (o.form != pngForm) {
            o.bytes = int64_t(fs::file_size(o.path, ec));
            if (checksums)
                o.sha256 = fileSha256(o.path);
            continue;
        }
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(o.path, ec))
            if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.')
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        o.fileCount = int64_t(names.size());
        for (const std::string& n : names) {
            o.bytes += int64_t(fs::file_size(o.path + "/" + n, ec));
            if (checksums)
                o.files.push_back({n, fileSha256(o.path + "/" + n)});
        }
    }
}

// What runBatch and its workers share. The three references must outlive the threads, which
// runBatch sees to by joining them before it returns. next hands out positions in order; done and
// reached are written under reporting.
struct Shared {
    Shared(const Options& o, const BatchPlan& p, const CodecLibrary& l) : options(o), plan(p), library(l)
    {
    }
    const Options& options;
    const BatchPlan& plan;
    const CodecLibrary& library;
    int clipJobs = 1;
    std::vector<size_t> order; // the clips by size, largest first
    std::atomic<size_t> next{0};
    std::mutex negotiation; // opening instances and negotiating take turns
    std::mutex reporting;
    std::vector<ReportClip> done; // by the plan's order
    // Set by different threads, and vector<bool> packs several flags into a byte, so the writes
    // need the lock even for different clips.
    std::vector<bool> reached;
};

// The folders of `name` under --out-dir, outermost first ("a", "a/b").
std::vector<std::string> foldersOf(const std::string& name)
{
    std::vector<std::string> folders;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        folders.push_back(name.substr(0, slash));
    return folders;
}

// Converts one clip into its outputs; the PNG frames go to a temporary
// folder renamed into place when whole, like every file.
void convertOne(Shared& s, size_t i, ReportClip& r)
{
    const Options& options = s.options;
    const BatchClip& clip = s.plan.clips[i];
    r.source = clip.source;
    if (!clip.unreadable.empty()) {
        r.status = "failed";
        r.result.sourceBytes = 0;
        r.result.error = clip.source + ": " + clip.unreadable;
        return;
    }
    ClipOutputs planned = outputsOf(options, clip);
    r.outputs = planned.outputs;
    if (options.batch.checksums)
        r.sourceSha256 = fileSha256(clip.source);
    const std::string marker = markerOf(options, clip);
    bool all = std::all_of(planned.outputs.begin(), planned.outputs.end(),
                           [](auto& o) { return exists(o.path); });
    // A marker left by an earlier run: its outputs may lack frames, so every
    // one is made again; else only the missing ones are.
    const bool resumable = !options.overwrite && !exists(marker);
    if (all && resumable) {
        r.status = "skipped";
        std::error_code ec;
        r.result.sourceBytes = int64_t(fs::file_size(clip.source, ec));
        measureOutputs(r.outputs, options.batch.checksums);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    Options o = options;
    o.input = clip.source;
    o.jobs = s.clipJobs;
    o.quiet = true;
    // Only missing outputs are named below (all of them with -y); a
    // temporary a killed run left beside one is swept as the file is opened.
    o.overwrite = true;
    std::string folder = folderOf(planned.outputs[0].path);
    std::error_code ec;
    // The folders this clip makes, so that a failure takes away only those.
    std::vector<std::string> made;
    for (const std::string& f : foldersOf(clip.name)) {
        std::string path = options.batch.outDir + "/" + f;
        if (::mkdir(path.c_str(), 0777) == 0)
            made.push_back(f);
        else if (errno != EEXIST) {
            ec.assign(errno, std::generic_category());
            break;
        }
    }
    if (!ec) {
        FILE* note = std::fopen(marker.c_str(), "w");
        if (!note || std::fputs("kvdec: not every frame of this clip is known to be decoded into "
                                "its outputs; the next run converts it again\n",
                                note) < 0)
            ec.assign(errno ? errno : EIO, std::generic_category());
        if (note && std::fclose(note) != 0 && !ec)
            ec.assign(errno, std::generic_category());
    }
    std::string pngTemporary;
    // The codec's output is the one all the clip's forms take, so that a
    // resumed clip's missing outputs match the ones it kept.
    o.format = formatForForms(options);
    o.formatGiven = true;
    bool makePng = false;
    for (const ReportOutput& out : planned.outputs) {
        // Resumed: an output already whole stays; only the missing ones are made.
        if (resumable && exists(out.path))
            continue;
        setFormPath(o, out.form, out.path);
        makePng = makePng || out.form == pngForm;
    }
    if (makePng && !ec) {
        std::string base = baseNameOf(planned.pngFolder);
        removeStaleTemporaries(folder, [&](const std::string& name) { return name == base; });
        pngTemporary = temporaryNameFor(planned.pngFolder);
        fs::remove_all(pngTemporary, ec);
        fs::create_directory(pngTemporary, ec);
        o.outputDirectory = pngTemporary;
    }
    ClipSetting setting;
    setting.sharedProcess = true;
    setting.silent = true;
    setting.keepInterrupted = false;
    setting.keepFailed = false;
    setting.negotiation = &s.negotiation;
    r.ran = true;
    int status = ec ? 1 : convertClip(o, s.library, setting, r.result);
    if (ec)
        r.result.error = folder + ": " + ec.message();
    if (r.result.sourceBytes < 0)
        r.result.sourceBytes = int64_t(fs::file_size(clip.source, ec));
    r.result.status = status;
    if (!pngTemporary.empty()) {
        bool keep = status == 0 || status == 3;
        if (keep) {
            fs::remove_all(planned.pngFolder, ec);
            fs::rename(pngTemporary, planned.pngFolder, ec);
            if (ec) {
                r.result.error = planned.pngFolder + ": " + ec.message();
                status = r.result.status = 1;
            }
        }
        fs::remove_all(pngTemporary, ec);
    }
    r.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = status == 0     ? "converted"
               : status == 3   ? "partial"
               : status == 130 ? "interrupted"
                               : "failed";
    // The marker stays while outputs are there that may lack frames: a
    // partial clip's, or those of an earlier run a failed -y run left.
    if (status == 0 || std::none_of(planned.outputs.begin(), planned.outputs.end(),
                                    [](auto& out) { return exists(out.path); }))
        std::remove(marker.c_str());
    if (status == 0 || status == 3) {
        measureOutputs(r.outputs, options.batch.checksums);
        return;
    }
    r.outputs.clear();
    // The folders made for a clip that left nothing go again, but none that
    // another clip of the run (of any shard) writes into: it may have made
    // the folder's contents its own just now, or be about to.
    for (auto f = made.rbegin(); f != made.rend(); ++f) {
        auto users = s.plan.folderUsers.find(*f);
        if ((users != s.plan.folderUsers.end() && users->second > 1) ||
            ::rmdir((options.batch.outDir + "/" + *f).c_str()) != 0)
            break;
    }
}

void say(const Shared& s, size_t i, const ReportClip& r)
{
    const ClipResult& c = r.result;
    bool bad = r.status == "failed";
    if (s.options.quiet && !bad)
        return;
    std::string line = "[" + std::to_string(i + 1) + "/" + std::to_string(s.plan.clips.size()) + "] " +
                       r.source + ": " + r.status;
    if (r.ran && (c.decoded || c.held || c.failed))
        line += ", " + std::to_string(c.decoded) + " decoded, " + std::to_string(c.held) + " held, " +
                std::to_string(c.failed) + " failed";
    for (const Refusal& f : c.refusals)
        line += "; " + std::to_string(f.count) + " not decoded: " + f.reason;
    if (!c.error.empty())
        line += ": " +
                (c.error.rfind(r.source + ": ", 0) == 0 ? c.error.substr(r.source.size() + 2) : c.error);
    std::fprintf(stderr, "kvdec: %s\n", printable(line).c_str());
}

void work(Shared& s)
{
    for (;;) {
        if (interruptRequested())
            return;
        // Each call gets a different position, so no clip is taken twice; a worker that gets one
        // past the end returns.
        size_t n = s.next.fetch_add(1);
        if (n >= s.order.size())
            return;
        size_t i = s.order[n];
        ReportClip r;
        convertOne(s, i, r);
        std::lock_guard lock(s.reporting);
        say(s, i, r);
        s.done[i] = std::move(r);
        s.reached[i] = true;
    }
}

bool writeReport(const std::string& path, const std::string& text, std::string& error)
{
    OutputTarget target;
    PendingFile file;
    if (!resolveTarget(target, path, true, error))
        return false;
    if (!openPending(file, target) ||
        std::fwrite(text.data(), 1, text.size(), file.stream) != text.size() || !commitPending(file)) {
        abandonPending(file);
        error = path + ": cannot write the report";
        return false;
    }
    return true;
}
using Node = std::pair<dev_t, ino_t>;

// Every output planned for every clip (of every shard) checked against every
// input, as files (through links, hard links too) and, for a PNG folder
// (replaced whole), as a folder holding one: false with the reason.
bool outputsAreNoInputs(const Options& options, const std::vector<BatchClip>& clips, std::string& error)
{
    std::map<Node, std::string> inputs, holding; // an input file; a folder above one
    for (const BatchClip& c : clips) {
        struct stat st;
        if (!c.unreadable.empty() || stat(c.source.c_str(), &st) != 0)
            continue;
        inputs.emplace(Node{st.st_dev, st.st_ino}, c.source);
        std::error_code ec;
        for (fs::path f = fs::canonical(fs::path(c.source).parent_path().empty()
                                            ? fs::path(".")
                                            : fs::path(c.source).parent_path(),
                                        ec);
             !ec && !f.empty(); f = f.parent_path()) {
            if (stat(f.c_str(), &st) != 0 ||
                !holding.emplace(Node{st.st_dev, st.st_ino}, c.source).second)
                break; // known already, and so is every folder above it
            if (f == f.root_path())
                break;
        }
    }
    for (const BatchClip& c : clips) {
        if (!c.unreadable.empty())
            continue;
        for (const ReportOutput& out : outputsOf(options, c).outputs) {
            struct stat st;
            if (stat(out.path.c_str(), &st) != 0)
                continue;
            Node node{st.st_dev, st.st_ino};
            auto file = inputs.find(node);
            if (file != inputs.end()) {
                error = out.path + ", the " + out.form + " output of " + c.source + ", is the input " +
                        file->second +
                        " (the same file); kvdec never writes over an input: give another --out-dir";
                return false;
            }
            auto folder = out.form == pngForm && S_ISDIR(st.st_mode) ? holding.find(node)
                                                                     : holding.end();
            if (folder != holding.end()) {
                error = out.path + ", the png output of " + c.source +
                        ", is a folder holding the input " + folder->second +
                        "; kvdec never writes over an input: give another --out-dir";
                return false;
            }
        }
    }
    return true;
}
} // namespace

int planBatch(const Options& options, BatchPlan& plan)
{
    const BatchOptions& b = options.batch;
    std::string error;
    if (!resolveShard(b.shard, plan.shard, plan.shards, error))
        return refuse(error, 2);
    std::vector<BatchClip> clips;
    for (const std::string& input : b.inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) != 0)
            return refuse(input + ": no such file or folder", 1);
        if (S_ISDIR(st.st_mode))
            collectFolder(input, input, b.outDir, clips);
        else
            clips.push_back({input, withoutExtension(baseNameOf(input)), ""});
    }
    std::sort(clips.begin(), clips.end(), [](auto& x, auto& y) { return x.source < y.source; });
    clips.erase(
        std::unique(clips.begin(), clips.end(), [](auto& x, auto& y) { return x.source == y.source; }),
        clips.end());
    std::set<std::string> names;
    for (const BatchClip& c : clips)
        if (c.unreadable.empty() && !names.insert(c.name).second)
            return refuse("two clips would be written as " + b.outDir + "/" + c.name + " (one is " +
                              c.source + "): convert them in separate runs",
                          1);
    if (clips.empty())
        return refuse("no clips (.avi files) under the inputs", 1);
    if (!outputsAreNoInputs(options, clips, error))
        return refuse(error, 1);
    for (const BatchClip& c : clips)
        if (c.unreadable.empty())
            for (const std::string& f : foldersOf(c.name))
                ++plan.folderUsers[f];
    std::error_code ec;
    fs::create_directories(b.outDir, ec);
    if (ec || !fs::is_directory(b.outDir))
        return refuse(b.outDir + ": cannot make the output folder" + (ec ? ": " + ec.message() : ""), 1);
    plan.found = clips.size();
    for (size_t i = 0; i < clips.size(); ++i)
        if (int(i % size_t(plan.shards)) == plan.shard)
            plan.clips.push_back(clips[i]);
    return 0;
}

int runBatch(const Options& options, const BatchPlan& plan, const CodecLibrary& library)
{
    const auto start = std::chrono::steady_clock::now();
    Shared s(options, plan, library);
    // hardware_concurrency may return 0 when the number is unknown, and the clamp makes that 1.
    const int jobs = options.jobs > 0 ? options.jobs
                                      : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // With 8 jobs and 3 clips there are 3 workers of 8 / 3 = 2 instances each; with 20 clips, 8
    // workers of 1. An empty shard still gets one worker, which returns at once.
    const size_t clipThreads = std::max<size_t>(1, std::min<size_t>(size_t(jobs), plan.clips.size()));
    // Every clip decodes on its own instances: the --jobs ones are shared out.
    s.clipJobs = std::max(1, jobs / int(clipThreads));
    // The longest clips first, so that the last ones to finish are short.
    std::vector<std::pair<uintmax_t, size_t>> sizes;
    for (size_t i = 0; i < plan.clips.size(); ++i) {
        std::error_code ec;
        uintmax_t bytes = fs::file_size(plan.clips[i].source, ec);
        sizes.push_back({ec ? 0 : bytes, i});
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [bytes, i] : sizes)
        s.order.push_back(i);
    s.done.resize(plan.clips.size());
    s.reached.assign(plan.clips.size(), false);
    {
        SignalsToMainThread signalsToMain;
        std::vector<std::thread> threads;
        for (size_t t = 1; t < clipThreads; ++t)
            threads.emplace_back(work, std::ref(s));
        std::thread last(work, std::ref(s));
        threads.push_back(std::move(last));
        for (std::thread& t : threads)
            t.join();
    }
    std::vector<ReportClip> reached;
    for (size_t i = 0; i < s.done.size(); ++i)
        if (s.reached[i])
            reached.push_back(std::move(s.done[i]));
    int ok = 0, failedClips = 0, partial = 0, interrupted = 0;
    for (const ReportClip& r : reached) {
        ok += r.status == "converted" || r.status == "skipped";
        partial += r.status == "partial";
        failedClips += r.status == "failed";
        interrupted += r.status == "interrupted";
    }
    // An interruption wins over the counts. Otherwise 5 done give 0, 2 failed and nothing else
    // give 1, and 4 done with 1 failed, or a lone partial clip, give 3. An empty shard gives 0.
    int status = interrupted || interruptRequested() ? 130
                 : failedClips + partial == 0        ? 0
                 : ok + partial == 0                 ? 1
                                                     : 3;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!options.quiet)
        std::fprintf(stderr,
                     "kvdec: shard %d/%d: %zu of %zu clips: %d done or skipped, %d partial, %d "
                     "failed%s; %.2f s\n",
                     plan.shard, plan.shards, plan.clips.size(), plan.found, ok, partial, failedClips,
                     status == 130 ? ", interrupted" : "", elapsed);
    if (!options.batch.reportPath.empty()) {
        std::string text, error;
        for (const ReportClip& r : reached)
            text += reportLine(r, options.batch.checksums);
        text += summaryLine(reached, plan.shard, plan.shards, plan.found, elapsed, status);
        // A report that cannot be written replaces the status, even that of a successful run.
        if (!writeReport(options.batch.reportPath, text, error))
            return refuse(error, 1);
    }
    return status;
}

} // namespace kv::tools
