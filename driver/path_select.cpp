#include "path_select.h"

#include "convert/conversion_path.h"

void selectArithmeticPath(int32_t fast, int32_t vectorLevel)
{
    conversionUseFastPath = fast;
    conversionVectorLevel = vectorLevel;
}
