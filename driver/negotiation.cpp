// Decompression format negotiation: what the codec accepts, what it proposes,
// and the begin/end bracket around frames.
#include "negotiation.h"

LRESULT end(CodecInstance* instance)
{
    if (!instance->decompressBegun)
        return ICERR_ERROR;
    instance->decompressBegun = 0;
    return ICERR_OK;
}
