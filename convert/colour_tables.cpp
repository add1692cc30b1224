/*
 * Gives the table-building step an empty body, the tables being compile-time constants.
 */
#include "convert/colour_tables.h"

namespace kv::convert {

void buildColourTables() {}

} // namespace kv::convert
