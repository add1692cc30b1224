#include "convert/conversion_path.h"

int32_t conversionUseFastPath = 0;
