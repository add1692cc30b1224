// Opens the codec's configuration dialog and about box through the real
// compression manager on a real window, and drives them from a second thread
// as a user would: the modal loop runs on the main thread, the driver finds
// the dialog, reads its controls through user32, scrolls and presses buttons.
//   dialog_test <path of kv5820.dll> [screenshot folder]
// With a screenshot folder, the program asks for a picture of the open dialog
// there: it writes the dialog's screen rectangle into shot.request and waits
// for shot.done (see run_with_xvfb.sh).
#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_check.h"
#include "tests/common/installed_codec.h"

namespace {

char dllPath[MAX_PATH];
std::string shotFolder;
HWND ownerWindow;

// Carries the search terms into matchWindow and the window handle back out; window stays null when
// nothing matches.
struct Found {
    const char* title;
    HWND owner;
    HWND window;
};

// EnumWindows calls this for each top-level window. "#32770" is the system's class for dialog
// boxes. Comparing the owner tells apart two dialogs with the same caption, which twoDialogsAtOnce
// relies on, and asking for visibility keeps the driver from using a box that is not shown yet.
// Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto* found = reinterpret_cast<Found*>(parameter);
    char className[32] = {}, title[64] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(className, "#32770") == 0 && std::strcmp(title, found->title) == 0 &&
        GetWindow(window, GW_OWNER) == found->owner && IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog box with this caption and owner, waited for a while.
HWND waitForDialog(const char* title, HWND owner)
{
    // 200 tries with 50 ms between them give the dialog about ten seconds to appear.
    for (int tries = 0; tries < 200; ++tries) {
        Found found = {title, owner, nullptr};
        EnumWindows(matchWindow, LPARAM(&found));
        if (found.window)
            return found.window;
        Sleep(50);
    }
    return nullptr;
}

// For a window of the same process this sends WM_GETTEXT, so the thread owning the window has to
// be processing messages; here its modal loop does that. Text beyond 127 characters is cut off.
std::string controlText(HWND window)
{
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string itemText(HWND dialog, int id) { return controlText(GetDlgItem(dialog, id)); }

struct Bar {
    int minimum, maximum, position;
};
Bar barOf(HWND dialog, int id)
{
    // -99 lies outside the ranges the cases expect, so a limit that is never filled in cannot pass
    // for a real one.
    Bar bar = {-99, -99, -99};
    HWND window = GetDlgItem(dialog, id);
    GetScrollRange(window, SB_CTL, &bar.minimum, &bar.maximum);
    bar.position = GetScrollPos(window, SB_CTL);
    return bar;
}

// Checks a read-out and its bar separately, because they may rightly disagree: a stored ratio of
// 40 is shown as "40" while the bar stands at its maximum of 16.
void expectSetting(HWND dialog, int barId, int readOutId, const char* text, int minimum, int maximum,
                   int position)
{
    std::string shown = itemText(dialog, readOutId);
    if (shown != text)
        std::printf("  read-out %d shows \"%s\", expected \"%s\"\n", readOutId, shown.c_str(), text);
    CHECK(shown == text);
    Bar bar = barOf(dialog, barId);
    CHECK_EQ(bar.minimum, minimum);
    CHECK_EQ(bar.maximum, maximum);
    CHECK_EQ(bar.position, position);
}

// Sends the dialog the notification a scroll bar would send. The bar itself is not moved by this,
// so a new position seen later was set by the dialog. SendMessage returns only after the dialog's
// thread has handled the message, so a check can follow at once. `position` matters for the thumb
// codes.
void scroll(HWND dialog, int barId, int code, int position = 0)
{
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, position), LPARAM(GetDlgItem(dialog, barId)));
}

// The controls in creation order: class and text as the window system made them.
void expectControls(HWND dialog)
{
    struct Expected {
        const char* className;
        int id;
        const char* text;
    } expected[] = {
        {"Static", -1, "Korvane 32-bit YUY2 Decompression driver"},
        {"Static", -1, "Copyright (C) Korvane. All rights reserved."},
        {"Static", -1, "Version: "},
        {"Static", -1, "1.00.03.1015"},
        {"Button", IDOK, "OK"},
        {"Button", IDCANCEL, "Cancel"},
        {"Static", -1, ""},
        {"Static", -1, "&Pixel Drop Ratio:"},
        {"Static", 102, nullptr}, // the read-outs are checked with their values
        {"ScrollBar", 101, ""},
        {"Static", -1, "&Drop Color Bits:"},
        {"Static", 104, nullptr},
        {"ScrollBar", 103, ""},
    };
    HWND child = GetWindow(dialog, GW_CHILD);
    // A missing control ends the walk, since the entries after it have no window to be compared
    // with.
    for (const Expected& e : expected) {
        CHECK(child != nullptr);
        if (!child)
            return;
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        CHECK(lstrcmpiA(className, e.className) == 0);
        // A static without identity has the 16-bit id 0xFFFF, read back as 65535; the cast to
        // short turns it into the -1 of the table.
        CHECK_EQ(short(GetDlgCtrlID(child)), e.id);
        if (e.text) {
            std::string text = controlText(child);
            if (text != e.text)
                std::printf("  control %d shows \"%s\"\n", e.id, text.c_str());
            CHECK(text == e.text);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // Nothing may follow the last expected control, so an extra one fails too.
    CHECK(child == nullptr);
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asks the runner for a picture of the dialog and waits until it is taken.
void takeScreenshot(HWND dialog)
{
    if (shotFolder.empty())
        return;
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(500); // let the window system show what was painted
    RECT r;
    GetWindowRect(dialog, &r);
    // The request is written under another name and renamed when complete, so that the runner,
    // watching for shot.request, does not read half a rectangle.
    std::string request = shotFolder + "\\shot.request", partial = request + ".part";
    FILE* file = std::fopen(partial.c_str(), "w");
    CHECK(file != nullptr);
    if (!file)
        return;
    // Left, top, width and height in screen coordinates, not the right and bottom edges.
    std::fprintf(file, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(file);
    MoveFileA(partial.c_str(), request.c_str());
    // 300 waits of 100 ms allow about thirty seconds. The check after the loop looks once more, so
    // running out of time counts as a failure.
    for (int tries = 0; tries < 300 && !fileExists(shotFolder + "\\shot.done"); ++tries)
        Sleep(100);
    CHECK(fileExists(shotFolder + "\\shot.done"));
}

// Runs `modal` on this thread while `drive` works the box from another one.
DWORD WINAPI driverThread(LPVOID drive)
{
    // The thread parameter is the driver function itself, passed as a plain pointer and cast back
    // to its type.
    reinterpret_cast<void (*)()>(drive)();
    return 0;
}
template <typename Modal>
LRESULT whileDriven(void (*drive)(), Modal modal)
{
    // The driver has to start first, because modal() blocks until the box is closed and it is the
    // driver that closes it. Starting early does no harm, since each driver begins by polling for
    // its window.
    HANDLE thread = CreateThread(nullptr, 0, driverThread, reinterpret_cast<LPVOID>(drive), 0, nullptr);
    CHECK(thread != nullptr);
    LRESULT result = modal();
    // Waiting here ensures that the driver's checks are finished before the caller goes on to
    // inspect the codec's state.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return result;
}

// The codec's state as ICGetState and ICSetState exchange it: a four-byte tag and two 16-bit
// values, 4 + 2 + 2 = 8 bytes without padding. That is the 8 both helpers expect in return.
struct State {
    char tag[4];
    WORD ratio, bits;
};
State stateOf(HIC hic)
{
    // Starts from values the cases never store, so a field the codec leaves alone shows up in the
    // later comparisons.
    State state = {{0}, 0xFFFF, 0xFFFF};
    CHECK_EQ(ICGetState(hic, &state, sizeof state), 8);
    CHECK(std::memcmp(state.tag, "KP22", 4) == 0);
    return state;
}
void setState(HIC hic, WORD ratio, WORD bits)
{
    State state = {{'K', 'P', '2', '2'}, ratio, bits};
    CHECK_EQ(ICSetState(hic, &state, sizeof state), 8);
}

// ---- cases ---------------------------------------------------------------

void pressOk(HWND dialog) { SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); }

// Driver for scrollAndOk, which opens a new instance, so the first values seen are the defaults 2
// and 0. Bar 101 with read-out 102 is the ratio, bar 103 with read-out 104 the colour bits.
void scrollToSevenAndThree()
{
    HWND dialog = waitForDialog("Configure", ownerWindow);
    CHECK(dialog != nullptr);
    if (!dialog)
        return;
    expectControls(dialog);
    expectSetting(dialog, 101, 102, "02", 1, 16, 2);
    expectSetting(dialog, 103, 104, "00", 0, 4, 0);
    takeScreenshot(dialog);
    // Each code at a limit, then on to 7 and 3.
    scroll(dialog, 101, SB_LINELEFT);
    // The first step goes from 2 to 1; this one would reach 0 and has to stop at the minimum.
    scroll(dialog, 101, SB_LINELEFT);
    expectSetting(dialog, 101, 102, "01", 1, 16, 1);
    // A page is four steps: 1, 5, 9, 13, and then 17, which has to be held at 16.
    for (int i = 0; i < 4; ++i)
        scroll(dialog, 101, SB_PAGERIGHT);
    expectSetting(dialog, 101, 102, "16", 1, 16, 16);
    // Dragging sets 5 and two single steps make 7. The SB_ENDSCROLL after them carries position 0,
    // which must not be taken as a new value.
    scroll(dialog, 101, SB_THUMBTRACK, 5);
    scroll(dialog, 101, SB_LINERIGHT);
    scroll(dialog, 101, SB_LINERIGHT);
    scroll(dialog, 101, SB_ENDSCROLL);
    expectSetting(dialog, 101, 102, "07", 1, 16, 7);
    scroll(dialog, 103, SB_PAGERIGHT);
    scroll(dialog, 103, SB_LINERIGHT);
    expectSetting(dialog, 103, 104, "04", 0, 4, 4);
    // Letting go of the thumb sets the value directly, here from 4 to 3.
    scroll(dialog, 103, SB_THUMBPOSITION, 3);
    expectSetting(dialog, 103, 104, "03", 0, 4, 3);
    pressOk(dialog);
}

void scrollAndOk()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    // ICConfigure gives 1 after OK and 0 after Cancel; cancelKeepsState checks the other answer.
    CHECK_EQ(whileDriven(scrollToSevenAndThree, [&] { return ICConfigure(hic, ownerWindow); }), 1);
    State state = stateOf(hic);
    CHECK_EQ(state.ratio, 7);
    CHECK_EQ(state.bits, 3);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

void scrollAndCancel()
{
    HWND dialog = waitForDialog("Configure", ownerWindow);
    CHECK(dialog != nullptr);
    if (!dialog)
        return;
    expectSetting(dialog, 101, 102, "09", 1, 16, 9);
    expectSetting(dialog, 103, 104, "01", 0, 4, 1);
    // One page down from 9 gives 5. Both values are changed before Cancel, so the caller can tell
    // that neither was stored.
    scroll(dialog, 101, SB_PAGELEFT);
    scroll(dialog, 103, SB_LINERIGHT);
    expectSetting(dialog, 101, 102, "05", 1, 16, 5);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 LPARAM(GetDlgItem(dialog, IDCANCEL)));
}

void cancelKeepsState()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    // Values other than the defaults 2 and 0, so that a Cancel which reset the state would be
    // noticed too.
    setState(hic, 9, 1);
    CHECK_EQ(whileDriven(scrollAndCancel, [&] { return ICConfigure(hic, ownerWindow); }), 0);
    State state = stateOf(hic);
    CHECK_EQ(state.ratio, 9);
    CHECK_EQ(state.bits, 1);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

// The read-outs show the stored values, the bars their nearest ends.
void okAtOnce()
{
    HWND dialog = waitForDialog("Configure", ownerWindow);
    CHECK(dialog != nullptr);
    if (!dialog)
        return;
    expectSetting(dialog, 101, 102, "40", 1, 16, 16);
    expectSetting(dialog, 103, 104, "09", 0, 4, 4);
    pressOk(dialog);
}

// The first step starts from the bar's end.
void stepDownAndOk()
{
    HWND dialog = waitForDialog("Configure", ownerWindow);
    CHECK(dialog != nullptr);
    if (!dialog)
        return;
    // The stored 40 shows as 16 on the bar, and one step down gives 15, not 39.
    scroll(dialog, 101, SB_LINELEFT);
    expectSetting(dialog, 101, 102, "15", 1, 16, 15);
    pressOk(dialog);
}

void outOfRangeState()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    setState(hic, 40, 9);
    // OK without touching a bar writes the values back as they were.
    CHECK_EQ(whileDriven(okAtOnce, [&] { return ICConfigure(hic, ownerWindow); }), 1);
    State state = stateOf(hic);
    CHECK_EQ(state.ratio, 40);
    CHECK_EQ(state.bits, 9);
    // Opens the dialog again on the same instance, still holding 40 and 9. Only the ratio's bar is
    // touched this time, so the bits must come back as 9 although their bar cannot go beyond 4.
    CHECK_EQ(whileDriven(stepDownAndOk, [&] { return ICConfigure(hic, ownerWindow); }), 1);
    state = stateOf(hic);
    CHECK_EQ(state.ratio, 15);
    CHECK_EQ(state.bits, 9);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

// Two dialogs open at once, each on its own thread, owner and instance: each
// OK writes that dialog's own values into its own instance.
struct SecondDialog {
    HIC hic;
    LRESULT result;
};
// Written by the second dialog's thread and read by the driver thread, hence atomic. Null means
// that the second owner does not exist yet.
std::atomic<HWND> secondOwner{nullptr};

// The owner is created, used and destroyed on this one thread, because a window can be destroyed
// only by the thread that created it. Its handle is published before ICConfigure, which blocks
// until the driver has found the dialog through that handle and closed it.
DWORD WINAPI secondDialogThread(LPVOID parameter)
{
    auto* second = static_cast<SecondDialog*>(parameter);
    HWND owner = CreateWindowA("STATIC", "second owner", WS_OVERLAPPEDWINDOW, 300, 0, 100, 60, nullptr,
                               nullptr, nullptr, nullptr);
    secondOwner = owner;
    second->result = ICConfigure(second->hic, owner);
    DestroyWindow(owner);
    return 0;
}

void editBothInTurns()
{
    HWND a = waitForDialog("Configure", ownerWindow);
    for (int tries = 0; tries < 200 && !secondOwner; ++tries)
        Sleep(50);
    HWND b = waitForDialog("Configure", secondOwner);
    CHECK(a != nullptr && b != nullptr);
    if (!a || !b)
        return;
    // The steps alternate between the dialogs, so values kept in common would mix. Dialog a goes
    // from 4 to 5 and from 0 to 2; dialog b goes from 12 to 8 and from 4 to 3.
    scroll(a, 101, SB_LINERIGHT);
    scroll(b, 101, SB_PAGELEFT);
    scroll(a, 103, SB_THUMBTRACK, 2);
    scroll(b, 103, SB_LINELEFT);
    expectSetting(a, 101, 102, "05", 1, 16, 5);
    expectSetting(b, 101, 102, "08", 1, 16, 8);
    // The first dialog closes while the second is still open, which must not disturb the second
    // one's values.
    pressOk(a);
    pressOk(b);
}

void twoDialogsAtOnce()
{
    HIC first = openCodec(), second = openCodec();
    CHECK(first != nullptr && second != nullptr);
    if (!first || !second)
        return;
    setState(first, 4, 0);
    setState(second, 12, 4);
    // -99 is neither of the results a dialog gives, so it reveals a call that never finished.
    SecondDialog other = {second, -99};
    secondOwner = nullptr;
    HANDLE secondThread = nullptr;
    LRESULT result = whileDriven(editBothInTurns, [&] {
        // The second dialog's thread must be started before the ICConfigure below, which holds the
        // main thread until the first dialog closes.
        secondThread = CreateThread(nullptr, 0, secondDialogThread, &other, 0, nullptr);
        return ICConfigure(first, ownerWindow);
    });
    CHECK(secondThread != nullptr);
    if (secondThread) {
        CHECK_EQ(WaitForSingleObject(secondThread, 20000), WAIT_OBJECT_0);
        CloseHandle(secondThread);
    }
    CHECK_EQ(result, 1);
    CHECK_EQ(other.result, 1);
    State a = stateOf(first), b = stateOf(second);
    CHECK_EQ(a.ratio, 5);
    CHECK_EQ(a.bits, 2);
    CHECK_EQ(b.ratio, 8);
    CHECK_EQ(b.bits, 3);
    ICClose(first);
    ICClose(second);
}

void readAndCloseAboutBox()
{
    HWND box = waitForDialog("KV5820.DLL", ownerWindow);
    CHECK(box != nullptr);
    if (!box)
        return;
    // The message box's text is the static without identity.
    std::string text = itemText(box, 0xFFFF);
    if (text != "Korvane 32-bit V5820 Decompressor")
        std::printf("  about box says \"%s\"\n", text.c_str());
    CHECK(text == "Korvane 32-bit V5820 Decompressor");
    // One OK button and nothing to cancel.
    CHECK(GetDlgItem(box, IDOK) != nullptr);
    CHECK(GetDlgItem(box, IDCANCEL) == nullptr);
    // The information icon: the box shows the system's shared icon.
    HICON shown = nullptr;
    // The type bits of the style tell the icon's static from the one that holds the text;
    // STM_GETICON then asks it for the icon handle.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            shown = HICON(SendMessageA(child, STM_GETICON, 0, 0));
    CHECK(shown != nullptr);
    CHECK(shown == LoadIconA(nullptr, MAKEINTRESOURCEA(32516) /* IDI_INFORMATION */));
    pressOk(box);
}

void aboutBox()
{
    HIC hic = openCodec();
    CHECK(hic != nullptr);
    if (!hic)
        return;
    CHECK(!ICQueryAbout(hic)); // the query reports none although one is shown
    // ICAbout reports success as ICERR_OK, unlike ICConfigure, whose OK gives 1.
    CHECK_EQ(whileDriven(readAndCloseAboutBox, [&] { return ICAbout(hic, ownerWindow); }), ICERR_OK);
    CHECK_EQ(ICClose(hic), ICERR_OK);
}

const hostcheck::Case cases[] = {
    {"dialog: scroll and OK", scrollAndOk},
    {"dialog: Cancel keeps the state", cancelKeepsState},
    {"dialog: stored values outside the ranges", outOfRangeState},
    {"dialog: two dialogs at once", twoDialogsAtOnce},
    {"about box", aboutBox},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: dialog_test <path of kv5820.dll> [screenshot folder]\n");
        return 2;
    }
    GetFullPathNameA(argv[1], MAX_PATH, dllPath, nullptr);
    if (argc > 2)
        shotFolder = argv[2];
    if (!installCodec(dllPath)) {
        std::printf("FAIL: the codec does not install\n");
        return 1;
    }
    // Stays hidden, as the style lacks WS_VISIBLE. It has to exist before the cases run, since the
    // drivers recognise the dialogs by this owner.
    ownerWindow = CreateWindowA("STATIC", "kv5820 dialog test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
    if (!ownerWindow) {
        std::printf("FAIL: no window (is there a display?)\n");
        return 1;
    }
    int failed = runCases(cases, int(sizeof cases / sizeof cases[0]));
    DestroyWindow(ownerWindow);
    return failed;
}
