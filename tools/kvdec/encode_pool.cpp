/*
 * Hands frames in turn to lanes that each run the same caller-supplied function, on their own
 * threads or, with a single lane, inside submitJob. The caller fills a lane's two jobs alternately
 * and the lane works through them in the same alternation, so no queue is needed. A job belongs to
 * the lane from submitJob until `ready` is set, then to the caller until releaseJob.
 */
#include "encode_pool.h"

namespace kv::tools {

namespace {
void perform(EncodeLane& lane, EncodeJob& job)
{
    // Jobs are reused, so an earlier frame's error must not survive into this one.
    job.error.clear();
    job.ok = (*lane.work)(lane.id, job);
}

void run(EncodeLane* lane)
{
    std::unique_lock lock(lane->mutex);
    for (;;) {
        EncodeJob& job = lane->jobs[lane->nextDone];
        lane->wake.wait(lock, [&] { return lane->stopping || (job.given && !job.ready); });
        if (!(job.given && !job.ready))
            return; // stopping, nothing left in hand
        lock.unlock();
        perform(*lane, job);
        lock.lock();
        job.ready = true;
        lane->nextDone ^= 1;
        lane->wake.notify_all();
    }
}
} // namespace

void startEncodePool(EncodePool& pool, int lanes, EncodeWork work)
{
    pool.work = std::move(work);
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<EncodeLane>();
        lane->id = i;
        // Points into the pool itself, which must therefore stay where it is until stopEncodePool.
        lane->work = &pool.work;
        for (EncodeJob& job : lane->jobs)
            job.lane = lane.get();
        pool.lanes.push_back(std::move(lane));
    }
    if (lanes > 1)
        for (auto& lane : pool.lanes)
            lane->thread = std::thread(run, lane.get());
}

EncodeJob& nextJob(EncodePool& pool)
{
    EncodeLane& lane = *pool.lanes[pool.next];
    return lane.jobs[lane.nextGiven];
}

EncodeJob& submitJob(EncodePool& pool, int64_t index, const uint8_t* bits, size_t size)
{
    EncodeLane& lane = *pool.lanes[pool.next];
    pool.next = (pool.next + 1) % pool.lanes.size();
    std::unique_lock lock(lane.mutex);
    EncodeJob& job = lane.jobs[lane.nextGiven];
    lane.nextGiven ^= 1;
    job.index = index;
    job.input.assign(bits, bits + size);
    job.given = true;
    job.ready = false;
    // Without a thread the job is finished before submitJob returns, and awaitJob then finds
    // `ready` already set.
    if (!lane.thread.joinable()) {
        perform(lane, job);
        job.ready = true;
        lane.nextDone ^= 1;
    } else {
        lane.wake.notify_all();
    }
    return job;
}

void awaitJob(EncodeJob& job)
{
    std::unique_lock lock(job.lane->mutex);
    job.lane->wake.wait(lock, [&job] { return job.ready; });
}

void releaseJob(EncodeJob& job)
{
    std::lock_guard lock(job.lane->mutex);
    job.given = job.ready = false;
}

void stopEncodePool(EncodePool& pool)
{
    for (auto& lane : pool.lanes)
        if (lane->thread.joinable()) {
            {
                std::lock_guard lock(lane->mutex);
                lane->stopping = true;
            }
            lane->wake.notify_all();
            lane->thread.join();
        }
    // This destroys the jobs too: references from submitJob end here, and results still wanted
    // must be read before.
    pool.lanes.clear();
    pool.next = 0;
}

} // namespace kv::tools
