// The DLL's resources as the platform reads them: the version block through
// the version library, and the CONFIGURE dialog template in its binary form.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "host_codec.h"

namespace {

// Looks up one string under the 040904E4 table, the language and code page pair that versionBlock
// checks in Translation. The query returns a pointer into the block, and returning a std::string
// copies the text out of it. A failed lookup gives "<missing>", which equals none of the expected
// values, so the comparison in versionBlock fails with a readable text.
std::string versionString(const std::vector<char>& block, const char* name)
{
    std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return "<missing>";
    return value;
}

void versionBlock()
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(dllPath, &handle);
    CHECK(size > 0);
    // Without a size there is no block to read, and every later query depends on it.
    if (!size)
        return;
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoA(dllPath, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" selects the fixed part of the block. The pointer refers to memory inside
    // `block`, which therefore has to outlive `fixed`.
    CHECK(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    CHECK(fixed != nullptr && length >= sizeof *fixed);
    if (fixed) {
        CHECK_EQ(fixed->dwSignature, 0xFEEF04BD);
        CHECK_EQ(fixed->dwFileVersionMS, 0x00010000); // 1.0.1015.3
        CHECK_EQ(fixed->dwFileVersionLS, (1015u << 16) | 3u);
        CHECK_EQ(fixed->dwProductVersionMS, 0x00010001); // 1.1.0.1
        CHECK_EQ(fixed->dwProductVersionLS, 0x00000001);
        // Only the flag bits that the mask declares valid are compared, so stray bits outside it
        // do not matter.
        CHECK_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0);
        CHECK_EQ(fixed->dwFileOS, VOS__WINDOWS32);
        CHECK_EQ(fixed->dwFileType, VFT_DRV);
        CHECK_EQ(fixed->dwFileSubtype, VFT2_DRV_INSTALLABLE);
    }

    WORD* translation = nullptr;
    CHECK(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of words, a language and a code page. A second translation
    // would make the length 8 and fail here.
    CHECK_EQ(length, 4);
    if (translation && length >= 4) {
        // Together the two words spell the table name 040904E4 that versionString puts in its
        // path.
        CHECK_EQ(translation[0], 0x0409);
        CHECK_EQ(translation[1], 0x04E4);
    }

    struct Expected {
        const char* name;
        const char* value;
    } strings[] = {
        {"FileDescription", "Korvane 32-bit YUY2 Decompression driver"},
        {"FileVersion", "1.00.03.1015"},
        {"ProductVersion", "1.01.01"},
        {"OriginalFilename", "kmvjpg.drv"},
        {"CompanyName", "Korvane"},
        {"LegalCopyright", "Copyright (C) Korvane. All rights reserved."},
        {"ProductName", "Korvane V5820 Video Decompressor"},
        {"InternalName", "KV5820"},
    };
    for (const Expected& e : strings) {
        std::string actual = versionString(block, e.name);
        // The actual text is printed before the check, because the check itself sees only a true
        // or false comparison.
        if (actual != e.value)
            std::printf("  %s is \"%s\"\n", e.name, actual.c_str());
        CHECK(actual == e.value);
    }
}

// Reads the parts of a DLGTEMPLATE in order.
struct TemplateReader {
    // The cursor into the template. Every read moves it forward and nothing checks for the end, so
    // callers must read the fields in the order they are stored.
    const BYTE* at;
    WORD word()
    {
        WORD w;
        // Copied rather than read through a cast pointer, since a field may lie at an address
        // unsuited to its type.
        std::memcpy(&w, at, 2);
        at += 2;
        return w;
    }
    DWORD dword()
    {
        DWORD d;
        std::memcpy(&d, at, 4);
        at += 4;
        return d;
    }
    // Positions and sizes are stored as signed 16-bit values: the word 0xFFFF reads as -1.
    short coordinate() { return short(word()); }
    // A name field: an ordinal (0xFFFF then the number) or a zero-ended string.
    std::wstring name(int* ordinal = nullptr)
    {
        // Set to -1 first, so a caller can tell a string from an ordinal, which lies between 0 and
        // 65535.
        if (ordinal)
            *ordinal = -1;
        WORD first = word();
        if (first == 0xFFFF) {
            WORD number = word();
            if (ordinal)
                *ordinal = number;
            // The words 0xFFFF 0x0080 give "#128" and set the ordinal to 128.
            return L"#" + std::to_wstring(number);
        }
        std::wstring text;
        // The first word is already part of the text. If it is zero the loop does not run and the
        // name is empty, having used up just that one word.
        for (WORD c = first; c != 0; c = word())
            text += wchar_t(c);
        return text;
    }
    // Alignment counts from the start of the template, not from address zero: a cursor at offset 6
    // moves to 8, one at offset 8 stays.
    void alignToDword(const BYTE* base)
    {
        while ((at - base) % 4)
            ++at;
    }
};

void dialogTemplate()
{
    // Loaded as a data file, the DLL is mapped for its resources without its entry point being
    // run.
    HMODULE module = LoadLibraryExA(dllPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    CHECK(module != nullptr);
    if (!module)
        return;
    // The codec asks for "Configure": names are matched without regard to case.
    HRSRC found = FindResourceA(module, "Configure", MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    CHECK(found != nullptr);
    // The bytes belong to the loaded module, so it may be freed only after the last control has
    // been read.
    const BYTE* base = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found)))
                             : nullptr;
    CHECK(base != nullptr);
    if (!base) {
        FreeLibrary(module);
        return;
    }
    TemplateReader r{base};
    // Each check from here on also advances the reader. Removing or reordering one shifts every
    // field after it.
    CHECK_EQ(r.dword(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    CHECK_EQ(r.dword(), 0); // no extended style
    // Kept in a variable because it also limits the loop over the controls.
    WORD count = r.word();
    CHECK_EQ(count, 13);
    CHECK_EQ(r.coordinate(), 20);
    CHECK_EQ(r.coordinate(), 24);
    CHECK_EQ(r.coordinate(), 198);
    CHECK_EQ(r.coordinate(), 114);
    CHECK(r.name() == L"");          // no menu
    CHECK(r.name() == L"");          // the standard dialog class
    CHECK(r.name() == L"Configure"); // caption
    // The point size and the typeface are present only because the style checked above contains
    // DS_SETFONT.
    CHECK_EQ(r.word(), 8);
    CHECK(r.name() == L"Helv");

    // The ordinals by which a dialog template names the predefined window classes.
    constexpr int button = 0x80, statik = 0x82, scrollBar = 0x84;
    struct Control {
        int classOrdinal;
        WORD id;
        const wchar_t* text;
        short x, y, w, h;
        // Holds only what differs between controls; the loop adds WS_CHILD and WS_VISIBLE, which
        // all of them share.
        DWORD style;
    } controls[] = {
        {statik, 0xFFFF, L"Korvane 32-bit YUY2 Decompression driver", 0, 2, 198, 20,
         SS_CENTER | WS_GROUP},
        {statik, 0xFFFF, L"Copyright (C) Korvane. All rights reserved.", 0, 14, 198, 20,
         SS_CENTER | WS_GROUP},
        {statik, 0xFFFF, L"Version: ", 0, 24, 98, 20, SS_RIGHT | WS_GROUP},
        {statik, 0xFFFF, L"1.00.03.1015", 100, 24, 98, 20, SS_LEFT | WS_GROUP},
        {button, IDOK, L"OK", 155, 61, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {button, IDCANCEL, L"Cancel", 155, 86, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {statik, 0xFFFF, L"", 1, 48, 197, 2, SS_BLACKRECT},
        {statik, 0xFFFF, L"&Pixel Drop Ratio:", 7, 55, 103, 8, SS_LEFT | WS_GROUP},
        {statik, 102, L"Text", 103, 55, 44, 10, SS_RIGHT},
        {scrollBar, 101, L"", 7, 68, 140, 11, SBS_HORZ | WS_TABSTOP},
        {statik, 0xFFFF, L"&Drop Color Bits:", 7, 84, 103, 8, SS_LEFT | WS_GROUP},
        {statik, 104, L"Text2", 103, 84, 44, 10, SS_RIGHT},
        {scrollBar, 103, L"", 7, 97, 140, 11, SBS_HORZ | WS_TABSTOP},
    };
    // Limited by the template's own count and by the table's 13 rows, so a wrong count can run
    // past neither.
    for (int i = 0; i < count && i < 13; ++i) {
        const Control& c = controls[i];
        // Every control record starts on a 4-byte boundary, while the text before it can end on
        // any even offset.
        r.alignToDword(base);
        DWORD style = r.dword();
        if (style != (WS_CHILD | WS_VISIBLE | c.style))
            std::printf("  control %d has style %08lx\n", i + 1, (unsigned long)style);
        CHECK_EQ(style, WS_CHILD | WS_VISIBLE | c.style);
        CHECK_EQ(r.dword(), 0);
        CHECK_EQ(r.coordinate(), c.x);
        CHECK_EQ(r.coordinate(), c.y);
        CHECK_EQ(r.coordinate(), c.w);
        CHECK_EQ(r.coordinate(), c.h);
        CHECK_EQ(r.word(), c.id);
        // A class given as a string leaves this at -1, which matches no row of the table.
        int ordinal = -1;
        r.name(&ordinal);
        CHECK_EQ(ordinal, c.classOrdinal);
        // Read without an ordinal, so a text stored as a resource number would show up as "#n" and
        // fail the comparison.
        std::wstring text = r.name();
        if (text != c.text)
            std::printf("  control %d has text \"%ls\"\n", i + 1, text.c_str());
        CHECK(text == c.text);
        WORD extra = r.word(); // creation data
        CHECK_EQ(extra, 0);
        r.at += extra;
    }
    FreeLibrary(module);
}

} // namespace

const hostcheck::Case resourceCases[] = {
    {"resources: version block", versionBlock},
    {"resources: CONFIGURE template", dialogTemplate},
};
// Taken from the array itself, so a new case needs only its row above.
const int resourceCaseCount = int(sizeof resourceCases / sizeof resourceCases[0]);
