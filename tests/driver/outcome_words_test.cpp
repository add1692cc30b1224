// The words for a frame's outcome (outcome_words.h) in the caller's buffer:
// every outcome's words fit the room the header promises, whatever the
// frame's facts say, and a smaller buffer gets them cut, NUL-terminated,
// with nothing written past its end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "driver/frame_outcome.h"
#include "driver/outcome_words.h"

using namespace kv::driver;
using kv::jpeg::FrameFacts;

namespace {

// Facts at their widest: the most digits every number can have.
FrameFacts widestFacts()
{
    FrameFacts f{};
    f.marker = 0xC5;
    f.precision = INT_MIN;
    f.width = INT_MIN;
    f.height = INT_MIN;
    f.componentCount = INT_MIN;
    for (int i = 0; i < 4; ++i)
        f.hSampling[i] = f.vSampling[i] = 1;
    f.hSampling[0] = INT_MIN;
    f.ownTables = 1;
    return f;
}

std::string words(int32_t outcome, const FrameFacts& facts, size_t capacity)
{
    std::string buffer(capacity + 8, '#');
    const size_t length = writeOutcomeWords(outcome, facts, INT_MIN, INT_MIN, buffer.data(), capacity);
    EXPECT_EQ(buffer.substr(capacity), std::string(8, '#')) << "written past the buffer";
    if (capacity == 0) {
        EXPECT_EQ(length, 0u);
        return {};
    }
    EXPECT_EQ(length, std::strlen(buffer.c_str())) << "not NUL-terminated after its words";
    return buffer.substr(0, length);
}

TEST(OutcomeWordsTest, EveryOutcomeFitsWhateverTheFacts)
{
    for (int32_t outcome = -1; outcome <= 20; ++outcome) {
        const std::string said = words(outcome, widestFacts(), outcomeWordsCapacity);
        EXPECT_LT(said.size() + 1, outcomeWordsCapacity) << outcome << ": " << said;
        EXPECT_FALSE(said.empty()) << outcome;
        EXPECT_EQ(said.find('{'), std::string::npos) << outcome << ": " << said;
    }
    // One of the widest, in full.
    EXPECT_EQ(words(outcomeNumber(FramePathOutcome::otherSize), widestFacts(), outcomeWordsCapacity),
              "sized -2147483648x-2147483648, not the stream's -2147483648x2147483648");
}

TEST(OutcomeWordsTest, ASmallerBufferGetsThemCut)
{
    const int32_t notJpeg = int32_t(kv::jpeg::DecodeOutcome::notJpeg);
    const std::string whole = words(notJpeg, FrameFacts{}, outcomeWordsCapacity);
    struct Case {
        size_t capacity;
        std::string want;
    } cases[] = {{0, ""},
                 {1, ""},
                 {2, whole.substr(0, 1)},
                 {11, whole.substr(0, 10)},
                 {whole.size(), whole.substr(0, whole.size() - 1)},
                 {whole.size() + 1, whole}};
    for (const Case& c : cases)
        EXPECT_EQ(words(notJpeg, FrameFacts{}, c.capacity), c.want) << c.capacity;
    // A cut inside a fact's words.
    FrameFacts progressive{};
    progressive.marker = 0xC2;
    EXPECT_EQ(words(int32_t(kv::jpeg::DecodeOutcome::notBaseline), progressive, 14), "a progressive");
}

} // namespace
