// Basic Win32 types, constants and structures used by the program, declared in our
// own words. Layouts follow the host's ABI; sizes the program relies on are checked
// where the structure is defined.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Under __stdcall the called function pops its own arguments, so every callback and looked-up
// entry point declared with this macro must match the platform's convention exactly; on other
// hosts it expands to nothing so the declarations still compile.
#define OSTREL_WINAPI __stdcall
#else
#define OSTREL_WINAPI
#endif

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using CHAR = char;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
// UTF-16 on Windows; wide text appears only where the program has no 8-bit form to use.
using WCHAR = wchar_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using PSID = void*;
using REGSAM = DWORD;
using ACCESS_MASK = DWORD;

using HANDLE = void*;
using HMODULE = struct HMODULE__*;
using HWND = struct HWND__*;
using HMENU = struct HMENU__*;
using HKEY = struct HKEY__*;
using SC_HANDLE = struct SC_HANDLE__*;
using FARPROC = std::intptr_t(OSTREL_WINAPI*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
// CreateFile and a few other calls fail with -1 cast to a pointer rather than null, while most
// other handle-returning calls fail with null, so each check must compare against the failure
// value of the call that made the handle.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
// A wait given this time-out never returns WAIT_TIMEOUT.
constexpr DWORD INFINITE = 0xFFFFFFFF;
// The count includes the terminating null, so a buffer of MAX_PATH chars holds a path of at most
// 259 characters.
constexpr DWORD MAX_PATH = 260;

// Error codes the program and its system layer use.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
// Calls such as GetTokenInformation, given a zero length, fail with this code and write the size
// they need to their out-length argument, so a caller asks twice: once for the size, once with a
// buffer of that size.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
// The system's ANSI code page, for MultiByteToWideChar and WideCharToMultiByte.
constexpr UINT CP_ACP = 0;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
// CreateFile with CREATE_ALWAYS or OPEN_ALWAYS succeeds yet leaves this as the last error when the
// file already existed, while CREATE_NEW on an existing file fails with ERROR_FILE_EXISTS instead.
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
// RegQueryValueEx returns this when the buffer is too small and writes back the size it needs.
constexpr DWORD ERROR_MORE_DATA = 234;
// Ends enumeration loops such as RegEnumKeyEx; it has the same value, 259, as STILL_ACTIVE below.
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
// AdjustTokenPrivileges can return success and still leave this as the last error when a requested
// privilege is not in the token, so success alone does not prove the privilege was enabled.
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Files and devices.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Every bit is set, so a failed GetFileAttributes result also tests positive for
// FILE_ATTRIBUTE_DIRECTORY and every other flag; compare against this value first.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// GetFileSize returns the low 32 bits of the size, so a file whose low part is 0xFFFFFFFF also
// returns this value; only GetLastError other than ERROR_SUCCESS marks a failure, and
// INVALID_SET_FILE_POINTER is read the same way.
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr UINT DRIVE_UNKNOWN = 0;
// GetDriveType returns this when the given root path does not name a valid root.
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Waits.
constexpr DWORD WAIT_OBJECT_0 = 0;
// A mutex whose owning thread ended without releasing it yields WAIT_ABANDONED_0 plus its index,
// and the wait still acquires it.
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// GetExitCodeProcess and GetExitCodeThread report this while the process or thread runs, so one
// that really exits with 259 cannot be told from a running one.
constexpr DWORD STILL_ACTIVE = 259;
// MsgWaitForMultipleObjects accepts one handle fewer than this, because the message queue takes a
// slot.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Messages (thread queues; windows come with the form library's window manager).
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
// Values from WM_USER up to 0x7FFF belong to a window class's own messages (the PBM_ values below
// sit there), while WM_APP up to 0xBFFF is free for the program across classes.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
// Makes MsgWaitForMultipleObjectsEx return for input already in the queue even when an earlier
// PeekMessage has seen it, which would otherwise leave the wait blocked.
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
// Buttons, icon and default button sit in separate nibbles, and each mask picks one group:
// (MB_YESNO | MB_ICONQUESTION) & MB_TYPEMASK is 4, and & MB_ICONMASK is 0x20.
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;
// MessageBox returns one of these button ids, or 0 when it fails.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct POINT {
    LONG x;
    LONG y;
};

// Windows (user32) and text drawing (gdi32): what the form library builds on.
using ATOM = WORD;
using UINT_PTR = std::uintptr_t;
using HINSTANCE = HMODULE;
using HDC = struct HDC__*;
using HFONT = struct HFONT__*;
using HICON = struct HICON__*;
using HCURSOR = struct HCURSOR__*;
using HBRUSH = struct HBRUSH__*;
using HGDIOBJ = void*;
using WNDPROC = LRESULT(OSTREL_WINAPI*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void(OSTREL_WINAPI*)(HWND window, UINT message, UINT_PTR id, DWORD time);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

constexpr UINT CS_NOCLOSE = 0x0200;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // May hold a system colour index plus one, cast to HBRUSH, instead of a real brush handle.
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Arrives through lParam of WM_NCCREATE and WM_CREATE; lpCreateParams carries the last argument
// given to CreateWindowEx, and the size and position fields run in the reverse of CreateWindowEx's
// argument order.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Holds at most 31 characters plus the terminating null.
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    // tmHeight equals tmAscent plus tmDescent; line spacing adds tmExternalLeading on top.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Window messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
// Returning FALSE asks the system not to end the session; each window then gets WM_ENDSESSION,
// whose wParam tells whether the session really ends.
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the user logs off (not set: the system shuts down).
constexpr UINT ENDSESSION_LOGOFF = 0x80000000u;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
// The first message a window receives, before WM_CREATE; its lParam points to a CREATESTRUCTA.
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_MOUSEMOVE = 0x0200;
// LOWORD(wParam) holds the control id, HIWORD(wParam) the notification such as BN_CLICKED or
// CBN_SELCHANGE, and lParam the control's window.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
// Also sent for read-only and disabled edit controls; the brush handle the parent returns decides
// the control's background.
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// The system uses the low four bits of wParam, so compare wParam & 0xFFF0 against the SC_ values
// below.
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
// Ours, not the platform's: a window manager that shows controls to an operator or a log
// asks a window (or its parent) for a control's name with it (wParam = the window whose
// name is asked, lParam = a buffer of 64 bytes; returns the length). Others return 0.
constexpr UINT WM_GETCONTROLNAME = WM_APP + 0x3F00;

constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP; which meaning applies
// depends on the kind of window that carries the style.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Window classes the system provides.
inline constexpr char WC_BUTTONA[] = "Button";
inline constexpr char WC_STATICA[] = "Static";
inline constexpr char WC_EDITA[] = "Edit";
inline constexpr char WC_COMBOBOXA[] = "ComboBox";
inline constexpr char PROGRESS_CLASSA[] = "msctls_progress32";
inline constexpr char WC_DIALOGA[] = "#32770"; // dialog boxes and message boxes

// Control styles, messages and notifications.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
// Button kinds in the low four bits are numbers, not flags: BS_GROUPBOX, 7, contains
// BS_DEFPUSHBUTTON's bit 1, so compare (style & 0xF) with the kind instead of testing a single
// bit.
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BN_CLICKED = 0;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_ETCHEDFRAME = 0x12;
// A static kind is read as (style & SS_TYPEMASK) == SS_BITMAP; a plain bit test fails because
// SS_BITMAP, 0xE, also contains the bits of SS_RIGHT, 0x2, and SS_LEFTNOWORDWRAP, 0xC.
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
// Takes effect at creation; afterwards EM_SETREADONLY switches it, because the edit control does
// not react to a changed style.
constexpr DWORD ES_READONLY = 0x0800;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
// CB_GETCURSEL returns this when nothing is selected, and the item messages return it for an index
// out of range.
constexpr LRESULT CB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1;
constexpr DWORD PBS_SMOOTH = 0x01;
// Packs minimum and maximum into the low and high 16 bits of lParam, so the maximum cannot exceed
// 65535; PBM_SETRANGE32 takes them as full 32-bit wParam and lParam.
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;

// Keys.
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;

// ShowWindow, SetWindowPos.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;
// These go into SetWindowPos's insert-after argument; HWND_TOP is null, and the others are small
// integers cast to handles, never real windows.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<std::intptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// The system menu.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
// EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED) greys the close
// entry; MF_BYCOMMAND is 0 and thus the default.
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Fonts and text drawing.
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
// With this flag DrawText draws nothing and instead resizes the rectangle to fit the text;
// combined with DT_WORDBREAK it keeps the width and extends only the bottom.
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Colours: a COLORREF is 0x00BBGGRR.
using COLORREF = DWORD;
// Red is 0x000000FF and blue 0x00FF0000, the reverse of the usual RGB text order.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// As a class background brush this index is passed as 16, one above its value.
constexpr int COLOR_BTNFACE = 15;
// Modes for SetBkMode; TRANSPARENT leaves the pixels behind drawn text untouched.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Images from the program's resources (LoadImageA) and the controls that show them.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
// A shared image is loaded once and freed by the system, so the caller must not destroy it.
constexpr UINT LR_SHARED = 0x8000;
// Both take the image type in wParam and the handle in lParam, and return the image shown before,
// which the caller then owns unless it was shared.
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr DWORD BS_BITMAP = 0x0080;
// A resource named by number (the platform's MAKEINTRESOURCE).
inline LPCSTR ResourceId(WORD id) {
    // Ids stay below 65536, which lets the called function tell them from a string pointer.
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
// Loaded with a null instance, as in LoadCursorA(nullptr, ResourceId(IDC_ARROW_ID)).
constexpr WORD IDC_ARROW_ID = 32512;
constexpr WORD IDC_WAIT_ID = 32514;
// WM_SETCURSOR's hit-test code for the client area.
constexpr int HTCLIENT = 1;

// The common controls (comctl32): classes registered before use.
struct INITCOMMONCONTROLSEX {
    // Must hold sizeof(INITCOMMONCONTROLSEX), which is 8; dwICC ORs the ICC_ class groups to
    // register.
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// QuadPart overlays the two halves on little-endian hosts: QuadPart 0x100000002 reads as LowPart 2
// and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
    // Must hold sizeof(SECURITY_ATTRIBUTES); bInheritHandle decides whether child processes
    // inherit the new handle.
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// Only declared, so code can pass an OVERLAPPED pointer along but cannot create one from this
// header.
struct OVERLAPPED;

using LPTHREAD_START_ROUTINE = DWORD(OSTREL_WINAPI*)(LPVOID);

// Version information.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    // Must be set to sizeof(OSVERSIONINFOA) before GetVersionExA fills the rest.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    // NT-family systems report VER_PLATFORM_WIN32_NT and the 9x family VER_PLATFORM_WIN32_WINDOWS.
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
// Five DWORDs of 4 bytes plus 128 chars make 20 + 128 = 148 bytes with no padding.
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Power status.
constexpr BYTE AC_LINE_OFFLINE = 0;
constexpr BYTE AC_LINE_ONLINE = 1;
constexpr BYTE AC_LINE_UNKNOWN = 255;
constexpr BYTE BATTERY_FLAG_HIGH = 1;
constexpr BYTE BATTERY_FLAG_LOW = 2;
constexpr BYTE BATTERY_FLAG_CRITICAL = 4;
constexpr BYTE BATTERY_FLAG_CHARGING = 8;
constexpr BYTE BATTERY_FLAG_NO_BATTERY = 128;
// 255 has every bit set, so a status of BATTERY_FLAG_UNKNOWN also tests positive for each flag
// above; compare with it first.
constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    // 255 when unknown; the two times are in seconds, 0xFFFFFFFF when unknown.
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};

// Security: tokens, SIDs, privileges.
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_READ = 0x20008;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
constexpr DWORD SE_GROUP_ENABLED = 0x00000004;
// In an administrator's filtered token the Administrators group carries this flag without
// SE_GROUP_ENABLED, so CheckTokenMembership reports no membership.
constexpr DWORD SE_GROUP_USE_FOR_DENY_ONLY = 0x00000010;
// Information classes passed to GetTokenInformation.
constexpr int TokenGroups = 2;
constexpr int TokenPrivileges = 3;
// With DOMAIN_ALIAS_RID_ADMINS these two sub-authorities, under the NT authority and with a count
// of 2, form the Administrators group SID S-1-5-32-544 through AllocateAndInitializeSid; the SID
// is released with FreeSid.
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
// Must be enabled in the process token through AdjustTokenPrivileges before ExitWindowsEx can shut
// down or restart.
inline constexpr char SE_SHUTDOWN_NAME[] = "SeShutdownPrivilege";

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_GROUPS {
    DWORD GroupCount;
    // Declared with one element; the real count is GroupCount, and the buffer is sized from
    // GetTokenInformation's returned length, so later entries lie within that buffer only.
    SID_AND_ATTRIBUTES Groups[1];
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    // AdjustTokenPrivileges reads PrivilegeCount entries; for one privilege the declared size
    // suffices.
    LUID_AND_ATTRIBUTES Privileges[1];
};

// Restart.
constexpr UINT EWX_LOGOFF = 0;
constexpr UINT EWX_SHUTDOWN = 1;
constexpr UINT EWX_REBOOT = 2;
// ORed onto another EWX_ value; programs are closed without being allowed to refuse.
constexpr UINT EWX_FORCE = 4;
constexpr UINT EWX_POWEROFF = 8;

// Modules.
// The entry points the program looks up by name are plain functions of these shapes.
using PFN_IsWow64Process = BOOL(OSTREL_WINAPI*)(HANDLE process, BOOL* wow64);
using PFN_OpenProcessToken = BOOL(OSTREL_WINAPI*)(HANDLE process, DWORD access, HANDLE* token);
using PFN_GetTokenInformation = BOOL(OSTREL_WINAPI*)(HANDLE token, int infoClass, LPVOID info, DWORD length,
                                                     DWORD* returnLength);
using PFN_AllocateAndInitializeSid = BOOL(OSTREL_WINAPI*)(const SID_IDENTIFIER_AUTHORITY* authority,
                                                          BYTE count, DWORD s0, DWORD s1, DWORD s2, DWORD s3,
                                                          DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
using PFN_CheckTokenMembership = BOOL(OSTREL_WINAPI*)(HANDLE token, PSID sid, BOOL* isMember);
using PFN_FreeSid = PSID(OSTREL_WINAPI*)(PSID sid);
// user32 from Windows Vista on: the reason shown while a window refuses the end of the session.
using PFN_ShutdownBlockReasonCreate = BOOL(OSTREL_WINAPI*)(HWND window, LPCWSTR reason);
using PFN_ShutdownBlockReasonDestroy = BOOL(OSTREL_WINAPI*)(HWND window);

// Registry.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
// Predefined roots are fixed values from 0x80000000 up, not opened handles; they go straight to
// RegOpenKeyEx without being opened first.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003));
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
// The registry view a 32-bit program on 64-bit Windows asks for (HKLM\Software has two).
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
// KEY_READ | KEY_WOW64_64KEY is 0x20119; the flag only picks the view and grants no extra access.
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// RegCreateKeyEx reports one of these two through its disposition argument.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
// Holds %NAME% references that ExpandEnvironmentStrings resolves; RegQueryValueEx returns them
// unexpanded.
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
// Strings separated by nulls, with an extra null after the last one.
constexpr DWORD REG_MULTI_SZ = 7;

// Service control manager.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
// Needed on the service handle for DeleteService; a running service marked for deletion is only
// removed once it stops, and until then calls fail with ERROR_SERVICE_MARKED_FOR_DELETE.
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    // While a start or stop is pending, the service raises dwCheckPoint and sets dwWaitHint in
    // milliseconds; a poller that sees no rise within the hint can treat the service as hung.
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// Device I/O: the SCSI requests the program sends through DeviceIoControl.
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x41018;
constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
// DATA_IN moves data from the device to the host; DATA_OUT sends host data to the device.
constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

struct SCSI_PASS_THROUGH_DIRECT {
    // Must hold sizeof(SCSI_PASS_THROUGH_DIRECT), not counting any sense bytes.
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    LPVOID DataBuffer;
    // Offset in bytes from the start of this structure to the sense buffer, so the sense bytes
    // live in the same allocation, after the structure.
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
#if INTPTR_MAX == INT32_MAX
// Pointer size and alignment move DataBuffer, so the size is checked on 32-bit builds only: Length
// and seven UCHARs end at byte 9, padding takes it to 12, and three ULONGs, the pointer and
// Cdb[16] add 12 + 4 + 16 to reach 44.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
#endif

struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
// One ULONG and four UCHARs: 4 + 4 bytes with no padding.
static_assert(sizeof(SCSI_ADDRESS) == 8);

} // namespace win
