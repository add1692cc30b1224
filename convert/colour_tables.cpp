#include "convert/colour_tables.h"

void buildColourTables() {}
