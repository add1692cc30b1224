/*
 * Fills both layout tables in one pass over the biased sums: index k stands for the sum k -
 * lookupBias, clamped to a byte before any table is read.
 */
#include "convert/pixel_lookups.h"

PixelLookups lookups555;
PixelLookups lookupsBgr;

namespace {
int32_t clampByte(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
} // namespace

void buildPixelLookups()
{
    for (int32_t k = 0; k < lookupSize; ++k) {
        uint32_t c = uint32_t(clampByte(k - lookupBias));
        uint32_t redShare = uint32_t(colourTables.redToGreen[c]) << 24;
        uint32_t blueShare = uint32_t(colourTables.blueToGreen[c]) << 24;
        // For k = 420, c is 100 and its field 12.
        lookups555.red[k] = ((c >> 3) << 10) | redShare;
        lookups555.blue[k] = (c >> 3) | blueShare;
        lookups555.green[k] = (c >> 3) << 5;
        lookupsBgr.red[k] = (c << 16) | redShare;
        lookupsBgr.blue[k] = c | blueShare;
        lookupsBgr.green[k] = c << 8;
    }
}
