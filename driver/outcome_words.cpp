/*
 * Turns an outcome number and the facts of a frame header into one sentence in the caller's
 * buffer. The number selects a line of text from one of two outcome tables, and fillIn copies that
 * text while replacing each braced field through the local table of facts. All output is appended
 * through a single Words, whose length serves both as the return value and as the test of whether
 * a fact had anything to say. outcomeLasts shares the table lookup but writes nothing.
 */
#include "driver/outcome_words.h"

#include <string_view>

#include "driver/frame_outcome.h"
#include "jpeg/decoder_record.h"

namespace kv::driver {
using jpeg::FrameFacts;

namespace {

// The frame buffer's size, as the words name it.
constexpr int32_t frameBufferWidth = 640;
constexpr int32_t frameBufferHeight = 480;
// At 4:2:0 a pixel takes one luma byte and half a byte of chroma, so 640 x 480 x 3 / 2 = 460800
// bytes.
static_assert(int64_t(frameBufferWidth) * frameBufferHeight * 3 / 2 == jpeg::frameBufferSize,
              "the words name another frame buffer than the decoder's");

// Words into a caller's buffer, NUL-terminated after every character and cut
// where the buffer ends.
class Words {
public:
    // One character of the capacity is kept back for the NUL. With a capacity of 0 the room is 0
    // as well, and the buffer is never touched.
    Words(char* out, size_t capacity) : text(out), room(capacity > 0 ? capacity - 1 : 0)
    {
        if (capacity > 0)
            text[0] = '\0';
    }
    Words& operator<<(std::string_view words)
    {
        for (char c : words)
            put(c);
        return *this;
    }
    Words& operator<<(int64_t number)
    {
        char digits[20];
        int count = 0;
        // Negating after the conversion to unsigned keeps the most negative int64_t defined. Its
        // magnitude has 19 digits, which fit in the array.
        uint64_t rest = number < 0 ? 0 - uint64_t(number) : uint64_t(number);
        // Digits come out lowest first and are written back in reverse; testing at the end lets
        // zero still give "0".
        do {
            digits[count++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (number < 0)
            put('-');
        while (count > 0)
            put(digits[--count]);
        return *this;
    }
    size_t length() const { return used; }

private:
    void put(char c)
    {
        // Characters past the room are dropped and not counted: with a capacity of 4, "640x480"
        // leaves "640" and length() at 3.
        if (used < room) {
            text[used++] = c;
            text[used] = '\0';
        }
    }
    char* text;
    size_t room;
    size_t used = 0;
};

void writeSize(Words& w, int64_t width, int64_t height) { w << width << "x" << height; }

void writeSampling(Words& w, const FrameFacts& f)
{
    const int32_t* h = f.hSampling;
    const int32_t* v = f.vSampling;
    // Zero factors first: they would divide below.
    if (h[1] == 0 || v[1] == 0 || h[1] != h[2] || v[1] != v[2] || h[0] % h[1] || v[0] % v[1]) {
        w << "with its own sampling factors";
        return;
    }
    // Luma factors 2 and 2 over chroma factors 1 and 1 give x = 2, y = 2, hence 4:2:0. A whole
    // ratio without a name, such as 4 by 2, is written "4x2".
    const int32_t x = h[0] / h[1], y = v[0] / v[1];
    const char* name = x == 1 && y == 1   ? "4:4:4"
                       : x == 2 && y == 1 ? "4:2:2"
                       : x == 1 && y == 2 ? "4:4:0"
                       : x == 4 && y == 1 ? "4:1:1"
                       : x == 2 && y == 2 ? "4:2:0"
                                          : nullptr;
    if (name)
        w << name;
    else
        writeSize(w, x, y);
}

void writeCodingProcess(Words& w, int32_t marker)
{
    switch (marker) {
    case 0xC1:
        w << "an extended sequential JPEG frame; the codec decodes baseline frames only";
        return;
    case 0xC2:
        w << "a progressive JPEG frame; the codec decodes baseline frames only";
        return;
    case 0xC3:
        w << "a lossless JPEG frame; the codec decodes baseline frames only";
        return;
    default:
        // Markers 0xCD to 0xCF are both hierarchical and arithmetic-coded, and are reported as
        // arithmetic-coded.
        w << (marker >= 0xC9 ? "arithmetic-coded; the codec decodes baseline (Huffman-coded) frames only"
                             : "a hierarchical JPEG frame; the codec decodes baseline frames only");
    }
}

// A number of components other than three, the way the frame header gives
// it; nothing for three.
void writeComponentCount(Words& w, const FrameFacts& f)
{
    if (f.componentCount == 1)
        w << "grayscale (one component); the codec decodes three components (Y, Cb, Cr) only";
    else if (f.componentCount != 3)
        w << f.componentCount << " components; the codec decodes three components (Y, Cb, Cr) only";
}

// What the facts of a frame are put in words from.
struct FactSource {
    const FrameFacts& facts;
    int32_t streamWidth;
    int32_t streamHeight;
};

// The facts the outcomes' words name in braces (jpeg/decode_outcome.h), each
// in words; nothing where the frame's facts have none to say.
struct Fact {
    std::string_view name;
    // A plain function pointer, so the lambdas below cannot capture; whatever a fact needs has to
    // come through FactSource.
    void (*write)(Words&, const FactSource&);
};
const Fact facts[] = {
    {"process", [](Words& w, const FactSource& s) { writeCodingProcess(w, s.facts.marker); }},
    {"precision", [](Words& w, const FactSource& s) { w << s.facts.precision; }},
    {"components", [](Words& w, const FactSource& s) { writeComponentCount(w, s.facts); }},
    {"layout",
     [](Words& w, const FactSource& s) {
         // An unchanged length means there are three components, and only then is the sampling the
         // thing to report.
         const size_t before = w.length();
         writeComponentCount(w, s.facts);
         if (w.length() == before) {
             w << "sampled ";
             writeSampling(w, s.facts);
             w << "; the codec decodes 4:2:0 frames only";
         }
     }},
    {"frameBuffer",
     [](Words& w, const FactSource&) { writeSize(w, frameBufferWidth, frameBufferHeight); }},
    {"size", [](Words& w, const FactSource& s) { writeSize(w, s.facts.width, s.facts.height); }},
    {"streamSize",
     [](Words& w, const FactSource& s) {
         // Widened before the negation, so that even the lowest int32_t height has a positive
         // counterpart.
         const int64_t height = s.streamHeight;
         writeSize(w, s.streamWidth, height < 0 ? -height : height);
     }},
    {"noFrameHeader",
     [](Words& w, const FactSource& s) {
         if (s.facts.marker == 0)
             w << "no frame header (SOF marker)";
     }},
    {"ownTables",
     [](Words& w, const FactSource& s) {
         if (s.facts.ownTables)
             w << " (coded with Huffman tables of its own)";
     }},
};

void writeFact(Words& w, std::string_view name, const FactSource& source)
{
    // A name not in the table writes nothing, so fillIn treats it like a fact with nothing to say.
    for (const Fact& fact : facts)
        if (fact.name == name) {
            fact.write(w, source);
            return;
        }
}

// The outcome's line of the decoder's table or the frame path's; null for a
// number neither has.
const jpeg::OutcomeWords* outcomeLine(int32_t outcome)
{
    for (const jpeg::OutcomeWords& line : jpeg::decodeOutcomeWords)
        if (line.number == outcome)
            return &line;
    for (const jpeg::OutcomeWords& line : framePathOutcomeWords)
        if (line.number == outcome)
            return &line;
    return nullptr;
}

// The line's words with each {fact} or {fact|words} filled in: the fact's
// words, or the words after the bar where the fact has none.
void fillIn(Words& w, std::string_view words, const FactSource& source)
{
    for (;;) {
        const size_t open = words.find('{');
        const size_t close = words.find('}', open);
        // Text without a complete pair of braces left is copied as it stands, which also ends the
        // loop.
        if (open == std::string_view::npos || close == std::string_view::npos) {
            w << words;
            return;
        }
        w << words.substr(0, open);
        const std::string_view field = words.substr(open + 1, close - open - 1);
        const size_t bar = field.find('|');
        // Measured after the literal text, so that only the fact's own output decides whether the
        // words after the bar are used.
        const size_t before = w.length();
        writeFact(w, field.substr(0, bar), source);
        if (w.length() == before && bar != std::string_view::npos)
            w << field.substr(bar + 1);
        // Scanning resumes after the closing brace, so braces in filled-in words would not be
        // expanded again.
        words.remove_prefix(close + 1);
    }
}

} // namespace

size_t writeOutcomeWords(int32_t outcome, const FrameFacts& frameFacts, int32_t streamWidth,
                         int32_t streamHeight, char* out, size_t capacity)
{
    const jpeg::OutcomeWords* line = outcomeLine(outcome);
    // The result is used unchecked below, so notTaken must keep a line in one of the two tables.
    if (line == nullptr)
        line = outcomeLine(int32_t(jpeg::DecodeOutcome::notTaken));
    Words w(out, capacity);
    fillIn(w, line->words, FactSource{frameFacts, streamWidth, streamHeight});
    return w.length();
}

bool outcomeLasts(int32_t outcome)
{
    // No fallback to notTaken here: an unknown number must not inherit that line's flag.
    const jpeg::OutcomeWords* line = outcomeLine(outcome);
    return line != nullptr && line->lasts;
}

} // namespace kv::driver
