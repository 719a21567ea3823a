/* Resource, control and command ids of ZarvoIPUtility, and its private
 * window messages. Plain defines: the resource script includes this file. */
#pragma once

#include "classlib/cl_ids.h"

/* Resources */
#define IDR_MAINFRAME 128 /* menu, toolbar, icon, title string */
#define IDR_CONTEXT_MENU 130
#define IDB_TOOLBAR_IMAGES 146 /* 32 x 32 images, cyan transparent */
#define IDD_ABOUTBOX 100
#define IDD_ASSIGN_IP 129

/* Commands */
#define ID_VIEW_REFRESH 32771
#define ID_TOOLS_ASSIGN_SELECTED 32772
#define ID_TOOLS_ASSIGN_SERIAL 32773
#define ID_VIEW_HOMEPAGE 32774
#define ID_VIEW_PROPERTIES 32776
#define ID_TOOLS_TEST_IP 32778

/* The status bar's camera-count pane */
#define ID_INDICATOR_CAMERA_COUNT 59142

/* Controls of the assignment dialog */
#define IDC_SERIAL 1000
#define IDC_USER_ID 1001
#define IDC_ASSIGN 1002
#define IDC_PROGRESS 1003
#define IDC_IP_ADDRESS 1004
#define IDC_CLOSE_STOP 1005
#define IDC_RADIO_DHCP 1006
#define IDC_RADIO_STATIC 1007
#define IDC_SUBNET_MASK 1008
#define IDC_GATEWAY 1009
#define IDC_PASSWORD 1010
#define IDC_CAPTION_TEXT 1011

/* Private messages (WM_USER 0x0400, WM_APP 0x8000) */
#define WM_ASSIGN_FINISHED (0x0400 + 1) /* to the dialog: the worker has ended */
#define WM_ASSIGN_PROGRESS (0x8000 + 2) /* to the dialog: wParam rounds queued */
#define WM_DEVICE_ANSWER (0x8000 + 3)   /* to the view: lParam a DeviceAnswer */
#define WM_TEST_RESULT (0x8000 + 4)     /* to the view: lParam a test-thread result */
#define WM_ASSIGN_NOTE (0x8000 + 5)     /* to the dialog: the SNMP agent did not load */
