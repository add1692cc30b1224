#include "configure_dialog.h"

#include <cstdint>

#include "resources/dialog_ids.h"

namespace kv::driver {

// Each open dialog keeps its own working values in a record stored with its
// window, so that two dialogs open at once (on two threads, or one opened from
// another's owner) each edit and write back their own instance.
struct ConfigureDialog {
    CodecInstance* instance;
    LONG liveRatio; // working pixelDropRatio
    LONG liveBits;  // working dropColorBits
};

namespace {
// One setting: its scroll bar, its read-out and the limits of the bar.
struct Setting {
    int scrollBar;
    int readOut;
    LONG lowest;
    LONG highest;
};
constexpr Setting ratioSetting = {IDC_RATIO_SCROLL, IDC_RATIO_TEXT, 1, 16};
constexpr Setting bitsSetting = {IDC_BITS_SCROLL, IDC_BITS_TEXT, 0, 4};

void showValue(HWND dialog, const Setting& setting, LONG value)
{
    char text[16];
    wsprintfA(text, "%02d", int(value));
    SetDlgItemTextA(dialog, setting.readOut, text);
}

void showSetting(HWND dialog, const Setting& setting, LONG value)
{
    HWND bar = GetDlgItem(dialog, setting.scrollBar);
    SetScrollRange(bar, SB_CTL, setting.lowest, setting.highest, TRUE);
    // A stored value outside the range puts the bar at its nearest end while
    // the read-out shows the value itself.
    SetScrollPos(bar, SB_CTL, value, TRUE);
    showValue(dialog, setting, value);
}

ConfigureDialog* recordOf(HWND dialog)
{
    return reinterpret_cast<ConfigureDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

INT_PTR initDialog(HWND dialog, ConfigureDialog* record)
{
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    if (!record)
        return TRUE;
    const CodecState& state = record->instance->state;
    record->liveRatio = state.pixelDropRatio;
    showSetting(dialog, ratioSetting, record->liveRatio);
    record->liveBits = state.dropColorBits;
    showSetting(dialog, bitsSetting, record->liveBits);
    return TRUE; // the system places the focus
}

INT_PTR scroll(HWND dialog, WPARAM wParam, HWND bar)
{
    ConfigureDialog* record = recordOf(dialog);
    if (!record)
        return TRUE;
    const Setting* setting;
    LONG* value;
    switch (GetDlgCtrlID(bar)) {
    case IDC_RATIO_SCROLL:
        setting = &ratioSetting;
        value = &record->liveRatio;
        break;
    case IDC_BITS_SCROLL:
        setting = &bitsSetting;
        value = &record->liveBits;
        break;
    default:
        return TRUE;
    }
    // Every step starts from where the bar is, so a stored value outside the
    // range first moves to the bar's end.
    *value = GetScrollPos(bar, SB_CTL);
    LONG next;
    switch (LOWORD(wParam)) {
    case SB_LINELEFT:
        next = *value - 1;
        break;
    case SB_LINERIGHT:
        next = *value + 1;
        break;
    case SB_PAGELEFT:
        next = *value - 4;
        break;
    case SB_PAGERIGHT:
        next = *value + 4;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        next = int16_t(HIWORD(wParam));
        break;
    default:
        return TRUE;
    }
    if (next < setting->lowest)
        next = setting->lowest;
    if (next > setting->highest)
        next = setting->highest;
    *value = next;
    SetScrollPos(bar, SB_CTL, next, TRUE);
    showValue(dialog, *setting, next);
    return TRUE;
}

INT_PTR command(HWND dialog, WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        if (ConfigureDialog* record = recordOf(dialog)) {
            record->instance->state.pixelDropRatio = uint16_t(record->liveRatio);
            record->instance->state.dropColorBits = uint16_t(record->liveBits);
        }
        EndDialog(dialog, 1);
        return FALSE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return FALSE;
    default:
        return FALSE;
    }
}
} // namespace

INT_PTR runConfigureDialog(CodecInstance* instance, HWND owner)
{
    // The record lives as long as the modal loop, which is the dialog's life.
    ConfigureDialog record = {instance, 0, 0};
    return DialogBoxParamA(moduleHandle, "Configure", owner, configureDialogProc,
                           reinterpret_cast<LPARAM>(&record));
}

INT_PTR CALLBACK configureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return initDialog(dialog, reinterpret_cast<ConfigureDialog*>(lParam));
    case WM_HSCROLL:
        return scroll(dialog, wParam, reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
        return command(dialog, wParam);
    default:
        return FALSE;
    }
}

} // namespace kv::driver
