// The configuration dialog and the about box through ICM_CONFIGURE and
// ICM_ABOUT, on the host's scripted dialog service: what the dialog shows,
// how each scroll code moves a setting, what OK and Cancel leave in the state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/dialog_ids.h"
#include "tests/common/codec_fixture.h"

using namespace kv::driver;

namespace {

// An arbitrary value that stands for the host's window. The tests only compare it with the owner a
// dialog or message box records, and it differs from the 0x6160 that openSecond passes, so the two
// dialogs can be told apart.
const HWND owner = reinterpret_cast<HWND>(0x5150);

// The CONFIGURE template's controls as the host knows them.
const HostControl configureControls[] = {
    {-1, "STATIC", "Korvane 32-bit YUY2 Decompression driver"},
    {-1, "STATIC", "Copyright (C) Korvane. All rights reserved."},
    {-1, "STATIC", "Version: "},
    {-1, "STATIC", "1.00.03.1015"},
    {IDOK, "BUTTON", "OK"},
    {IDCANCEL, "BUTTON", "Cancel"},
    {-1, "STATIC", ""},
    {-1, "STATIC", "&Pixel Drop Ratio:"},
    {IDC_RATIO_TEXT, "STATIC", "Text"},
    {IDC_RATIO_SCROLL, "SCROLLBAR", ""},
    {-1, "STATIC", "&Drop Color Bits:"},
    {IDC_BITS_TEXT, "STATIC", "Text2"},
    {IDC_BITS_SCROLL, "SCROLLBAR", ""},
};

// Packs the step as WM_HSCROLL carries it: the scroll code in the low word of wParam, the thumb
// position in the high word, so a position keeps 16 bits only. Target 0 is the dialog that runs
// the script; another number picks a dialog by its order of opening, counted from 1.
HostDialogStep scrollStep(int bar, int code, int position = 0, int target = 0)
{
    return {WM_HSCROLL, MAKEWPARAM(code, position), bar, target};
}
// The high word of wParam stays zero, which is the notification code of a button click.
HostDialogStep commandStep(int id, int target = 0) { return {WM_COMMAND, WPARAM(id), id, target}; }

// Every test starts with an open instance of its own, the template defined and no dialogs
// recorded, so dialog numbers start again at 1.
struct ConfigureDialog : testing::Test {
    OpenCodec codec;
    void SetUp() override
    {
        // Defined anew for each test, because LoaderFailureIsPassedOn takes the template away.
        hostDefineDialog("CONFIGURE", configureControls, int(std::size(configureControls)));
        hostResetDialogs();
    }
    void TearDown() override { hostResetDialogs(); }

    // Takes values outside the dialog's ranges as well, which several tests rely on. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void setState(DWORD_PTR id, uint16_t ratio, uint16_t bits)
    {
        CodecState state = {codecTag, ratio, bits};
        ASSERT_EQ(send(id, ICM_SETSTATE, LPARAM(&state), sizeof state), 8);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void.
    CodecState stateOf(DWORD_PTR id)
    {
        CodecState state = {};
        EXPECT_EQ(send(id, ICM_GETSTATE, LPARAM(&state), sizeof state), 8);
        EXPECT_EQ(state.tag, codecTag);
        return state;
    }
    // The script has to be queued before the message is sent: the dialog runs inside that send,
    // which returns only once the dialog has ended. The result is 1 after OK and 0 after Cancel.
    LRESULT configure(DWORD_PTR id, std::vector<HostDialogStep> script, HWND window = owner)
    {
        hostQueueDialogScript(std::move(script));
        return send(id, ICM_CONFIGURE, LPARAM(window));
    }
};

TEST_F(ConfigureDialog, OpensWithTheStoredValues)
{
    // The read-out has at least two digits and is unsigned: 65535 taken as a signed 16-bit value
    // would be -1, and would put the ratio bar at 1 instead of 16.
    struct Case {
        uint16_t ratio, bits;
        const char *ratioText, *bitsText;
        int ratioPosition, bitsPosition;
    } cases[] = {
        {2, 0, "02", "00", 2, 0}, // the defaults
        {16, 4, "16", "04", 16, 4},
        {1, 3, "01", "03", 1, 3},
        // Outside the ranges: the read-out shows the value, the bar its nearest end.
        {40, 9, "40", "09", 16, 4},
        {0, 0, "00", "00", 1, 0},
        {65535, 65535, "65535", "65535", 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << ", " << c.bits);
        // Forgets the dialog of the case before, so that this case's dialog is number 1 again.
        hostResetDialogs();
        setState(codec.id, c.ratio, c.bits);
        EXPECT_EQ(configure(codec.id, {commandStep(IDCANCEL)}), 0);
        ASSERT_EQ(hostDialogCount(), 1);
        const HostDialog& dialog = hostDialog(1);
        EXPECT_EQ(dialog.module, moduleHandle);
        // The template is defined as "CONFIGURE" and asked for as "Configure": resource names are
        // matched without regard to case.
        EXPECT_EQ(dialog.templateName, "Configure");
        EXPECT_EQ(dialog.owner, owner);
        ASSERT_FALSE(dialog.results.empty());
        EXPECT_EQ(dialog.results[0], TRUE) << "WM_INITDIALOG lets the system place the focus";
        EXPECT_EQ(hostControlText(1, IDC_RATIO_TEXT), c.ratioText);
        EXPECT_EQ(hostControlText(1, IDC_BITS_TEXT), c.bitsText);
        HostScrollBar ratio = hostScrollBar(1, IDC_RATIO_SCROLL);
        HostScrollBar bits = hostScrollBar(1, IDC_BITS_SCROLL);
        EXPECT_EQ(ratio.minimum, 1);
        EXPECT_EQ(ratio.maximum, 16);
        EXPECT_EQ(ratio.position, c.ratioPosition);
        EXPECT_EQ(bits.minimum, 0);
        EXPECT_EQ(bits.maximum, 4);
        EXPECT_EQ(bits.position, c.bitsPosition);
        // The bars are set up range first, then position, and redrawn each time.
        std::vector<HostDialogCall::Kind> ratioCalls;
        // Range before position matters because Windows limits a scroll position to the range in
        // force; a position set first would be cut to the old range.
        for (const HostDialogCall& call : hostDialogCalls())
            if (call.control == IDC_RATIO_SCROLL) {
                ratioCalls.push_back(call.kind);
                EXPECT_TRUE(call.redraw);
            }
        EXPECT_EQ(ratioCalls, (std::vector<HostDialogCall::Kind>{HostDialogCall::setScrollRange,
                                                                 HostDialogCall::setScrollPos}));
        // Opening and cancelling must not pull a stored value into range: 40 and 9 are still 40
        // and 9 here, though the bars stood at 16 and 4.
        CodecState after = stateOf(codec.id);
        EXPECT_EQ(after.pixelDropRatio, c.ratio);
        EXPECT_EQ(after.dropColorBits, c.bits);
    }
}

TEST_F(ConfigureDialog, EachScrollCodeMovesWithinTheLimits)
{
    // A line step is 1 and a page step of the ratio is 4, limited to the bar's range afterwards:
    // page right from 14 gives 18, so 16; page left from 3 gives -1, so 1. Thumb 0xFFFF read as
    // unsigned would end at 16, not at 1.
    struct Case {
        const char* name;
        int bar;
        uint16_t stored; // the setting's value when the dialog opens
        int code;
        int thumb;
        // Kept apart from position and saved because the three can differ: after an end scroll on
        // a stored 40 the text still says "40", while the bar and the saved value are 16.
        const char* readOut; // after the scroll
        int position;
        uint16_t saved; // after OK
    } cases[] = {
        {"ratio page right at the top", IDC_RATIO_SCROLL, 14, SB_PAGERIGHT, 0, "16", 16, 16},
        {"ratio line left at the bottom", IDC_RATIO_SCROLL, 1, SB_LINELEFT, 0, "01", 1, 1},
        {"ratio page left at the bottom", IDC_RATIO_SCROLL, 3, SB_PAGELEFT, 0, "01", 1, 1},
        {"ratio line right at the top", IDC_RATIO_SCROLL, 16, SB_LINERIGHT, 0, "16", 16, 16},
        {"ratio line right", IDC_RATIO_SCROLL, 7, SB_LINERIGHT, 0, "08", 8, 8},
        {"ratio page left", IDC_RATIO_SCROLL, 10, SB_PAGELEFT, 0, "06", 6, 6},
        {"ratio page right", IDC_RATIO_SCROLL, 5, SB_PAGERIGHT, 0, "09", 9, 9},
        {"ratio thumb track", IDC_RATIO_SCROLL, 2, SB_THUMBTRACK, 9, "09", 9, 9},
        {"ratio thumb past the top", IDC_RATIO_SCROLL, 2, SB_THUMBPOSITION, 20, "16", 16, 16},
        // The thumb position is a signed 16-bit value.
        {"ratio thumb at -1", IDC_RATIO_SCROLL, 8, SB_THUMBTRACK, 0xFFFF, "01", 1, 1},
        {"ratio thumb at -32768", IDC_RATIO_SCROLL, 8, SB_THUMBTRACK, 0x8000, "01", 1, 1},
        {"bits thumb track", IDC_BITS_SCROLL, 0, SB_THUMBTRACK, 3, "03", 3, 3},
        {"bits line right at the top", IDC_BITS_SCROLL, 4, SB_LINERIGHT, 0, "04", 4, 4},
        {"bits line left at the bottom", IDC_BITS_SCROLL, 0, SB_LINELEFT, 0, "00", 0, 0},
        {"bits page right", IDC_BITS_SCROLL, 1, SB_PAGERIGHT, 0, "04", 4, 4},
        {"bits page left", IDC_BITS_SCROLL, 4, SB_PAGELEFT, 0, "00", 0, 0},
        {"bits thumb position", IDC_BITS_SCROLL, 0, SB_THUMBPOSITION, 2, "02", 2, 2},
        // A stored value outside the range: the first step starts from the bar's end.
        {"ratio 40 line left", IDC_RATIO_SCROLL, 40, SB_LINELEFT, 0, "15", 15, 15},
        {"bits 9 line left", IDC_BITS_SCROLL, 9, SB_LINELEFT, 0, "03", 3, 3},
        {"bits 9 page right", IDC_BITS_SCROLL, 9, SB_PAGERIGHT, 0, "04", 4, 4},
        // Other codes move nothing but still take the bar's position.
        {"ratio end scroll", IDC_RATIO_SCROLL, 5, SB_ENDSCROLL, 0, "05", 5, 5},
        {"ratio 40 end scroll", IDC_RATIO_SCROLL, 40, SB_ENDSCROLL, 0, "40", 16, 16},
        {"bits 9 to the left end", IDC_BITS_SCROLL, 9, SB_LEFT, 0, "09", 4, 4},
        {"ratio to the right end", IDC_RATIO_SCROLL, 3, SB_RIGHT, 0, "03", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostResetDialogs();
        bool ratio = c.bar == IDC_RATIO_SCROLL;
        int readOut = ratio ? IDC_RATIO_TEXT : IDC_BITS_TEXT;
        // A value in range for the setting that is not scrolled, and not its default, so that a
        // write to the wrong setting or a reset to the defaults shows.
        const uint16_t otherValue = ratio ? 3 : 6;
        setState(codec.id, ratio ? c.stored : otherValue, ratio ? otherValue : c.stored);
        EXPECT_EQ(configure(codec.id, {scrollStep(c.bar, c.code, c.thumb), commandStep(IDOK)}), 1);
        ASSERT_EQ(hostDialogCount(), 1);
        EXPECT_EQ(hostControlText(1, readOut), c.readOut);
        EXPECT_EQ(hostScrollBar(1, c.bar).position, c.position);
        // One answer for each message delivered: WM_INITDIALOG first, then the scroll, then the OK
        // button.
        ASSERT_EQ(hostDialog(1).results.size(), 3u);
        EXPECT_EQ(hostDialog(1).results[1], TRUE) << "WM_HSCROLL";
        EXPECT_EQ(hostDialog(1).results[2], FALSE) << "WM_COMMAND";
        CodecState saved = stateOf(codec.id);
        EXPECT_EQ(ratio ? saved.pixelDropRatio : saved.dropColorBits, c.saved);
        EXPECT_EQ(ratio ? saved.dropColorBits : saved.pixelDropRatio, otherValue);
    }
}

TEST_F(ConfigureDialog, OkStoresAndCancelKeeps)
{
    // 2, 0 to 7, 3: page right, line right; thumb to 3.
    const std::vector<HostDialogStep> edits = {
        scrollStep(IDC_RATIO_SCROLL, SB_PAGERIGHT),
        scrollStep(IDC_RATIO_SCROLL, SB_LINERIGHT),
        scrollStep(IDC_BITS_SCROLL, SB_THUMBTRACK, 3),
    };
    // The same edits end both ways, so the read-outs are alike and only the stored state tells OK
    // from Cancel.
    struct Case {
        int button;
        LRESULT result;
        uint16_t ratio, bits;
    } cases[] = {{IDOK, 1, 7, 3}, {IDCANCEL, 0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button == IDOK ? "OK" : "Cancel");
        hostResetDialogs();
        // Needed before each case: the OK case leaves 7 and 3 behind, and the Cancel case must
        // start from 2 and 0 again.
        ASSERT_EQ(send(codec.id, ICM_SETSTATE, 0, 0), 8); // the defaults
        std::vector<HostDialogStep> script = edits;
        script.push_back(commandStep(c.button));
        // Nothing after the dialog ended reaches it.
        script.push_back(scrollStep(IDC_RATIO_SCROLL, SB_LINERIGHT));
        EXPECT_EQ(configure(codec.id, script), c.result);
        EXPECT_EQ(hostControlText(1, IDC_RATIO_TEXT), "07");
        EXPECT_EQ(hostControlText(1, IDC_BITS_TEXT), "03");
        // WM_INITDIALOG, three edits and the button make five; the scroll queued after the button
        // would be a sixth.
        EXPECT_EQ(hostDialog(1).results.size(), 5u);
        CodecState state = stateOf(codec.id);
        EXPECT_EQ(state.pixelDropRatio, c.ratio);
        EXPECT_EQ(state.dropColorBits, c.bits);
    }
}

TEST_F(ConfigureDialog, OtherMessagesChangeNothing)
{
    // Out of range on purpose: a scroll wrongly taken for one of the bars would pull 40 or 9 into
    // range and show in the text or the state.
    setState(codec.id, 40, 9);
    HostDialogStep userMessage = {0x0400, 0, 0};
    EXPECT_EQ(configure(codec.id, {scrollStep(IDOK, SB_LINELEFT), // not from a setting's bar
                                   scrollStep(0, SB_LINELEFT),    // the window's own bar
                                   scrollStep(IDC_RATIO_TEXT, SB_LINELEFT),
                                   commandStep(IDC_RATIO_SCROLL), // not a button
                                   userMessage, commandStep(IDOK)}),
              1);
    // In order: WM_INITDIALOG, the three scrolls, then the command, the user message and OK. A
    // scroll is answered TRUE even when it comes from no setting's bar.
    EXPECT_EQ(hostDialog(1).results,
              (std::vector<INT_PTR>{TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE}));
    EXPECT_EQ(hostControlText(1, IDC_RATIO_TEXT), "40");
    // OK at once writes the stored values back unchanged.
    CodecState state = stateOf(codec.id);
    EXPECT_EQ(state.pixelDropRatio, 40);
    EXPECT_EQ(state.dropColorBits, 9);
}

// Two dialogs open at once, edited in turns: each OK writes its own dialog's
// values into its own instance.
struct SecondDialog {
    DWORD_PTR id;
    LRESULT result;
};
// Runs as a step of the first dialog's script. The send returns only when the second dialog has
// ended, so the first dialog stays inside this step all that time.
void openSecond(void* context)
{
    auto* second = static_cast<SecondDialog*>(context);
    second->result = send(second->id, ICM_CONFIGURE, LPARAM(0x6160));
}

TEST_F(ConfigureDialog, TwoDialogsEachWriteTheirOwnInstance)
{
    ICOPEN open = videoOpen();
    DWORD_PTR other = DWORD_PTR(send(0, DRV_OPEN, 0, LPARAM(&open)));
    ASSERT_NE(other, 0u);
    setState(codec.id, 4, 0);
    setState(other, 12, 4);
    // The result starts at a value no dialog returns, so a callback that never ran cannot pass for
    // an OK.
    SecondDialog second = {other, -99};
    // The first dialog opens the second, whose script works both; the first
    // dialog's OK comes while the second is still open.
    hostQueueDialogScript({{0, 0, 0, 0, openSecond, &second}});
    // Scripts are taken in the order the dialogs open, so this one goes to the second dialog.
    // Target 1 reaches back to the first, which is waiting in openSecond.
    hostQueueDialogScript({
        scrollStep(IDC_RATIO_SCROLL, SB_PAGELEFT),        // second: 12 -> 8
        scrollStep(IDC_RATIO_SCROLL, SB_LINERIGHT, 0, 1), // first: 4 -> 5
        scrollStep(IDC_BITS_SCROLL, SB_THUMBTRACK, 2, 1), // first: 0 -> 2
        commandStep(IDOK, 1),
        scrollStep(IDC_BITS_SCROLL, SB_LINELEFT), // second: 4 -> 3
        commandStep(IDOK),
    });
    // This one send runs both dialogs, so second.result is filled in when it returns.
    EXPECT_EQ(send(codec.id, ICM_CONFIGURE, LPARAM(owner)), 1);
    EXPECT_EQ(second.result, 1);
    ASSERT_EQ(hostDialogCount(), 2);
    EXPECT_EQ(hostDialog(2).owner, reinterpret_cast<HWND>(0x6160));
    // Values shared between the dialogs would show here as one dialog's edits in the other's
    // instance.
    CodecState first = stateOf(codec.id), secondState = stateOf(other);
    EXPECT_EQ(first.pixelDropRatio, 5);
    EXPECT_EQ(first.dropColorBits, 2);
    EXPECT_EQ(secondState.pixelDropRatio, 8);
    EXPECT_EQ(secondState.dropColorBits, 3);
    // The test opened this instance itself, beside the fixture's codec, so it closes it too.
    send(other, DRV_CLOSE);
}

TEST_F(ConfigureDialog, LoaderFailureIsPassedOn)
{
    hostUndefineDialog("CONFIGURE");
    // The -1 with which Windows reports a dialog it could not create comes back as it is, distinct
    // from the 0 of Cancel.
    EXPECT_EQ(send(codec.id, ICM_CONFIGURE, LPARAM(owner)), -1);
    EXPECT_EQ(hostDialogCount(), 0);
    CodecState state = stateOf(codec.id);
    EXPECT_EQ(state.pixelDropRatio, 2);
    EXPECT_EQ(state.dropColorBits, 0);
}

TEST_F(ConfigureDialog, QueriesShowNothing)
{
    // An lParam of -1 asks whether the message is supported and is no window. ICERR_OK is 0, the
    // same as a cancelled dialog's result, so the dialog count below is what proves that nothing
    // opened.
    EXPECT_EQ(send(codec.id, ICM_CONFIGURE, -1), ICERR_OK);
    EXPECT_EQ(send(codec.id, ICM_ABOUT, -1), ICERR_UNSUPPORTED);
    EXPECT_EQ(hostDialogCount(), 0);
    EXPECT_TRUE(hostMessageBoxes.empty());
}

TEST_F(ConfigureDialog, AboutBoxShowsTheDescription)
{
    EXPECT_EQ(send(codec.id, ICM_ABOUT, LPARAM(owner)), ICERR_OK);
    ASSERT_EQ(hostMessageBoxes.size(), 1u);
    const HostMessageBox& box = hostMessageBoxes[0];
    EXPECT_EQ(box.owner, owner);
    EXPECT_EQ(box.text, "Korvane 32-bit V5820 Decompressor");
    EXPECT_EQ(box.caption, "KV5820.DLL");
    // MB_OK is zero, so the icon flag alone means a single OK button.
    EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION)) << "the information icon and one OK button";
    EXPECT_EQ(hostDialogCount(), 0);
}

} // namespace
