// The host library's choice of arithmetic path (arithmetic_path.h): the
// instances opened after the call take it, whatever the processor check
// says; automatic gives the check back.
#include <gtest/gtest.h>

#include "tests/common/codec_fixture.h"
#include "driver/arithmetic_path.h"
#include "driver/frame_decoder.h"

using namespace kv::driver;

namespace {

// The path an instance opened now takes: 1 fast, 0 reference.
int pathOfNextOpen()
{
    ICOPEN open = videoOpen();
    const LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
    EXPECT_NE(id, 0);
    if (!id)
        return -1;
    const int fast = reinterpret_cast<CodecInstance*>(id)->frameDecoder->decoder.kernels.fastPath;
    send(DWORD_PTR(id), DRV_CLOSE);
    return fast;
}

TEST(ArithmeticPath, InstancesOpenedAfterTheCallTakeIt)
{
    struct Case {
        int32_t chosen;
        int processorCheck; // what the processor check answers meanwhile
        int expected;       // the next open's path
    };
    const Case cases[] = {
        {kv5820PathReference, 1, 0}, {kv5820PathFast, 0, 1},      {kv5820PathFast, 1, 1},
        {kv5820PathReference, 0, 0}, {kv5820PathAutomatic, 1, 1}, {kv5820PathAutomatic, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.chosen << ", check " << c.processorCheck);
        hostReportMmx(c.processorCheck);
        EXPECT_EQ(kv5820SetArithmeticPath(c.chosen), 1);
        EXPECT_EQ(pathOfNextOpen(), c.expected);
    }
    kv5820SetArithmeticPath(kv5820PathAutomatic);
    hostReportMmx(-1);
}

TEST(ArithmeticPath, AnOpenInstanceKeepsItsPath)
{
    ASSERT_EQ(kv5820SetArithmeticPath(kv5820PathFast), 1);
    ICOPEN open = videoOpen();
    const LRESULT id = send(0, DRV_OPEN, 0, LPARAM(&open));
    ASSERT_NE(id, 0);
    ASSERT_EQ(kv5820SetArithmeticPath(kv5820PathReference), 1);
    EXPECT_EQ(pathOfNextOpen(), 0);
    EXPECT_EQ(reinterpret_cast<CodecInstance*>(id)->frameDecoder->decoder.kernels.fastPath, 1);
    send(DWORD_PTR(id), DRV_CLOSE);
    kv5820SetArithmeticPath(kv5820PathAutomatic);
}

TEST(ArithmeticPath, AnUnknownValueIsRefusedAndChangesNothing)
{
    hostReportMmx(1);
    ASSERT_EQ(kv5820SetArithmeticPath(kv5820PathReference), 1);
    for (int32_t value : {-1, 3, 255, INT32_MIN}) {
        EXPECT_EQ(kv5820SetArithmeticPath(value), 0) << value;
        EXPECT_EQ(pathOfNextOpen(), 0) << value;
    }
    kv5820SetArithmeticPath(kv5820PathAutomatic);
    hostReportMmx(-1);
}

} // namespace
