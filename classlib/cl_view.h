// Form views and data exchange. A form view is a child window made from a
// dialog template (the template's controls become its children); its
// owner creates it and then calls OnInitialUpdate once. Data exchange
// moves values between a window's controls and its members:
// UpdateData(FALSE) shows the members in the controls, UpdateData(TRUE)
// reads the controls into the members, each through the window's
// DoDataExchange and the DDX_ functions it calls. User-interface thread
// only.
#pragma once

#include "cl_wnd.h"

// One pass of data exchange over a window's controls.
class CDataExchange {
public:
    CDataExchange(CWnd* wnd, BOOL saveAndValidate) : m_pDlgWnd(wnd), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // true: controls to members
    // The control of that id; null when the window has none.
    HWND Control(int id) const { return ::GetDlgItem(m_pDlgWnd->m_hWnd, id); }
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

class CFormView : public CWnd {
public:
    explicit CFormView(UINT templateId) : m_nIDTemplate(templateId) {}
    UINT m_nIDTemplate;

    // Makes the form from its dialog template as a child of `parent`
    // (whatever frame or caption the template asks for), with the control
    // id and rectangle given; visible when `style` has WS_VISIBLE. The class
    // and window names are not used. FALSE when the template is missing.
    BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    // Called once by the owner after creation; the base shows the members.
    virtual void OnInitialUpdate() { UpdateData(FALSE); }

    static INT_PTR CALLBACK FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
};
