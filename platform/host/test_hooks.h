// Test hooks of the host layer: what tests, benchmarks, fuzzers and tools use
// to steer and observe the host stand-ins of the platform services. No codec
// file includes this header, and no Windows build has these hooks.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "services.h"
#include "window_services.h"
#include "win_types.h"

// The processor check's answers, for programs linked with the codec's
// objects (the shared library does not export them: a host chooses the
// arithmetic path with kv5820SetArithmeticPath, driver/arithmetic_path.h).
extern "C" {
// Select the answer of the processor check from the next open on: 1 or 0,
// or -1 for the processor's own answer.
void hostReportMmx(int reported);

// Select the packed instruction level the fast path may use from the next
// open on: a VectorLevel, or -1 for the processor's own answer.
void hostReportVectorLevel(int reported);
}

// ---- platform services (services.h) ----------------------------------------
struct HostDefDriverCall {
    DWORD_PTR driverId;
    HDRVR driverHandle;
    UINT message;
    LPARAM lParam1;
    LPARAM lParam2;
};
// Number of DefDriverProc calls so far, and the arguments of the last one.
extern int hostDefDriverCallCount;
extern HostDefDriverCall hostLastDefDriverCall;
// Make DefDriverProc answer `value` for every message (`enabled` 0 restores
// the platform's answers).
void hostOverrideDefDriverResult(int enabled, LRESULT value);
// Make the allocation after `successes` more LocalAlloc calls fail (-1: never).
void hostFailLocalAllocAfter(int successes);
// Number of LocalAlloc blocks currently not freed (instances allocate and
// free from any thread).
extern std::atomic<int> hostLiveLocalAllocs;

// ---- window, dialog and message-box services (window_services.h) -----------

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
