// Frames decoded on several codec instances at once, one lane each
// (ordered_lanes.h), and handed back in the order they were given. Frame k
// goes to instance k mod N, so every frame is decoded exactly as one instance
// alone would decode it. With one instance a frame is decoded at once, on the
// calling thread.
//
// A frame that decodes in part (a restart interval given up, a component
// without a scan) keeps in those areas what its instance decoded before; on
// one instance that is the frames before it in the clip, as a player
// decoding in order shows them. With several instances such a frame is
// decoded again on one more instance, after the latest frame that wrote all
// it shows and every frame since: the same bytes for every --jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/codec.h"
#include "ordered_lanes.h"

namespace kv::tools {

// One frame in an instance's hands (`data`: its bytes), and what became of it.
struct DecodeSlot : LaneJob {
    std::vector<uint8_t> bits;    // the decoded bitmap, shaped like the codec's destination
    std::vector<uint8_t> rgbBits; // the frame in 24-bit RGB, when the pool decodes it twice
    bool decoded = false;
    std::string error;   // why not, in words
    std::string partial; // decoded, but areas kept from the frames before: what, in words
    // Awaited, the frame final (decoded again in order if need be).
    bool settled = false;
};

// A lane's state: its instance.
struct DecodeLane {
    Codec codec;
    Codec rgbCodec; // opened when the pool decodes every frame twice
    bool checkCount = false;
};

// Several instances: one more that decodes frames in the clip's order from
// the latest whole one, for the frames that depend on the ones before.
struct InOrderDecoder {
    Codec codec;
    Codec rgbCodec; // opened when the pool decodes every frame twice
    bool open = false;
    std::vector<uint8_t> lastWhole; // the latest frame that wrote all it shows
    bool haveWhole = false;
    // The instance has decoded every frame since lastWhole (a fresh one: the
    // clip so far, when no frame was whole yet).
    bool current = true;
};

struct DecodePool {
    std::vector<DecodeLane> codecs; // one per lane
    OrderedLanes<DecodeSlot> lanes;
    InOrderDecoder inOrder;
};

// Opens `jobs` instances and begins decompression of `source` into `format`
// on each; false with the reason in `error`. `loneInProcess`: no other
// pool decodes in this process, so a lone instance may check its frames
// against the codec's process-wide count. `alsoRgb`: each lane decodes
// every frame a second time into 24-bit RGB, on a second instance that is
// given the same frames in the same order: the codec's own RGB, for
// outputs that take RGB beside YUY2 ones.
bool startPool(DecodePool& pool, const CodecLibrary& library, const BITMAPINFOHEADER& source,
               OutputFormat format, int jobs, bool loneInProcess, std::string& error,
               bool alsoRgb = false);
// Frames go in through the lanes: nextJob(pool.lanes) is the slot the next
// one goes to (if `given`, take it back first), submitJob(pool.lanes, ...)
// gives it. A slot is taken back with awaitFrame, not awaitJob: it waits
// until the frame is decoded (or not), then settles it on the in-order
// instance. The result stays in the slot (`decoded`, `error`, `partial`,
// `bits`) until releaseJob. Slots are awaited in the order their frames
// were given.
void awaitFrame(DecodePool& pool, DecodeSlot& slot);
// The bitmap every instance decodes into.
const BITMAPINFOHEADER& poolDestination(const DecodePool& pool);
// The 24-bit RGB bitmap of `alsoRgb` (else poolDestination).
const BITMAPINFOHEADER& poolRgbDestination(const DecodePool& pool);
// Waits for every frame in hand, then ends and closes every instance.
void stopPool(DecodePool& pool);

} // namespace kv::tools
