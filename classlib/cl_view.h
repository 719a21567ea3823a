// Form views. A form view is a child window made from a dialog template
// (the template's controls become its children); its owner creates it and
// then calls OnInitialUpdate once, which shows the members through data
// exchange (cl_ddx.h). User-interface thread only.
#pragma once

#include "cl_ddx.h"
#include "cl_wnd.h"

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
