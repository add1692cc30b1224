/*
 * Sets all 64 coefficients of a 16-bit block to zero.
 */
#include "jpeg/idct_fast.h"

namespace kv::jpeg {

void clearBlock16(int16_t* block)
{
    for (int i = 0; i < 64; ++i)
        block[i] = 0;
}

} // namespace kv::jpeg
