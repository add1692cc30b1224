#include "path_select.h"

#include "convert/conversion_path.h"
#include "jpeg/decoder.h"

void selectArithmeticPath(int32_t fast, int32_t vectorLevel)
{
    decoderUseFastPath = fast;
    conversionUseFastPath = fast;
    decoderVectorLevel = vectorLevel;
    conversionVectorLevel = vectorLevel;
}
