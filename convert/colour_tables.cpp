#include "convert/colour_tables.h"

#include "convert/pixel_lookups.h"

ColourTables colourTables;

void buildColourTables()
{
    // Integer division truncates towards zero, which is the rounding the
    // tables are defined with (a negative quotient is rounded up).
    for (int32_t i = 0; i < 256; ++i) {
        colourTables.lumaScale[i] = (i * 11644) / 10000;
        colourTables.crToRed[i] = (i * 15938 - 2221300) / 10000;
        colourTables.cbToBlue[i] = (i * 20238 - 2771300) / 10000;
        colourTables.lumaToGreen[i] = (i * 19837 - 311710) / 10000;
        colourTables.redToGreen[i] = (i * 5094) / 10000;
        colourTables.blueToGreen[i] = (i * 1942) / 10000;
    }
    // The conversions' folded lookups are derived from these.
    buildPixelLookups();
}
