/*
 * Walks the marker segments of a JPEG frame and names the first property that the codec does not
 * take. readMarkers collects the facts in one pass, without decoding a pixel; explainRefusedFrame
 * turns them into a sentence and refusalLasts into a yes or no. Huffman tables are compared with
 * those libjpeg-turbo writes, which standardTables gets by coding a tiny picture once and reading
 * it with the same readMarkers.
 */
#include "frame_scan.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct Component {
    // Both sampling factors come from one byte, so they range from 0 to 15: 0x22 gives h = 2 and v
    // = 2.
    int id = 0, h = 0, v = 0;
};

struct Markers {
    int sof = -1; // the frame header's marker, -1 for none
    int precision = 8, width = 0, height = 0;
    std::vector<Component> components;
    bool arithmeticTables = false; // DAC
    bool scan = false;             // SOS
    bool end = false;              // EOI
    bool headerCut = false;        // a segment before the first scan runs past the frame's end
    std::vector<std::vector<uint8_t>> huffmanTables; // each: class/id, 16 counts, symbols
};

int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// One segment may hold several tables back to back. Each takes 17 bytes plus as many symbols as
// its 16 counts add up to: a sum of 12 makes 29 bytes. A table that runs past the segment ends the
// split; those before it are kept.
void splitHuffmanTables(const uint8_t* p, size_t length, std::vector<std::vector<uint8_t>>& tables)
{
    size_t at = 0;
    while (at + 17 <= length) {
        size_t count = 0;
        for (int i = 1; i <= 16; ++i)
            count += p[at + size_t(i)];
        size_t end = at + 17 + count;
        if (end > length)
            return;
        tables.emplace_back(p + at, p + end);
        at = end;
    }
}

Markers readMarkers(const uint8_t* data, size_t size)
{
    Markers m;
    size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        // Fill bytes may precede a marker code: in FF FF C4 the code is C4.
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        int marker = data[at++];
        if (marker == 0xD9) {
            m.end = true;
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stuffing, TEM, restarts: no length
        // Inside entropy-coded data only a segment that may sit between
        // scans is one; any other marker is damage, passed over.
        bool betweenScans = marker == 0xC4 || marker == 0xDA || marker == 0xDB || marker == 0xDD ||
                            marker == 0xDC || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
        if (m.scan && !betweenScans)
            continue;
        // The length counts its own two bytes, so a value under 2 is invalid; 0 stands for a
        // length field that is itself cut off.
        size_t length = at + 2 <= size ? size_t(be16(data + at)) : 0;
        if (length < 2 || at + length > size) {
            // After the first scan a bad length is taken as damage and the walk resumes right
            // behind the marker code. Before it, the next segment cannot be located, so the walk
            // stops.
            if (m.scan)
                continue;
            m.headerCut = true;
            break;
        }
        const uint8_t* p = data + at + 2;
        size_t body = length - 2;
        // C4 (DHT), C8 (reserved) and CC (DAC) lie within this range but are not frame headers.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (m.sof < 0 && body >= 6) {
                m.sof = marker;
                m.precision = p[0];
                m.height = be16(p + 1);
                m.width = be16(p + 3);
                // The loop is bound by the declared count and by the bytes present: a body of 15
                // holds three components (6 + 9), while one of 12 yields two even if three are
                // declared.
                for (size_t c = 0; c < p[5] && 6 + 3 * c + 3 <= body; ++c)
                    m.components.push_back({p[6 + 3 * c], p[7 + 3 * c] >> 4, p[7 + 3 * c] & 15});
            }
        } else if (marker == 0xC4) {
            splitHuffmanTables(p, body, m.huffmanTables);
        } else if (marker == 0xCC) {
            m.arithmeticTables = true;
        } else if (marker == 0xDA) {
            m.scan = true;
        }
        at += length; // entropy-coded data after SOS is passed over byte by byte
    }
    return m;
}

// The standard tables (those of T.81 Annex K.3) as libjpeg-turbo writes them
// into a frame it codes without optimised tables.
const std::vector<std::vector<uint8_t>>& standardTables()
{
    // Built on the first call and kept. The picture's content does not matter, since tables
    // written without optimisation do not depend on it.
    static const std::vector<std::vector<uint8_t>> tables = [] {
        std::vector<uint8_t> pixels(16 * 16 * 3, 128);
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjhandle tj = tjInitCompress();
        std::vector<std::vector<uint8_t>> found;
        if (tj && tjCompress2(tj, pixels.data(), 16, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, 0) == 0)
            found = readMarkers(jpeg, size).huffmanTables;
        tjFree(jpeg);
        if (tj)
            tjDestroy(tj);
        return found;
    }();
    return tables;
}

// The class/id byte is compared too, so a standard table stored under another id counts as the
// frame's own. A frame that carries no table gives false.
bool ownHuffmanTables(const Markers& m)
{
    for (const auto& table : m.huffmanTables) {
        bool standard = false;
        for (const auto& known : standardTables())
            standard = standard || known == table;
        if (!standard)
            return true;
    }
    return false;
}

// Needs three components, which the caller checks first. The ratio of luma to chroma factors picks
// the name: 4x1 over 1x1 is "4:1:1", while 3x1 over 1x1 has no name here and gives "3x1".
std::string samplingName(const std::vector<Component>& c)
{
    // Zero factors first: they would divide below.
    if (c[1].h == 0 || c[1].v == 0 || c[1].h != c[2].h || c[1].v != c[2].v || c[0].h % c[1].h ||
        c[0].v % c[1].v)
        return "with its own sampling factors";
    int h = c[0].h / c[1].h, v = c[0].v / c[1].v;
    const char* name = h == 1 && v == 1   ? "4:4:4"
                       : h == 2 && v == 1 ? "4:2:2"
                       : h == 1 && v == 2 ? "4:4:0"
                       : h == 4 && v == 1 ? "4:1:1"
                       : h == 2 && v == 2 ? "4:2:0"
                                          : nullptr;
    return name ? std::string(name) : std::to_string(h) + "x" + std::to_string(v);
}
} // namespace

std::string explainRefusedFrame(const uint8_t* data, size_t size, int streamWidth, int streamHeight)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return "not a JPEG frame (it does not start with a start-of-image marker)";
    Markers m = readMarkers(data, size);
    if (m.sof < 0)
        return m.headerCut ? "cut short (it ends inside its headers)" : "no frame header (SOF marker)";
    // The order of the checks matters: samplingName relies on the component count tested before
    // it, and once a frame header is found, a cut is reported only if the format and size fit.
    switch (m.sof) {
    case 0xC0:
    case 0xC1:
        break;
    case 0xC2: return "a progressive JPEG frame; the codec decodes baseline frames only";
    case 0xC3: return "a lossless JPEG frame; the codec decodes baseline frames only";
    default:
        return m.sof >= 0xC9 ? "arithmetic-coded; the codec decodes baseline (Huffman-coded) frames only"
                             : "a hierarchical JPEG frame; the codec decodes baseline frames only";
    }
    if (m.precision != 8)
        return std::to_string(m.precision) + "-bit samples; the codec decodes 8-bit baseline frames only";
    if (m.arithmeticTables)
        return "arithmetic-coded; the codec decodes baseline (Huffman-coded) frames only";
    if (m.components.size() == 1)
        return "grayscale (one component); the codec decodes three components (Y, Cb, Cr) only";
    if (m.components.size() != 3)
        return std::to_string(m.components.size()) +
               " components; the codec decodes three components (Y, Cb, Cr) only";
    const auto& c = m.components;
    if (!(c[0].h == 2 && c[0].v == 2 && c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1))
        return "sampled " + samplingName(c) + "; the codec decodes 4:2:0 frames only";
    // A BITMAPINFOHEADER height may be negative (a top-down picture), so -480 matches a frame of
    // 480 lines.
    if (m.width != streamWidth || m.height != std::abs(streamHeight))
        return "sized " + std::to_string(m.width) + "x" + std::to_string(m.height) + ", not the stream's " +
               std::to_string(streamWidth) + "x" + std::to_string(std::abs(streamHeight));
    // Headers that end exactly between two segments leave headerCut false, so the missing scan is
    // tested as well.
    if (m.headerCut || !m.scan)
        return "cut short (it ends inside its headers)";
    if (!m.end)
        return "cut short (no end-of-image marker)";
    if (ownHuffmanTables(m))
        return "damaged entropy-coded data (coded with Huffman tables of its own)";
    return "damaged entropy-coded data";
}

bool refusalLasts(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    Markers m = readMarkers(data, size);
    if (m.sof < 0)
        return false;
    // These conditions mirror the format checks of explainRefusedFrame, so a format check added
    // there belongs here too. The component count must be tested before the sampling, which
    // indexes three components.
    if ((m.sof != 0xC0 && m.sof != 0xC1) || m.precision != 8 || m.arithmeticTables ||
        m.components.size() != 3)
        return true;
    const auto& c = m.components;
    return !(c[0].h == 2 && c[0].v == 2 && c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1);
}
