/*
 * Stores the given path and level unchanged, replacing the decoder's previous process-wide pair.
 */
#include "path_select.h"

#include "jpeg/decoder.h"

void selectArithmeticPath(int32_t fast, int32_t vectorLevel)
{
    decoderUseFastPath = fast;
    decoderVectorLevel = vectorLevel;
}
