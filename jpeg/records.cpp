/*
 * Defines global pointers to the three decoder records, null from program start.
 */
#include "jpeg/records.h"

TableSet* tableSet = nullptr;
FrameHeader* frameHeader = nullptr;
ScanHeader* scanHeader = nullptr;
