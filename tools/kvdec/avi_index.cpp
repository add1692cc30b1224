#include "avi_index.h"

#include <cstdio>
#include <cstring>

namespace {
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
} // namespace

int64_t countIndexedFrames(const std::string& path, int stream)
{
    if (stream < 0 || stream > 99)
        return -1;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    char number[3];
    std::snprintf(number, sizeof number, "%02d", stream);
    int64_t count = -1;
    // The RIFF form's chunks, one after another, up to idx1.
    long at = 12;
    uint8_t head[8];
    while (std::fseek(f, at, SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
        uint32_t size = le32(head + 4);
        if (std::memcmp(head, "idx1", 4) != 0) {
            at += 8 + long((size + 1) & ~1u);
            continue;
        }
        count = 0;
        uint8_t entry[16];
        for (uint32_t read = 0; read + 16 <= size && std::fread(entry, 1, 16, f) == 16; read += 16)
            if (std::memcmp(entry, number, 2) == 0 && entry[2] == 'd' && (entry[3] == 'c' || entry[3] == 'b'))
                ++count;
        break;
    }
    std::fclose(f);
    return count;
}
