// Many clips in one run (--out-dir): the clips found under the inputs, this
// run's share of them (--shard), each converted by the single-clip path on
// the --jobs instances, skipped when its outputs are all there already.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/library.h"
#include "options.h"

namespace kv::tools {

struct BatchClip {
    std::string source;
    std::string name;       // its place under --out-dir, without an extension
    std::string unreadable; // a folder that could not be read (source): why
};

struct BatchPlan {
    std::vector<BatchClip> clips; // this shard's, in the sorted order
    size_t found = 0;             // clips under the inputs, every shard's
    int shard = 0, shards = 1;
    // Each folder under --out-dir (by its place there) and how many clips of
    // every shard write into it or below it.
    std::map<std::string, int> folderUsers;
};

// Finds the clips and takes this shard's; 0, or the exit status to end with
// (the reason said on stderr).
int planBatch(const Options& options, BatchPlan& plan);

// Converts the plan's clips; returns the exit status.
int runBatch(const Options& options, const BatchPlan& plan, const CodecLibrary& library);

} // namespace kv::tools
