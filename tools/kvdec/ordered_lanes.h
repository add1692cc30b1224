// Jobs done on several threads at once and taken back in the order they were
// given: job k goes to lane k mod N, each lane with two jobs in hand, so the
// caller fills the next job while the lanes still work. A lane's state (a
// codec instance, an encoder) is the caller's, one per lane, found by the
// lane's number, and is given that lane's jobs in order. With one lane a job
// is done at once, on the calling thread.
//
// The caller's side: while nextJob(pool).given, await and release the oldest
// job; then submitJob. The jobs are awaited in the order given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::tools {

// The lock a lane shares with the caller over its two jobs.
struct LaneLock {
    std::mutex mutex;
    std::condition_variable wake;
};

// What every job holds; a pool's jobs are of a type derived from it.
struct LaneJob {
    LaneLock* lock = nullptr;
    int lane = 0;              // the lane's number
    int64_t index = 0;         // the caller's number for it (a frame's)
    std::vector<uint8_t> data; // what the lane is given, copied in
    // given: handed to the lane and not yet released; ready: the work is done.
    bool given = false, ready = false;
};

template <class Job>
struct OrderedLanes {
    // The work, on lane `lane`: the job's results go into the job.
    using Work = std::function<void(int lane, Job& job)>;
    struct Lane : LaneLock {
        int id = 0;
        Job jobs[2];
        int nextGiven = 0; // the caller's side
        int nextDone = 0;  // the thread's side
        bool stopping = false;
        std::thread thread;
    };
    Work work;
    std::vector<std::unique_ptr<Lane>> lanes;
    size_t next = 0; // the lane the next job goes to
};

// A lane's thread: its jobs in the order given, until stopped with none in hand.
template <class Job>
void runLane(const typename OrderedLanes<Job>::Work* work, typename OrderedLanes<Job>::Lane* lane)
{
    std::unique_lock lock(lane->mutex);
    for (;;) {
        Job& job = lane->jobs[lane->nextDone];
        lane->wake.wait(lock, [&] { return lane->stopping || (job.given && !job.ready); });
        if (!(job.given && !job.ready))
            return; // stopping, nothing left in hand
        lock.unlock();
        (*work)(lane->id, job);
        lock.lock();
        job.ready = true;
        lane->nextDone ^= 1;
        lane->wake.notify_all();
    }
}

// Makes `lanes` lanes (threads when more than one) that do `work`.
template <class Job>
void startLanes(OrderedLanes<Job>& pool, int lanes, typename OrderedLanes<Job>::Work work)
{
    pool.work = std::move(work);
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<typename OrderedLanes<Job>::Lane>();
        lane->id = i;
        for (Job& job : lane->jobs) {
            job.lock = lane.get();
            job.lane = i;
        }
        pool.lanes.push_back(std::move(lane));
    }
    if (lanes > 1)
        for (auto& lane : pool.lanes)
            lane->thread = std::thread(runLane<Job>, &pool.work, lane.get());
}

// The job the next submitJob fills; if `given`, take it back first.
template <class Job>
Job& nextJob(OrderedLanes<Job>& pool)
{
    auto& lane = *pool.lanes[pool.next];
    return lane.jobs[lane.nextGiven];
}

// Gives `data` (copied) to nextJob(), which must not be given.
template <class Job>
Job& submitJob(OrderedLanes<Job>& pool, int64_t index, const uint8_t* data, size_t size)
{
    auto& lane = *pool.lanes[pool.next];
    pool.next = (pool.next + 1) % pool.lanes.size();
    std::unique_lock lock(lane.mutex);
    Job& job = lane.jobs[lane.nextGiven];
    lane.nextGiven ^= 1;
    job.index = index;
    job.data.assign(data, data + size);
    job.given = true;
    job.ready = false;
    if (!lane.thread.joinable()) {
        pool.work(lane.id, job);
        job.ready = true;
        lane.nextDone ^= 1;
    } else {
        lane.wake.notify_all();
    }
    return job;
}

// Waits until the job's work is done; its results stay in it until releaseJob.
inline void awaitJob(LaneJob& job)
{
    std::unique_lock lock(job.lock->mutex);
    job.lock->wake.wait(lock, [&job] { return job.ready; });
}

inline void releaseJob(LaneJob& job)
{
    std::lock_guard lock(job.lock->mutex);
    job.given = job.ready = false;
}

// Waits for the jobs in hand, then ends the lanes.
template <class Job>
void stopLanes(OrderedLanes<Job>& pool)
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
    pool.lanes.clear();
    pool.next = 0;
}

} // namespace kv::tools
