/*
 * Encodes a packed RGB buffer as one PNG through libpng. writePng opens a pending file, has
 * writeRows put the whole image into its stream, and commits it after that succeeds; a failed
 * encode abandons it instead. Failures are reported through `error`, with text from libpng or from
 * errno.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "output_file.h"

namespace kv::tools {

namespace {
// libpng reports errors by longjmp; the jump lands in writeRows below.
void onPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}
// Left empty because libpng's default handler would print warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

bool writeRows(FILE* stream, int width, int height, const std::vector<uint8_t>& rgb, int level,
               std::string& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below returns here with a nonzero setjmp, so cleanup sits in one
    // place. `png` and `info` are not changed after setjmp, so they still hold their values after
    // the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    // `rgb` must hold width * height * 3 bytes, top row first.
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgb[size_t(y) * width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

bool writePng(const OutputTarget& target, int width, int height, const std::vector<uint8_t>& rgb,
              int level, std::string& error)
{
    PendingFile file;
    if (!openPending(file, target)) {
        error = std::strerror(errno);
        return false;
    }
    if (!writeRows(file.stream, width, height, rgb, level, error)) {
        abandonPending(file);
        return false;
    }
    if (!commitPending(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kv::tools
