#include "client/frame_header.h"

namespace kv::tools {

namespace {
// The number of lines a DNL segment gives at the end of the first scan,
// whose header segment starts at `at`; 0 when the scan ends on another
// marker, or the data on none.
int32_t lineCountAfterScan(const uint8_t* data, size_t size, size_t at)
{
    size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
    for (at += 2 + length; at + 1 < size; ++at) {
        if (data[at] != 0xFF)
            continue;
        uint8_t next = data[at + 1];
        // A stuffed zero, a fill byte or a restart marker: the scan goes on.
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7))
            continue;
        if (next != 0xDC || at + 6 > size)
            return 0;
        return int32_t(data[at + 4]) << 8 | data[at + 5];
    }
    return 0;
}
} // namespace

bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t at = 2;
    bool framed = false; // a frame header waits for its DNL
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9)
            return false;
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return false;
        if (marker == 0xDA) {
            if (!framed)
                return false;
            height = lineCountAfterScan(data, size, at);
            return height > 0;
        }
        bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frameHeader) {
            if (length < 7)
                return false;
            height = int32_t(data[at + 5]) << 8 | data[at + 6];
            width = int32_t(data[at + 7]) << 8 | data[at + 8];
            if (width <= 0)
                return false;
            if (height > 0)
                return true;
            framed = true;
        }
        at += 2 + length;
    }
    return false;
}

} // namespace kv::tools
