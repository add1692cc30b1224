/*
 * Both settings start at zero, meaning the table-driven reference path.
 */
#include "convert/conversion_path.h"

int32_t conversionUseFastPath = 0;
int32_t conversionVectorLevel = 0;
