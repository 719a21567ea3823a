// Dialogs from templates, modeless or modal.
#pragma once

#include "cl_wnd.h"

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

    // Modeless: creates the dialog (visible when its template says so).
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Modal: disables the owner (the parent, else the main window, else
    // none), runs a message loop until EndDialog, then destroys the window.
    // Other windows keep getting their messages and timers meanwhile.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    bool IsModalRunning() const { return m_modal; }

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Dialog keyboard handling (Tab, Enter, Escape) through IsDialogMessage.
    BOOL PreTranslateMessage(MSG* msg) override;

    static INT_PTR CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

protected:
    afx_msg void OnOKCommand() { OnOK(); }
    afx_msg void OnCancelCommand() { OnCancel(); }
    DECLARE_MESSAGE_MAP()

private:
    bool m_modal = false;
    int m_result = -1;
};
