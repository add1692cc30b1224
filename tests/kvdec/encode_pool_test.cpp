// The encode pool as its callers drive it: each frame goes to the job
// nextJob() names (job k on lane k mod N), a job still in hand is taken back
// first, and the frames come back in the order given, each with its own
// lane's work on its own bytes.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "encode_pool.h"

namespace kv::tools {
namespace {

TEST(EncodePool, EveryFrameGoesToTheJobNamedForItAndComesBackInOrder)
{
    for (int lanes = 1; lanes <= 5; ++lanes) {
        SCOPED_TRACE(testing::Message() << lanes << " lanes");
        EncodePool pool;
        // The lane's number, then the frame's bytes: what a lane made of a frame.
        startEncodePool(pool, lanes, [](int lane, EncodeJob& job) {
            job.output.assign(1, uint8_t(lane));
            job.output.insert(job.output.end(), job.data.begin(), job.data.end());
            return true;
        });
        std::deque<EncodeJob*> queue;
        int64_t taken = 0;
        auto takeOldest = [&] {
            EncodeJob& job = *queue.front();
            queue.pop_front();
            awaitJob(job);
            EXPECT_TRUE(job.ok);
            EXPECT_EQ(job.index, taken);
            std::vector<uint8_t> want = {uint8_t(taken % lanes), uint8_t(taken), uint8_t(taken * 7)};
            EXPECT_EQ(job.output, want) << "frame " << taken;
            releaseJob(job);
            ++taken;
        };
        for (int64_t k = 0; k < 40; ++k) {
            while (nextJob(pool).given)
                takeOldest();
            EncodeJob* named = &nextJob(pool);
            const uint8_t frame[2] = {uint8_t(k), uint8_t(k * 7)};
            EncodeJob& given = submitJob(pool, k, frame, sizeof frame);
            EXPECT_EQ(&given, named) << "frame " << k << " went to another job than nextJob() named";
            EXPECT_EQ(given.lane, int(k % lanes)) << "frame " << k;
            queue.push_back(&given);
        }
        while (!queue.empty())
            takeOldest();
        EXPECT_EQ(taken, 40);
        stopLanes(pool);
    }
}

} // namespace
} // namespace kv::tools
