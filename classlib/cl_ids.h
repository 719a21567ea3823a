/* Command, window and string ids the class library gives a meaning to.
 * Plain defines, so that resource scripts include this file too. */
#pragma once

#define ID_SEPARATOR 0         /* a status-bar pane without a command */
#define ID_APP_ABOUT 0xE140    /* handled by the program (its about box) */
#define ID_APP_EXIT 0xE141     /* closes the main frame */
#define ID_VIEW_TOOLBAR 0xE800 /* shows or hides the frame's bar of the same id */
#define ID_VIEW_STATUS_BAR 0xE801

#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PANE_FIRST 0xE900 /* the frame's view */

/* The status bar's first pane when no menu prompt is shown. */
#define AFX_IDS_IDLEMESSAGE 0xE001
