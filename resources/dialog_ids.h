// Control ids of the CONFIGURE dialog, shared by the template and the dialog
// procedure.
#pragma once

#define IDC_RATIO_SCROLL 101 // pixel drop ratio, 1 to 16
#define IDC_RATIO_TEXT 102
#define IDC_BITS_SCROLL 103 // dropped colour bits, 0 to 4
#define IDC_BITS_TEXT 104
