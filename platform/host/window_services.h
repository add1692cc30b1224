// Host stand-ins for the window, dialog and message-box services of the
// configuration dialog and the about box. The host has no window system and no
// resources: a dialog is a small record with the controls of a template that a
// test defines, and the messages it receives come from a script the test
// queues (test_hooks.h). Every call that changes a control is recorded.
#pragma once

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
INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam);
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
