// Dialog data exchange: moving values between a window's controls and its
// members. CWnd::UpdateData calls the window's DoDataExchange with one
// CDataExchange, and DoDataExchange calls the DDX_ functions (and the DDV_
// range checks) for its controls: UpdateData(FALSE) shows the members in
// the controls, UpdateData(TRUE) reads the controls into the members and
// checks them. A read or check that fails tells the user, gives the
// control the focus and ends the update. User-interface thread only.
#pragma once

#include "cl_basics.h"
#include "cl_wnd.h"

// One pass of data exchange over a window's controls.
class CDataExchange {
public:
    CDataExchange(CWnd* wnd, BOOL saveAndValidate) : m_pDlgWnd(wnd), m_bSaveAndValidate(saveAndValidate) {}

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members, checked
    // Set by the first failed read or check; every exchange after it does
    // nothing, and UpdateData answers FALSE.
    bool m_bFailed = false;
    // The control of the last exchange: a failed check gives it the focus.
    HWND m_hWndLastControl = nullptr;

    // The control of that id, remembered as the last one; null when the
    // window has none.
    HWND PrepareCtrl(int id);
    // Ends the update: the last control gets the focus (and its text is
    // selected when it is an edit).
    void Fail();
};

// A check box's state (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
void DDX_Check(CDataExchange* dx, int id, int& value);
// A group of radio buttons from the first one (id) up to the next control
// with WS_GROUP: the index of the checked one, -1 none. Showing a value
// checks that button and clears the others of the group, hidden ones
// included.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// A control's text.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// An edit's text as a signed decimal number. Reading a text that is not
// one tells the user "Please enter an integer." and fails.
void DDX_Text(CDataExchange* dx, int id, int& value);
// Outside min..max (while saving): "Please enter an integer between MIN and
// MAX." and the update fails.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
