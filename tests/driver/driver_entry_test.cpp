/*
 * Drives the driver's entry point with open, close, load, configuration and codec messages, and
 * checks who answers them and what stays allocated. An id returned by DRV_OPEN is the address of
 * its CodecInstance, so the tests cast it to look inside. Host hooks replace the processor checks,
 * the local allocator's success and the default procedure's answer, while counters record live
 * allocations and default calls. The hooks are shared by the whole process, so each test that sets
 * one has to take it off again or later opens would see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "convert/conversion_testing.h"
#include "driver/jpeg_frame.h"
#include "jpeg/decoder.h"
#include "tests/common/codec_fixture.h"

using namespace kv;
using namespace kv::convert;
using namespace kv::driver;
using namespace kv::jpeg;

namespace {

bool sameKernels(const ConversionKernels& a, const ConversionKernels& b)
{
    return sharedConversions(a, b) == 7;
}

// The kernel table an instance's decoder was set up with.
const DecoderKernels& kernelsOf(LRESULT id)
{
    // The id must belong to an open instance, because the record behind it is read directly.
    return reinterpret_cast<CodecInstance*>(id)->frameDecoder->decoder.kernels;
}

bool sameKernels(const DecoderKernels& a, const DecoderKernels& b)
{
    // Compares entry by entry. A kernel added to the table has to be added here too, or two tables
    // that differ only in it would count as the same.
    return a.fastPath == b.fastPath && a.reference == b.reference &&
           a.referenceShort == b.referenceShort && a.referencePair == b.referencePair &&
           a.referenceApart == b.referenceApart && a.referenceQuad == b.referenceQuad &&
           a.fastFull == b.fastFull && a.fastCorner == b.fastCorner && a.fastPair == b.fastPair &&
           a.fastApart == b.fastApart && a.fastQuad == b.fastQuad;
}

TEST(DriverEntry, OpenWithoutRecordAnswersOneAndAllocatesNothing)
{
    int allocs = hostLiveLocalAllocs;
    // The answer 1 is not an instance. Messages sent with id 1 go to the default procedure, which
    // is why other tests require a real id to be greater than 1.
    EXPECT_EQ(send(0, DRV_OPEN, 0, 0), 1);
    EXPECT_EQ(hostLiveLocalAllocs, allocs) << "no codec procedure may be reached";
}

TEST(DriverEntry, OpenOfAnotherTypeIsRefusedWithoutTouchingTheError)
{
    ICOPEN open = videoOpen(mmioFOURCC('v', 'i', 'd', 's'));
    EXPECT_EQ(send(0, DRV_OPEN, 0, LPARAM(&open)), 0);
    // The value was in the record before the message was sent, so finding it again shows that the
    // refusal did not write an error code.
    EXPECT_EQ(open.dwError, 12345);
}

TEST(DriverEntry, OpenCreatesADefaultInstance)
{
    int allocs = hostLiveLocalAllocs;
    ICOPEN open = videoOpen();
    LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
    ASSERT_NE(id, 0);
    auto* instance = reinterpret_cast<CodecInstance*>(id);
    EXPECT_EQ(instance->fccType, videoType);
    EXPECT_EQ(instance->openFlags, 2u);
    EXPECT_EQ(instance->state.tag, codecTag);
    EXPECT_EQ(instance->state.pixelDropRatio, 2);
    EXPECT_EQ(instance->state.dropColorBits, 0);
    EXPECT_EQ(instance->decompressBegun, 0u);
    EXPECT_EQ(instance->decodeBusy.load(), 0u);
    ASSERT_NE(instance->frameDecoder, nullptr);
    // The frame buffer starts zero-filled: what a damaged first frame leaves
    // unwritten is 0, never what the heap held.
    const uint8_t* frame = instance->frameDecoder->frameBuffer;
    EXPECT_TRUE(std::all_of(frame, frame + frameBufferSize, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(open.dwError, ICERR_OK);
    // The instance and its decoder, both from the local heap.
    EXPECT_EQ(hostLiveLocalAllocs, allocs + 2);
    EXPECT_EQ(send(DWORD_PTR(id), DRV_CLOSE), 1);
    // The close has to release both allocations, which brings the count back to where it was
    // before the open.
    EXPECT_EQ(hostLiveLocalAllocs, allocs);
}

TEST(DriverEntry, OpenWithoutMemoryReportsIcerrMemoryAndKeepsNothing)
{
    hostReportMmx(1);
    // Without the instance, and with the instance but without its decoder:
    // the open is refused and nothing is kept.
    for (int successes : {0, 1}) {
        // Taken anew in each round, so a leak in the first case cannot hide in the second.
        const int allocs = hostLiveLocalAllocs;
        // The argument is how many allocations still succeed. With 0 the instance itself fails;
        // with 1 the instance is allocated and its decoder fails, so the open has to free the
        // instance again.
        hostFailLocalAllocAfter(successes);
        ICOPEN open = videoOpen();
        EXPECT_EQ(send(0, DRV_OPEN, 0, LPARAM(&open)), 0);
        // A value of -1 lets allocations succeed again, so the injected failure does not reach
        // later opens.
        hostFailLocalAllocAfter(-1);
        EXPECT_EQ(open.dwError, ICERR_MEMORY);
        EXPECT_EQ(hostLiveLocalAllocs, allocs) << successes;
    }
    hostReportMmx(-1);
}

TEST(DriverEntry, EveryOpenChoosesThePathFromTheProcessorCheck)
{
    // Going back to 1 after 0 shows that the check is asked at each open and that its first answer
    // is not kept for good.
    for (int reported : {1, 0, 1}) {
        hostReportMmx(reported);
        ICOPEN open = videoOpen();
        LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
        ASSERT_NE(id, 0);
        EXPECT_EQ(kernelsOf(id).fastPath, reported);
        // Only the MMX answer is replaced here, so the expected table uses the vector level of the
        // real processor.
        EXPECT_TRUE(sameKernels(reinterpret_cast<CodecInstance*>(id)->conversions,
                                selectConversionKernels(reported, platformVectorLevel())));
        send(DWORD_PTR(id), DRV_CLOSE);
    }
    hostReportMmx(-1);
    // With the hook off, the driver's check must agree with the real processor again.
    EXPECT_EQ(processorHasMmx(), platformCpuHasMmx());
}

TEST(DriverEntry, EveryOpenTakesTheVectorLevelFromTheProcessorCheck)
{
    // Only the chosen tables are compared and no frame is decoded, so levels that the processor
    // running the test lacks can be reported too. The order goes down and up again, so a level
    // remembered from an earlier open would show.
    for (int reported : {vectorAvx512, vectorAvx2, vectorScalar, vectorSse2}) {
        hostReportVectorLevel(reported);
        ICOPEN open = videoOpen();
        LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
        ASSERT_NE(id, 0);
        // The fast path is taken from the instance itself, so this comparison depends on the
        // vector level alone.
        EXPECT_TRUE(sameKernels(kernelsOf(id), selectDecoderKernels(kernelsOf(id).fastPath, reported)));
        EXPECT_TRUE(sameKernels(reinterpret_cast<CodecInstance*>(id)->conversions,
                                selectConversionKernels(processorHasMmx(), reported)));
        send(DWORD_PTR(id), DRV_CLOSE);
    }
    // The hooks apply to instances opened after the call: an open instance
    // keeps the kernels it was opened with.
    hostReportMmx(1);
    // MMX is held at 1 for both opens, so a difference between the two instances can only come
    // from the vector level.
    hostReportVectorLevel(vectorSse2);
    ICOPEN first = videoOpen();
    LRESULT before = send(0, DRV_OPEN, 0, LPARAM(&first));
    hostReportVectorLevel(vectorScalar);
    ICOPEN second = videoOpen();
    LRESULT after = send(0, DRV_OPEN, 0, LPARAM(&second));
    ASSERT_NE(before, 0);
    ASSERT_NE(after, 0);
    EXPECT_TRUE(sameKernels(kernelsOf(before), selectDecoderKernels(1, vectorSse2)));
    EXPECT_TRUE(sameKernels(kernelsOf(after), selectDecoderKernels(1, vectorScalar)));
#if defined(__x86_64__)
    // Guarded because the SSE2 and scalar tables are only required to differ on 64-bit x86.
    EXPECT_FALSE(sameKernels(kernelsOf(before), kernelsOf(after)));
#endif
    send(DWORD_PTR(before), DRV_CLOSE);
    send(DWORD_PTR(after), DRV_CLOSE);
    hostReportMmx(-1);
    hostReportVectorLevel(-1);
#if defined(__x86_64__)
    // Every 64-bit x86 processor has the 128-bit integer lanes.
    EXPECT_GE(platformVectorLevel(), vectorSse2);
#endif
}

// The processor answers hold for the instances opened after they change; an
// instance already open keeps the conversions it was opened with.
TEST(DriverEntry, AnOpenInstanceKeepsItsConversions)
{
    hostReportMmx(1);
    hostReportVectorLevel(vectorAvx2);
    ICOPEN open = videoOpen();
    LRESULT first = send(0, DRV_OPEN, 0, LPARAM(&open));
    ASSERT_NE(first, 0);
    // Both answers change while the first instance is open. It must keep the AVX2 set with MMX,
    // and the second must get the scalar set without it.
    hostReportMmx(0);
    hostReportVectorLevel(vectorScalar);
    LRESULT second = send(0, DRV_OPEN, 0, LPARAM(&open));
    ASSERT_NE(second, 0);
    // The hooks come off before the comparison, which passes the expected answers explicitly and
    // so does not depend on them.
    hostReportMmx(-1);
    hostReportVectorLevel(-1);
    EXPECT_TRUE(sameKernels(reinterpret_cast<CodecInstance*>(first)->conversions,
                            selectConversionKernels(true, vectorAvx2)));
    EXPECT_TRUE(sameKernels(reinterpret_cast<CodecInstance*>(second)->conversions,
                            selectConversionKernels(false, vectorScalar)));
    send(DWORD_PTR(first), DRV_CLOSE);
    send(DWORD_PTR(second), DRV_CLOSE);
}

// Messages DriverProc answers itself, whoever they are addressed to.
TEST(DriverEntry, InstallationMessagesNeverReachTheCodec)
{
    OpenCodec codec;
    struct Row {
        UINT message;
        LRESULT result;
    } rows[] = {
        {DRV_QUERYCONFIGURE, 0},
        {DRV_CONFIGURE, 1},
        {DRV_INSTALL, 1},
        {DRV_REMOVE, 1},
    };
    // Id 0 and a live instance must get the same answers, since these messages are not about any
    // one instance.
    for (DWORD_PTR id : {DWORD_PTR(0), codec.id}) {
        for (const Row& row : rows) {
            int calls = hostDefDriverCallCount;
            EXPECT_EQ(send(id, row.message), row.result) << row.message;
            // An unchanged count proves that the answer did not come from the default procedure.
            EXPECT_EQ(hostDefDriverCallCount, calls) << row.message;
        }
    }
}

TEST(DriverEntry, EnableAndDisableAnswerOneWhateverTheDefaultSays)
{
    for (LRESULT defaultAnswer : {LRESULT(0), LRESULT(7)}) {
        // The first argument switches the override on and the second is the answer it gives.
        // Neither 0 nor 7 may show through: the message is passed on, but the caller still gets 1.
        hostOverrideDefDriverResult(1, defaultAnswer);
        for (UINT message : {UINT(DRV_ENABLE), UINT(DRV_DISABLE)}) {
            int calls = hostDefDriverCallCount;
            EXPECT_EQ(send(0, message), 1);
            EXPECT_EQ(hostDefDriverCallCount, calls + 1) << "the codec passes it on";
            EXPECT_EQ(hostLastDefDriverCall.message, message);
        }
    }
    // A first argument of 0 switches the override off, so later tests get the ordinary default
    // answers.
    hostOverrideDefDriverResult(0, 0);
}

TEST(DriverEntry, MessagesWithoutAnInstanceGoToTheDefaultProcedure)
{
    hostOverrideDefDriverResult(1, 4321);
    struct Row {
        DWORD_PTR id;
        UINT message;
    } rows[] = {{0, DRV_CLOSE}, {1, ICM_GETINFO}, {1, 0x4000}, {0, ICM_DECOMPRESS}, {1, 0x0800}};
    for (const Row& row : rows) {
        int calls = hostDefDriverCallCount;
        // Calls DriverProc directly to choose the driver handle as well. The values 9, 11 and 22
        // are all different, so arguments swapped or dropped on the way would be noticed.
        EXPECT_EQ(DriverProc(row.id, reinterpret_cast<HDRVR>(9), row.message, 11, 22), 4321);
        EXPECT_EQ(hostDefDriverCallCount, calls + 1);
        EXPECT_EQ(hostLastDefDriverCall.driverId, row.id);
        EXPECT_EQ(hostLastDefDriverCall.driverHandle, reinterpret_cast<HDRVR>(9));
        EXPECT_EQ(hostLastDefDriverCall.message, row.message);
        EXPECT_EQ(hostLastDefDriverCall.lParam1, 11);
        EXPECT_EQ(hostLastDefDriverCall.lParam2, 22);
    }
    hostOverrideDefDriverResult(0, 0);
}

TEST(DriverEntry, IdsThatAreNotLiveInstancesAreRefusedUntouched)
{
    // A closed instance's id, and a record the driver never opened: codec
    // messages answer ICERR_BADPARAM, driver messages 0, and neither reaches
    // the record or the default procedure.
    send(0, DRV_LOAD);
    ICOPEN open = videoOpen();
    DWORD_PTR closed = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    ASSERT_GT(closed, 1u);
    // The id now points to freed memory, so refusing it has to rest on the id alone and not on
    // anything read through it.
    ASSERT_EQ(send(closed, DRV_CLOSE), 1);
    CodecInstance orphan{};
    // Gives a wrongly accepted ICM_DECOMPRESS_END something to change, which the byte comparison
    // below would then reveal.
    orphan.decompressBegun = 1;
    unsigned char untouched[sizeof orphan];
    std::memcpy(untouched, &orphan, sizeof orphan);
    // If a message slipped through to the default procedure, the answer would be 77 and match no
    // row.
    hostOverrideDefDriverResult(1, 77);
    int allocs = hostLiveLocalAllocs;
    int defaultCalls = hostDefDriverCallCount;
    CodecState state{};
    BITMAPINFOHEADER in = bitmapHeader(2, 1, 16, mmioFOURCC('Y', 'U', 'Y', '2'));
    BITMAPINFOHEADER out = bitmapHeader(2, 1, 16, BI_RGB);
    uint8_t frame[4] = {}, dst[4] = {};
    // The record is complete and describes a 2 x 1 frame, so the refusal is due to the id and not
    // to a bad request.
    ICDECOMPRESS record{0, &in, frame, &out, dst, 0};
    struct Row {
        UINT message;
        LPARAM a, b;
        LRESULT result;
    } rows[] = {
        {ICM_GETSTATE, LPARAM(&state), sizeof state, ICERR_BADPARAM},
        {ICM_DECOMPRESS, LPARAM(&record), sizeof record, ICERR_BADPARAM},
        {ICM_DECOMPRESS_END, 0, 0, ICERR_BADPARAM},
        {ICM_GETINFO, 0, 0, ICERR_BADPARAM},
        {0x0800, 0, 0, 0}, // a driver message the codec leaves to the default procedure
        {DRV_CLOSE, 0, 0, 0},
    };
    for (DWORD_PTR id : {closed, DWORD_PTR(&orphan)})
        for (const Row& row : rows)
            EXPECT_EQ(send(id, row.message, row.a, row.b), row.result) << row.message;
    EXPECT_EQ(std::memcmp(&orphan, untouched, sizeof orphan), 0);
    EXPECT_EQ(hostLiveLocalAllocs, allocs);
    EXPECT_EQ(hostDefDriverCallCount, defaultCalls);
    // The tag was zero before the messages, so ICM_GETSTATE wrote nothing into the caller's
    // buffer.
    EXPECT_EQ(state.tag, 0u);
    hostOverrideDefDriverResult(0, 0);
    send(0, DRV_FREE);
}

TEST(DriverEntry, OpenFailsWhileEveryInstanceSlotIsTaken)
{
    std::vector<DWORD_PTR> ids;
    // Fills every slot. This counts on no other instance being open, so a test that leaks one
    // makes an open fail here.
    for (int i = 0; i < liveInstanceCapacity; ++i) {
        ICOPEN open = videoOpen();
        ids.push_back(DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open))));
        ASSERT_GT(ids.back(), 1u) << i;
    }
    int allocs = hostLiveLocalAllocs;
    ICOPEN full = videoOpen();
    EXPECT_EQ(send(0, DRV_OPEN, 0, LPARAM(&full)), 0);
    // A full table is reported with the same code as a lack of memory.
    EXPECT_EQ(full.dwError, ICERR_MEMORY);
    EXPECT_EQ(hostLiveLocalAllocs, allocs) << "the refused instance is not kept";
    // A closed slot serves the next open.
    EXPECT_EQ(send(ids.back(), DRV_CLOSE), 1);
    ICOPEN again = videoOpen();
    ids.back() = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&again)));
    EXPECT_GT(ids.back(), 1u);
    for (DWORD_PTR id : ids)
        EXPECT_EQ(send(id, DRV_CLOSE), 1);
}

TEST(DriverEntry, InstancesOpenedAndClosedOnTwoThreads)
{
    // Every open on either thread gets a live id, every close answers 1 once;
    // afterwards every slot is free again.
    auto openClose = [](int& failures) {
        for (int i = 0; i < 2000; ++i) {
            ICOPEN open = videoOpen();
            DWORD_PTR id = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
            CodecState state{};
            // The chain stops at its first failure, so a failed open is not followed by messages
            // to a bad id, and each round adds at most 1. The second close must answer 0 because
            // the instance is already gone.
            failures += id <= 1 || send(id, ICM_GETSTATE, LPARAM(&state), 8) != 8 ||
                        send(id, DRV_CLOSE) != 1 || send(id, DRV_CLOSE) != 0;
        }
    };
    // Each thread has its own counter, read only after both joins, so the counting needs no lock.
    int firstFailures = 0, secondFailures = 0;
    std::thread first(openClose, std::ref(firstFailures));
    std::thread second(openClose, std::ref(secondFailures));
    first.join();
    second.join();
    EXPECT_EQ(firstFailures, 0);
    EXPECT_EQ(secondFailures, 0);
    std::vector<DWORD_PTR> ids;
    // Taking every slot once more shows that none was lost: a single slot left occupied by the
    // threads would make the last open fail.
    for (int i = 0; i < liveInstanceCapacity; ++i) {
        ICOPEN open = videoOpen();
        ids.push_back(DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open))));
        EXPECT_GT(ids.back(), 1u) << i;
    }
    for (DWORD_PTR id : ids)
        send(id, DRV_CLOSE);
}

TEST(DriverEntry, CloseEndsADecompressionLeftBegunAndFreesTheRecord)
{
    send(0, DRV_LOAD);
    ICOPEN open = videoOpen();
    LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
    ASSERT_NE(id, 0);
    // Set by hand, without a begin message, to stand for a caller that closes before it ends its
    // decompression.
    reinterpret_cast<CodecInstance*>(id)->decompressBegun = 1;
    int allocs = hostLiveLocalAllocs;
    EXPECT_EQ(send(DWORD_PTR(id), DRV_CLOSE), 1);
    EXPECT_EQ(hostLiveLocalAllocs, allocs - 2); // the record and its decoder
    send(0, DRV_FREE);
}

TEST(DriverEntry, LoadAndFreeAlwaysAnswerOne)
{
    // Loads may nest: two loads are matched by two frees, and a further load and free after that
    // are answered the same way.
    EXPECT_EQ(send(0, DRV_LOAD), 1);
    EXPECT_EQ(send(0, DRV_LOAD), 1);
    EXPECT_EQ(send(0, DRV_FREE), 1);
    EXPECT_EQ(send(0, DRV_FREE), 1);
    EXPECT_EQ(send(0, DRV_LOAD), 1);
    EXPECT_EQ(send(0, DRV_FREE), 1);
}

TEST(DriverEntry, AttachHookRecordsTheModuleOnceAndAlwaysSucceeds)
{
    // The library recorded itself when it was loaded.
    HMODULE recorded = moduleHandle;
    ASSERT_NE(recorded, nullptr);
    // An invented handle that the test only compares.
    auto* other = reinterpret_cast<HMODULE>(0x1234);
    // With a module already recorded, not even a process attach may replace it, and a detach may
    // not clear it.
    for (DWORD reason : {DWORD(DLL_PROCESS_ATTACH), DWORD(DLL_THREAD_ATTACH), DWORD(DLL_THREAD_DETACH),
                         DWORD(DLL_PROCESS_DETACH)})
        EXPECT_EQ(attachHook(other, reason, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, recorded);

    // Clears the record so that the first recording can be watched: a thread attach leaves it null
    // and a process attach fills it in.
    moduleHandle = nullptr;
    EXPECT_EQ(attachHook(other, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, nullptr) << "only a process attach records the module";
    EXPECT_EQ(attachHook(other, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, other);
    // Puts the real module back, so the invented handle does not stay in the global after this
    // test.
    moduleHandle = recorded;
}

} // namespace
