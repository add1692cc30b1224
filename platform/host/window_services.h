// Host stand-ins for the window, dialog and message-box services of the
// configuration dialog and the about box. The host has no window system and no
// resources: a dialog is a small record with the controls of a template that a
// test defines, and the messages it receives come from a script the test
// queues. Every call that changes a control is recorded.
#pragma once

#include <string>
#include <vector>

#include "win_types.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114

#define SB_CTL 2
#define SB_LINELEFT 0
#define SB_LINERIGHT 1
#define SB_PAGELEFT 2
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_LEFT 6
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define IDOK 1
#define IDCANCEL 2

#define MB_OK 0x00000000
#define MB_ICONINFORMATION 0x00000040

// Byte offsets of a dialog's extra window words.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC int(DWLP_MSGRESULT + sizeof(LRESULT))
#define DWLP_USER int(DWLP_DLGPROC + sizeof(DLGPROC))

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)((WORD)(l) | ((DWORD)(WORD)(h) << 16)))

extern "C" {
INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);
int WINAPI GetScrollPos(HWND window, int bar);
int WINAPI SetScrollPos(HWND window, int bar, int position, BOOL redraw);
BOOL WINAPI SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
}

// ---- test hooks of the host layer (not part of any Windows build) ----------

// One control of a dialog template: its id, class ("STATIC", "BUTTON",
// "SCROLLBAR") and initial text. A scroll bar starts with the range 0 to 100
// at position 0, as the platform's do.
struct HostControl {
    int id;
    const char* className;
    const char* text;
};
// Makes a template available to DialogBoxParamA under `name` (matched without
// regard to case). Templates stay defined until redefined.
void hostDefineDialog(const char* name, const HostControl* controls, int count);
// Removes a template: DialogBoxParamA then fails for it, returning -1.
void hostUndefineDialog(const char* name);

// One step of a dialog script: a message delivered to a dialog, or a call.
struct HostDialogStep {
    UINT message;
    WPARAM wParam;
    int lParamControl = 0; // id of the control whose window goes in lParam; 0: lParam 0
    int target = 0;        // 0: the dialog that runs the script; n: the n-th dialog opened
    void (*call)(void* context) = nullptr; // when set, called instead of a message
    void* context = nullptr;
};
// Queues the script of the next dialog to open. DialogBoxParamA sends
// WM_INITDIALOG, then runs its script (the next one queued, or none) step by
// step until that dialog ends, and returns EndDialog's result; a dialog whose
// script runs out before it ended returns -1, like a failed dialog.
void hostQueueDialogScript(std::vector<HostDialogStep> steps);

// What happened to one dialog, kept until the next reset.
struct HostDialog {
    HINSTANCE module;
    std::string templateName;
    HWND owner;
    DLGPROC dialogProc;
    LPARAM initParam;
    HWND window;
    std::vector<INT_PTR> results; // the procedure's result for each message, WM_INITDIALOG first
    bool ended;
    INT_PTR endResult;
};
// Calls that changed a control or ended a dialog, in order.
struct HostDialogCall {
    enum Kind { setScrollRange, setScrollPos, setDlgItemText, endDialog } kind;
    int dialog;  // 1 for the first dialog opened since the reset
    int control; // the control's id (0 for EndDialog)
    int first;   // range minimum, asked position, or the end result
    int second;  // range maximum, or the position the bar took
    BOOL redraw;
    std::string text;
};
struct HostScrollBar {
    int minimum;
    int maximum;
    int position;
};
// Forgets every dialog, call and message box (templates and nothing else stay).
void hostResetDialogs();
int hostDialogCount();
const HostDialog& hostDialog(int index); // 1-based, in opening order
const std::vector<HostDialogCall>& hostDialogCalls();
std::string hostControlText(int dialog, int id);
HostScrollBar hostScrollBar(int dialog, int id);
// Delivers a message to an open dialog's procedure, as the platform would.
INT_PTR hostSendDialogMessage(int dialog, UINT message, WPARAM wParam, int lParamControl);

// Every MessageBoxA call; each answers IDOK at once.
struct HostMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
extern std::vector<HostMessageBox> hostMessageBoxes;
