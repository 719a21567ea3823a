// The class library of the Win32 programs: the one header to include.
// Windows, dialogs, controls and GDI objects in the shape the programs'
// windows are written against; message routing through per-class message
// maps walked up the base chain.
#ifndef CLASSLIB_CLASSLIB_H
#define CLASSLIB_CLASSLIB_H

#ifndef LUMIVEX_WIN32
#error "the class library is part of the Win32 build only"
#endif

#include <windows.h>
#include <commctrl.h>

#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019  // one map entry for every WM_CTLCOLOR* message
#endif
#define afx_msg
// winuser.h names this an alias of GetWindow; here it is its own member.
#undef GetNextWindow

#include "cl_basics.h"
#include "cl_gdi.h"
#include "cl_wnd.h"
#include "cl_ctrl.h"
#include "cl_app.h"
#include "cl_dlg.h"

#endif
