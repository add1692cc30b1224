#include "path_select.h"

int32_t useFastPathDecoder = 0;
int32_t useFastPathConversion = 0;

void selectArithmeticPath(int32_t fast)
{
    useFastPathDecoder = fast;
    useFastPathConversion = fast;
}
