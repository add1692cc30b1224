// Instances on several threads at once, as a host exporting several clips
// drives them: each instance decodes with its own decoder, so frames of
// different instances never drop and come out as a single thread decodes
// them; two frames on one instance at once drop one of them cleanly. Built
// and run under ThreadSanitizer as well (./dev test), which fails on any
// report.
//
// Worker threads only record what happened; the checks run on the main
// thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <latch>
#include <thread>
#include <vector>

#include "tests/common/codec_fixture.h"
#include "tests/jpeg/jpeg_test_support.h"

using namespace kv;
using namespace kv::driver;

namespace {

constexpr DWORD JPG = mmioFOURCC('J', 'P', 'G', ' ');
constexpr uint8_t fill = 0xA5;
// How many times each thread decodes every frame: over a hundred frames per
// thread, so that the threads overlap for most of their run on any machine,
// and the outcome does not hang on how fast it is (as under the sanitizer).
constexpr size_t passes = 4;
// The stress loops of the registry run this many times fewer rounds under
// ThreadSanitizer, where every atomic step costs many times more.
#if defined(__SANITIZE_THREAD__)
#define KV_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if defined(KV_UNDER_THREAD_SANITIZER)
constexpr int stressDivisor = 500;
#else
constexpr int stressDivisor = 1;
#endif

struct Frame {
    Bytes jpeg;
    BITMAPINFOHEADER in;
    BITMAPINFOHEADER out;
};

Frame frameOf(const Bytes& jpeg, int width, int height)
{
    Frame f;
    f.jpeg = jpeg;
    f.in = bitmapHeader(width, height, 16, JPG);
    f.in.biSizeImage = DWORD(f.jpeg.size());
    f.out = bitmapHeader(width, height, 32, BI_RGB);
    return f;
}

// Oracle corpus frames of the sizes a player meets, and among them frames
// with Huffman tables of their own (each instance builds and switches its
// own), 32-bit output.
std::vector<Frame> corpusFrames()
{
    std::vector<Frame> frames;
    int n = 0;
    for (const OracleCase& c : oracleCases()) {
        if (c.width < 176 || n++ % 3 != 0)
            continue;
        frames.push_back(frameOf(encodeJpeg(oracleImage(c), c.settings), c.width, c.height));
        if (n % 2 == 0 && size_t(n / 2) < ownTableFrames().size()) {
            const NamedFrame& own = ownTableFrames()[size_t(n / 2)];
            frames.push_back(frameOf(own.jpeg, own.width, own.height));
        }
    }
    return frames;
}

// The headers are the caller's own (a begin may write into them); the frame's
// bytes are shared and only read.
LRESULT decompress(DWORD_PTR id, Frame& f, std::vector<uint8_t>& dst)
{
    BITMAPINFOHEADER in = f.in;
    BITMAPINFOHEADER out = f.out;
    ICDECOMPRESS record{0, &in, f.jpeg.data(), &out, dst.data(), 0};
    return send(id, ICM_DECOMPRESS, LPARAM(&record), sizeof record);
}

DWORD frameCount(DWORD_PTR id)
{
    DWORD count = 0;
    send(id, ICM_GET, LPARAM(&count));
    return count;
}

struct Instance {
    DWORD_PTR id = 0;
    std::vector<std::vector<uint8_t>> expected; // by frame, decoded on one thread
};

// Opens an instance on the given path and level and begins decompression
// with the first frame's formats (every frame carries its own headers).
Instance openInstance(std::vector<Frame>& frames, int fast, int vectorLevel)
{
    // Never above what the processor has.
    hostReportVectorLevel(std::min(vectorLevel, int(platformVectorLevel())));
    hostReportMmx(fast);
    ICOPEN open = videoOpen();
    Instance instance;
    instance.id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    hostReportMmx(-1);
    hostReportVectorLevel(-1);
    if (instance.id)
        send(instance.id, ICM_DECOMPRESS_BEGIN, LPARAM(&frames[0].in), LPARAM(&frames[0].out));
    return instance;
}

void expectSingleThreaded(Instance& instance, std::vector<Frame>& frames)
{
    for (Frame& f : frames) {
        std::vector<uint8_t> dst(size_t(f.out.biWidth) * f.out.biHeight * 4, fill);
        ASSERT_EQ(decompress(instance.id, f, dst), ICERR_OK);
        instance.expected.push_back(dst);
    }
}

void closeInstance(const Instance& instance)
{
    send(instance.id, ICM_DECOMPRESS_END);
    send(instance.id, DRV_CLOSE);
}

struct Tally {
    int decoded = 0;
    int dropped = 0; // ICERR_ERROR with the destination untouched
    int wrong = 0;   // any other result, or bytes that differ
};

// Decodes `count` frames round-robin, from frame `start` on, once every
// thread of `go` has arrived.
Tally decodeLoop(DWORD_PTR id, std::vector<Frame>& frames, const Instance& reference, size_t start,
                 size_t count, std::latch& go)
{
    Tally tally;
    std::vector<uint8_t> dst;
    go.arrive_and_wait();
    for (size_t i = start; i < start + count; ++i) {
        const size_t k = i % frames.size();
        Frame& f = frames[k];
        dst.assign(size_t(f.out.biWidth) * f.out.biHeight * 4, fill);
        const LRESULT result = decompress(id, f, dst);
        if (result == ICERR_OK && dst == reference.expected[k])
            ++tally.decoded;
        else if (result == ICERR_ERROR && dst == std::vector<uint8_t>(dst.size(), fill))
            ++tally.dropped;
        else
            ++tally.wrong;
    }
    return tally;
}

class Concurrency : public ::testing::Test {
protected:
    std::vector<Frame> frames = corpusFrames();
    void SetUp() override
    {
        send(0, DRV_LOAD);
        send(0, DRV_ENABLE);
    }
    void TearDown() override
    {
        send(0, DRV_DISABLE);
        send(0, DRV_FREE);
    }
};

TEST_F(Concurrency, FourInstancesOnFourThreadsDecodeEveryFrameExactly)
{
    ASSERT_GE(frames.size(), 8u);
    // Both arithmetic paths, each at the plain and the widest level.
    const int paths[][2] = {{1, vectorAvx512}, {0, vectorAvx512}, {1, vectorScalar}, {0, vectorSse2}};
    std::vector<Instance> instances;
    for (const auto& path : paths)
        instances.push_back(openInstance(frames, path[0], path[1]));
    for (Instance& instance : instances) {
        ASSERT_NE(instance.id, 0u);
        expectSingleThreaded(instance, frames);
    }

    const DWORD before = frameCount(instances[0].id);
    const size_t count = passes * frames.size();
    std::latch go(std::ptrdiff_t(instances.size()));
    std::vector<Tally> tallies(instances.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < instances.size(); ++t)
        threads.emplace_back([&, t] {
            tallies[t] = decodeLoop(instances[t].id, frames, instances[t], 3 * t, count, go);
        });
    for (std::thread& thread : threads)
        thread.join();

    DWORD decoded = 0;
    for (size_t t = 0; t < tallies.size(); ++t) {
        EXPECT_EQ(tallies[t].decoded, int(count)) << "thread " << t;
        EXPECT_EQ(tallies[t].dropped, 0) << "thread " << t << ": frames were dropped";
        EXPECT_EQ(tallies[t].wrong, 0) << "thread " << t;
        decoded += DWORD(tallies[t].decoded);
    }
    EXPECT_EQ(frameCount(instances[1].id), before + decoded);
    for (const Instance& instance : instances)
        closeInstance(instance);
}

TEST_F(Concurrency, TwoThreadsOnOneInstanceDecodeExactlyOrDropCleanly)
{
    Instance instance = openInstance(frames, 1, vectorAvx512);
    ASSERT_NE(instance.id, 0u);
    expectSingleThreaded(instance, frames);
    // Frames without a begin: each message begins and ends for itself.
    send(instance.id, ICM_DECOMPRESS_END);

    const DWORD before = frameCount(instance.id);
    const size_t count = passes / 2 * frames.size();
    std::latch go(2);
    Tally tallies[2];
    std::thread other([&] { tallies[1] = decodeLoop(instance.id, frames, instance, 1, count, go); });
    tallies[0] = decodeLoop(instance.id, frames, instance, 0, count, go);
    other.join();

    // How many frames overlap, and so how many drop, is up to the scheduler;
    // of two frames that overlap one decodes.
    EXPECT_EQ(tallies[0].wrong + tallies[1].wrong, 0);
    EXPECT_GT(tallies[0].decoded + tallies[1].decoded, 0);
    EXPECT_EQ(frameCount(instance.id), before + DWORD(tallies[0].decoded + tallies[1].decoded));
    send(instance.id, DRV_CLOSE);
}

// The frame count is one atomic add per decoded frame: small frames on eight
// instances at once, the count growing by exactly the number of frames
// answered ICERR_OK.
TEST_F(Concurrency, FrameCountGrowsByExactlyTheFramesDecoded)
{
    Image image = makeImage(Pattern::noise, 16, 16, 5);
    std::vector<Frame> small{frameOf(encodeJpeg(image, EncodeSettings{}), 16, 16)};
    constexpr size_t threadCount = 8, framesEach = 2000;
    std::vector<Instance> instances;
    for (size_t t = 0; t < threadCount; ++t) {
        instances.push_back(openInstance(small, int(t % 2), vectorAvx512));
        ASSERT_NE(instances.back().id, 0u);
        expectSingleThreaded(instances.back(), small);
    }
    const DWORD before = frameCount(instances[0].id);
    std::latch go{std::ptrdiff_t(threadCount)};
    std::vector<Tally> tallies(threadCount);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            tallies[t] = decodeLoop(instances[t].id, small, instances[t], 0, framesEach, go);
        });
    for (std::thread& thread : threads)
        thread.join();
    DWORD decoded = 0;
    for (const Tally& tally : tallies) {
        EXPECT_EQ(tally.wrong + tally.dropped, 0);
        decoded += DWORD(tally.decoded);
    }
    EXPECT_EQ(frameCount(instances[0].id), before + decoded);
    for (const Instance& instance : instances)
        closeInstance(instance);
}

// Opens and closes on many threads at once never give two instances one
// registry slot: eight threads each hold eight instances open, check that
// each answers as itself, and close each once. Round after round, so that
// opens meet each other at the registry.
TEST_F(Concurrency, OpensAndClosesOnEightThreadsKeepEveryInstanceApart)
{
    constexpr int threadCount = 8, perThread = 8, rounds = 12;
    const int allocsBefore = hostLiveLocalAllocs;
    std::barrier sync(threadCount);
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                sync.arrive_and_wait();
                DWORD_PTR ids[perThread] = {};
                for (int k = 0; k < perThread; ++k) {
                    ICOPEN open = videoOpen();
                    ids[k] = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
                    failures[size_t(t)] += ids[k] == 0;
                }
                // Each instance keeps its own state: 'KP22', thread, index.
                for (int k = 0; k < perThread; ++k) {
                    CodecState state{codecTag, uint16_t(t), uint16_t(k + round)};
                    failures[size_t(t)] += send(ids[k], ICM_SETSTATE, LPARAM(&state), sizeof state) != 8;
                }
                for (int k = 0; k < perThread; ++k) {
                    CodecState state{};
                    failures[size_t(t)] += send(ids[k], ICM_GETSTATE, LPARAM(&state), sizeof state) !=
                                               8 ||
                                           state.tag != codecTag || state.pixelDropRatio != t ||
                                           state.dropColorBits != k + round;
                }
                // Each id is closed once, by the thread that opened it: once
                // closed, another thread's open may be given it again.
                for (int k = 0; k < perThread; ++k)
                    failures[size_t(t)] += ids[k] != 0 && send(ids[k], DRV_CLOSE) != 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(hostLiveLocalAllocs, allocsBefore) << "every instance is freed, once";
}

// A host that closes an instance while another thread is inside one of its
// frames: the frame finishes on memory that is still there, later messages
// to the id are refused with the destination untouched, and the instance's
// memory is freed once, by whichever of the close and the last frame ends
// last. Run under the address and thread sanitizers as well (./dev test).
TEST_F(Concurrency, CloseWhileFramesDecodeLeavesNoFrameOnFreedMemory)
{
    constexpr int rounds = 16, decoders = 3;
    constexpr size_t cap = 100000; // frames per thread, should the close never come
    Frame& f = frames[0];
    Instance reference = openInstance(frames, 1, vectorAvx512);
    ASSERT_NE(reference.id, 0u);
    expectSingleThreaded(reference, frames);
    const std::vector<uint8_t>& expected = reference.expected[0];
    const size_t bytes = expected.size();
    closeInstance(reference);

    const int allocsBefore = hostLiveLocalAllocs;
    for (int round = 0; round < rounds; ++round) {
        Instance instance = openInstance(frames, 1, vectorAvx512);
        ASSERT_NE(instance.id, 0u);
        std::atomic<int> decodedSoFar{0}, finished{0};
        struct Outcome {
            int decoded = 0, dropped = 0, refused = 0, wrong = 0;
            int answeredAfterRefusal = 0; // any answer but a refusal once one came
        };
        std::vector<Outcome> outcomes(decoders);
        std::vector<std::thread> threads;
        for (int t = 0; t < decoders; ++t)
            threads.emplace_back([&, t] {
                Outcome& o = outcomes[size_t(t)];
                std::vector<uint8_t> dst;
                const std::vector<uint8_t> untouched(bytes, fill);
                // Until refused, then a few more to see that the refusals stay.
                for (size_t i = 0; i < cap && o.refused < 4; ++i) {
                    dst.assign(bytes, fill);
                    const LRESULT result = decompress(instance.id, f, dst);
                    if (result == ICERR_OK && dst == expected) {
                        ++o.decoded;
                        decodedSoFar.fetch_add(1);
                    } else if (result == ICERR_ERROR && dst == untouched) {
                        ++o.dropped; // another thread's frame of the instance was inside
                    } else if (result == ICERR_BADPARAM && dst == untouched) {
                        ++o.refused;
                        continue;
                    } else {
                        ++o.wrong;
                    }
                    o.answeredAfterRefusal += o.refused > 0;
                }
                finished.fetch_add(1);
            });
        // Closed while frames are in flight.
        while (decodedSoFar.load() < decoders && finished.load() < decoders)
            std::this_thread::yield();
        const LRESULT closed = send(instance.id, DRV_CLOSE);
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(closed, 1);
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.wrong, 0) << "round " << round;
            EXPECT_EQ(o.refused, 4) << "round " << round;
            EXPECT_EQ(o.answeredAfterRefusal, 0) << "round " << round;
        }
    }
    EXPECT_EQ(hostLiveLocalAllocs, allocsBefore) << "every instance is freed, once";
}

// Closes of one instance on several threads at once, released together
// round after round: exactly one of them wins it, and it is freed once.
TEST_F(Concurrency, ClosesOfOneInstanceAtOnceWinItOnce)
{
    constexpr int closers = 3, rounds = 10000 / stressDivisor;
    const int allocsBefore = hostLiveLocalAllocs;
    std::atomic<DWORD_PTR> target{0};
    std::atomic<int> round{0}, done{0};
    std::vector<int> wins(rounds, 0);
    std::atomic<int> winsThisRound{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < closers; ++t)
        threads.emplace_back([&] {
            for (int r = 1; r <= rounds; ++r) {
                while (round.load() < r)
                    std::this_thread::yield();
                if (send(target.load(), DRV_CLOSE) == 1)
                    winsThisRound.fetch_add(1);
                done.fetch_add(1);
            }
        });
    int roundsWrong = 0;
    for (int r = 1; r <= rounds; ++r) {
        ICOPEN open = videoOpen();
        const DWORD_PTR id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
        ASSERT_NE(id, 0u);
        target.store(id);
        winsThisRound.store(0);
        done.store(0);
        round.store(r);
        while (done.load() < closers)
            std::this_thread::yield();
        roundsWrong += winsThisRound.load() != 1;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(roundsWrong, 0) << "rounds in which not exactly one close won";
    EXPECT_EQ(hostLiveLocalAllocs, allocsBefore) << "every instance is freed, once";
}

// Messages for an instance that has just been closed, while its registry
// slot is given to the next instance at once: each is refused, or answered
// by the instance it names while that was live. Each instance's state
// names its id, so that an answer from another instance's memory shows;
// the closed instance's record is taken by another allocation at once, so
// that its memory no longer holds its state.
TEST_F(Concurrency, MessagesForAClosedIdNeverEnterTheNextInstanceInItsSlot)
{
    const int senders = stressDivisor > 1 ? 4
                                          : int(std::max(4u, std::thread::hardware_concurrency() + 2));
    constexpr int rounds = 2000 / stressDivisor;
    const int allocsBefore = hostLiveLocalAllocs;
    std::atomic<DWORD_PTR> target{0};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<long> answered{0};
    auto stateOf = [](DWORD_PTR id) {
        return CodecState{codecTag, uint16_t(id >> 4), uint16_t(id >> 20)};
    };
    // What an instance says before its state is set: a sender that held an
    // id over several rounds may meet a new instance that the allocator gave
    // the same address, just opened.
    CodecState fresh{};
    {
        ICOPEN open = videoOpen();
        const DWORD_PTR id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
        ASSERT_EQ(send(id, ICM_GETSTATE, LPARAM(&fresh), sizeof fresh), LRESULT(sizeof fresh));
        send(id, DRV_CLOSE);
    }
    auto same = [](const CodecState& a, const CodecState& b) {
        return a.tag == b.tag && a.pixelDropRatio == b.pixelDropRatio &&
               a.dropColorBits == b.dropColorBits;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) {
                const DWORD_PTR id = target.load();
                if (id == 0) {
                    std::this_thread::yield();
                    continue;
                }
                CodecState state{};
                const LRESULT result = send(id, ICM_GETSTATE, LPARAM(&state), sizeof state);
                if (result == sizeof state) {
                    if (!same(state, stateOf(id)) && !same(state, fresh))
                        wrong.fetch_add(1);
                } else if (result != ICERR_BADPARAM) {
                    wrong.fetch_add(1);
                }
                answered.fetch_add(1);
            }
        });
    auto openWithState = [&] {
        ICOPEN open = videoOpen();
        const DWORD_PTR id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
        CodecState state = stateOf(id);
        EXPECT_EQ(send(id, ICM_SETSTATE, LPARAM(&state), sizeof state), LRESULT(sizeof state));
        return id;
    };
    // Until every sender has had the chance of a few more messages.
    auto letSendersRun = [&] {
        const long until = answered.load() + 2 * senders;
        while (answered.load() < until)
            std::this_thread::yield();
    };
    DWORD_PTR next = openWithState();
    for (int r = 0; r < rounds && wrong.load() == 0; ++r) {
        const DWORD_PTR id = next;
        ASSERT_NE(id, 0u);
        target.store(id);
        letSendersRun();
        EXPECT_EQ(send(id, DRV_CLOSE), 1);
        HLOCAL taken = LocalAlloc(LMEM_FIXED, sizeof(CodecInstance));
        next = openWithState();
        letSendersRun();
        LocalFree(taken);
    }
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    send(next, DRV_CLOSE);
    EXPECT_EQ(wrong.load(), 0) << "answers for a closed id from another instance's slot";
    EXPECT_EQ(hostLiveLocalAllocs, allocsBefore) << "every instance is freed, once";
}

// The host platform's allocation counter stays exact under allocations from
// several threads at once.
TEST(HostPlatform, LocalAllocCountsExactlyAcrossThreads)
{
    const int before = hostLiveLocalAllocs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
                LocalFree(LocalAlloc(LMEM_ZEROINIT, 64));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(hostLiveLocalAllocs, before);
}

} // namespace
