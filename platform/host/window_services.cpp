/*
 * Simulates modal dialogs without a window system. DialogBoxParamA builds a window record and its
 * controls from a defined template, sends WM_INITDIALOG, then feeds the dialog procedure the steps
 * of a queued script until EndDialog marks the dialog ended. The control services work on those
 * records and log changes to one shared call list, which tests read back through the host
 * functions. All state is global and unlocked, so use it from one thread at a time. Templates must
 * be defined and scripts queued before the dialog opens, and handles die at hostResetDialogs.
 */
#include "window_services.h"
#include "test_hooks.h"

#include <deque>
#include <utility>
#include <strings.h>

// A host window: a dialog or one of its controls. The handle is its address.
struct HWND__ {
    HWND__* dialog; // the dialog a control belongs to; null for a dialog
    // 1-based position in dialogs. Controls carry their dialog's number too, so that a logged call
    // can name it.
    int dialogIndex;
    int id;
    std::string className;
    std::string text;
    HostScrollBar bar;
    LONG_PTR user;
    // Non-owning pointers into windows, in template order.
    std::vector<HWND__*> controls;
};

std::vector<HostMessageBox> hostMessageBoxes;

namespace {
// The name is copied, but HostControl holds plain pointers to its class and text, so those strings
// must outlive the template.
struct Template {
    std::string name;
    std::vector<HostControl> controls;
};
std::vector<Template> templates;
// Handles are element addresses, and growing a deque at the back leaves existing elements in place
// where a vector could move them.
std::deque<HWND__> windows; // stable addresses
// A deque as well, because deliver holds a reference to a record while its procedure may open
// another dialog.
std::deque<HostDialog> dialogs;
std::deque<std::vector<HostDialogStep>> scripts;
std::vector<HostDialogCall> calls;

// Rejects null, but any other handle is dereferenced and must come from the current windows.
bool isDialog(HWND window) { return window && !window->dialog; }
bool isScrollBar(HWND window)
{
    return window && window->dialog && strcasecmp(window->className.c_str(), "SCROLLBAR") == 0;
}

// With duplicate ids the first control in template order wins.
HWND controlOf(HWND dialog, int id)
{
    if (!isDialog(dialog))
        return nullptr;
    for (HWND control : dialog->controls)
        if (control->id == id)
            return control;
    return nullptr;
}

int clampToRange(const HostScrollBar& bar, int position)
{
    return position < bar.minimum ? bar.minimum : position > bar.maximum ? bar.maximum : position;
}

// The result is stored after the procedure returns, so a message sent to the same dialog from
// inside its procedure has its result recorded before the outer one.
INT_PTR deliver(HostDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR result = dialog.dialogProc(dialog.window, message, wParam, lParam);
    dialog.results.push_back(result);
    return result;
}

// An unknown id also ends up as 0, since controlOf returns null for it.
LPARAM controlParam(HWND dialog, int id)
{
    return id ? reinterpret_cast<LPARAM>(controlOf(dialog, id)) : 0;
}
} // namespace

void hostDefineDialog(const char* name, const HostControl* controls, int count)
{
    // Replaces a same-named template in place, which keeps names unique. Dialogs already open are
    // unaffected because their controls were copied at opening.
    for (Template& t : templates)
        if (strcasecmp(t.name.c_str(), name) == 0) {
            t.controls.assign(controls, controls + count);
            return;
        }
    templates.push_back({name, std::vector<HostControl>(controls, controls + count)});
}

void hostUndefineDialog(const char* name)
{
    for (size_t i = 0; i < templates.size(); ++i)
        if (strcasecmp(templates[i].name.c_str(), name) == 0) {
            templates.erase(templates.begin() + long(i));
            return;
        }
}

void hostQueueDialogScript(std::vector<HostDialogStep> steps) { scripts.push_back(std::move(steps)); }

// Invalidates every HWND and every reference from hostDialog. Do not call it from a dialog
// procedure or script step: DialogBoxParamA still indexes its record afterwards.
void hostResetDialogs()
{
    windows.clear();
    dialogs.clear();
    scripts.clear();
    calls.clear();
    hostMessageBoxes.clear();
}

int hostDialogCount() { return int(dialogs.size()); }
// at() throws std::out_of_range for a bad index; 0 wraps to a huge value and throws too.
const HostDialog& hostDialog(int index) { return dialogs.at(size_t(index - 1)); }
const std::vector<HostDialogCall>& hostDialogCalls() { return calls; }

std::string hostControlText(int dialog, int id)
{
    HWND control = controlOf(hostDialog(dialog).window, id);
    return control ? control->text : std::string();
}

HostScrollBar hostScrollBar(int dialog, int id)
{
    HWND control = controlOf(hostDialog(dialog).window, id);
    return control ? control->bar : HostScrollBar{};
}

INT_PTR hostSendDialogMessage(int dialog, UINT message, WPARAM wParam, int lParamControl)
{
    // The ended flag is not checked here; the script loop in DialogBoxParamA does that before it
    // calls.
    HostDialog& target = dialogs.at(size_t(dialog - 1));
    return deliver(target, message, wParam, controlParam(target.window, lParamControl));
}

extern "C" INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND owner,
                                          DLGPROC dialogProc, LPARAM initParam)
{
    // Integer resource names (high bits zero) are not kept by the host.
    if (!templateName || (reinterpret_cast<UINT_PTR>(templateName) >> 16) == 0 || !dialogProc)
        return -1;
    // Used up before the first message goes out, so a dialog procedure may redefine templates
    // without leaving this pointer dangling in use.
    const Template* found = nullptr;
    for (const Template& t : templates)
        if (strcasecmp(t.name.c_str(), templateName) == 0)
            found = &t;
    if (!found)
        return -1;

    // The number the record will get when it is pushed below: the second dialog is 2 and lives in
    // dialogs[1]. Nothing may add a dialog in between.
    int index = int(dialogs.size()) + 1;
    HWND window = &windows.emplace_back();
    window->dialog = nullptr;
    window->dialogIndex = index;
    window->id = 0;
    window->className = "#32770";
    window->user = 0;
    for (const HostControl& c : found->controls) {
        HWND control = &windows.emplace_back();
        control->dialog = window;
        control->dialogIndex = index;
        control->id = c.id;
        control->className = c.className ? c.className : "";
        control->text = c.text ? c.text : "";
        control->bar = {0, 100, 0};
        control->user = 0;
        window->controls.push_back(control);
    }
    // The record must exist before WM_INITDIALOG, because the procedure may call EndDialog while
    // handling it.
    dialogs.push_back({module, templateName, owner, dialogProc, initParam, window, {}, false, 0});

    std::vector<HostDialogStep> script;
    // Taken before the first message, so a dialog opened from inside this one's procedure gets the
    // next script in the queue rather than this one.
    if (!scripts.empty()) {
        script = std::move(scripts.front());
        scripts.pop_front();
    }
    // As on the platform, WM_INITDIALOG carries the control due to receive the focus, here the
    // first one, or null without controls.
    HWND focus = window->controls.empty() ? nullptr : window->controls.front();
    deliver(dialogs[size_t(index - 1)], WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    for (const HostDialogStep& step : script) {
        // Checked before each step, so ending the dialog, even during WM_INITDIALOG, drops the
        // rest of the script.
        if (dialogs[size_t(index - 1)].ended)
            break;
        if (step.call) {
            step.call(step.context);
            continue;
        }
        // A nested dialog's script can reach its parent: in dialog 2, target 1 sends the message
        // to the first dialog while that is still open.
        int target = step.target ? step.target : index;
        if (target < 1 || target > int(dialogs.size()) || dialogs[size_t(target - 1)].ended)
            continue; // no such dialog open any more
        hostSendDialogMessage(target, step.message, step.wParam, step.lParamControl);
    }
    const HostDialog& done = dialogs[size_t(index - 1)];
    return done.ended ? done.endResult : -1;
}

extern "C" BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    if (!isDialog(dialog))
        return FALSE;
    HostDialog& record = dialogs[size_t(dialog->dialogIndex - 1)];
    // Just a mark: the procedure runs on, the window stays readable for tests, and the script loop
    // stops at its next check. A repeated call overwrites the result and is logged again.
    record.ended = true;
    record.endResult = result;
    calls.push_back({HostDialogCall::endDialog, dialog->dialogIndex, 0, int(result), 0, FALSE, {}});
    return TRUE;
}

extern "C" HWND WINAPI GetDlgItem(HWND dialog, int id) { return controlOf(dialog, id); }

extern "C" int WINAPI GetDlgCtrlID(HWND window) { return window && window->dialog ? window->id : 0; }

extern "C" int WINAPI GetScrollPos(HWND window, int bar)
{
    if (!isScrollBar(window) || bar != SB_CTL)
        return 0;
    return window->bar.position;
}

extern "C" int WINAPI SetScrollPos(HWND window, int bar, int position, BOOL redraw)
{
    if (!isScrollBar(window) || bar != SB_CTL)
        return 0;
    int previous = window->bar.position;
    // The bar never leaves its range: a position outside it goes to the nearest end.
    window->bar.position = clampToRange(window->bar, position);
    // Logs the asked and the taken position: with range 0 to 100, asking for 120 records 120 and
    // 100, while the caller gets the position before the call.
    calls.push_back({HostDialogCall::setScrollPos,
                     window->dialogIndex,
                     window->id,
                     position,
                     window->bar.position,
                     redraw,
                     {}});
    return previous;
}

extern "C" BOOL WINAPI SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw)
{
    if (!isScrollBar(window) || bar != SB_CTL)
        return FALSE;
    if (minimum > maximum) // the platform orders the limits
        std::swap(minimum, maximum);
    window->bar.minimum = minimum;
    window->bar.maximum = maximum;
    // Must follow the new limits: a bar at 80 given the range 0 to 50 moves to 50. That move is
    // not logged as a setScrollPos call.
    window->bar.position = clampToRange(window->bar, window->bar.position);
    calls.push_back(
        {HostDialogCall::setScrollRange, window->dialogIndex, window->id, minimum, maximum, redraw, {}});
    return TRUE;
}

extern "C" BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = controlOf(dialog, id);
    if (!control)
        return FALSE;
    control->text = text ? text : "";
    calls.push_back(
        {HostDialogCall::setDlgItemText, dialog->dialogIndex, id, 0, 0, FALSE, control->text});
    return TRUE;
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    // DWLP_USER is the one slot kept, at offset 16 with 8-byte pointers and 8 with 4-byte ones. A
    // return of 0 can also mean that the previous value was 0.
    if (!isDialog(window) || index != DWLP_USER)
        return 0;
    LONG_PTR previous = window->user;
    window->user = value;
    return previous;
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index)
{
    if (!isDialog(window) || index != DWLP_USER)
        return 0;
    return window->user;
}

extern "C" int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Null strings are stored as empty ones, since std::string cannot be built from a null
    // pointer.
    hostMessageBoxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}
