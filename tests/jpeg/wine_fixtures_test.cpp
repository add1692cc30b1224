// The Wine tests compare the DLL's output with planes stored beside their
// JPEG frames: libjpeg-turbo's accurate planes for the reference path, and
// this decoder's own fast-path planes for processors with MMX. Both must be
// what this build decodes, so that the stored planes cannot go stale.
// KV_WRITE_FAST_PLANES=1 rewrites the fast-path planes from this build.
// ownTables64x48.jpg is FFmpeg's MJPEG encoder at its defaults (tables of
// its own) over its testsrc2 picture.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jpeg/decoder.h"
#include "jpeg_test_support.h"
#include "tests/common/read_file.h"

using namespace kv::jpeg;

namespace {

bool writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes packed(const Planes& p)
{
    Bytes out = p.y;
    out.insert(out.end(), p.cb.begin(), p.cb.end());
    out.insert(out.end(), p.cr.begin(), p.cr.end());
    return out;
}

Bytes decodedPlanes(const Bytes& jpeg, int width, int height, int32_t fast)
{
    auto d = makeDecoder(fast, 0);
    GuardedOutput out;
    EXPECT_EQ(decodeInto(*d, jpeg, out.data()), DecodeOutcome::decoded);
    return packed(planesFromOutput(out.data(), width, height));
}

TEST_F(DecoderTest, WineFixturePlanesAreThisDecodersPlanes)
{
    struct Fixture {
        const char* name;
        int width, height;
    } fixtures[] = {{"frame64x48", 64, 48}, {"restart48x32", 48, 32}, {"ownTables64x48", 64, 48}};
    const bool rewrite = std::getenv("KV_WRITE_FAST_PLANES") != nullptr;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string base = std::string(KV_WINE_DATA_DIR) + "/" + f.name;
        const Bytes jpeg = readWholeFile(base + ".jpg");
        ASSERT_FALSE(jpeg.empty()) << base << ".jpg";
        EXPECT_EQ(readWholeFile(base + ".yuv"), decodedPlanes(jpeg, f.width, f.height, 0))
            << "reference planes";
        const Bytes fast = decodedPlanes(jpeg, f.width, f.height, 1);
        if (rewrite) {
            ASSERT_TRUE(writeFile(base + ".fast.yuv", fast));
        }
        EXPECT_EQ(readWholeFile(base + ".fast.yuv"), fast)
            << "fast-path planes; rerun with KV_WRITE_FAST_PLANES=1 to rewrite them";
    }
}

} // namespace
