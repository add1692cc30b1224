/*
 * Walks a JPEG's marker segments from the start-of-image marker to the first frame header and
 * reads the size there.
 */
#include "client/frame_header.h"

namespace kv::tools {

bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t at = 2;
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
        if (marker == 0xDA || marker == 0xD9)
            return false;
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        // The length counts its own two bytes. This check also keeps the reads below inside the
        // data.
        if (length < 2 || at + 2 + length > size)
            return false;
        // The three codes left out of the range are DHT, JPG and DAC, which carry no frame size.
        bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frameHeader) {
            if (length < 7)
                return false;
            // Big-endian, height first: 01 E0 02 80 is 640x480.
            height = int32_t(data[at + 5]) << 8 | data[at + 6];
            width = int32_t(data[at + 7]) << 8 | data[at + 8];
            return width > 0 && height > 0;
        }
        at += 2 + length;
    }
    return false;
}

} // namespace kv::tools
