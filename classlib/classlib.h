// The class library of the Win32 programs: the one header to include.
// Windows, dialogs, controls and GDI objects in the shape the programs'
// windows are written against; message routing through per-class message
// maps walked up the base chain.
#pragma once

#include "cl_basics.h"
#include "cl_gdi.h"
#include "cl_wnd.h"
#include "cl_ctrl.h"
#include "cl_app.h"
#include "cl_dlg.h"
#include "cl_doc.h"
#include "cl_view.h"
#include "cl_ctrl_more.h"
#include "cl_ddx.h"
#include "cl_file.h"
#include "cl_commdlg.h"
