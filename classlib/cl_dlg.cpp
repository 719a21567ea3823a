/*
 * Runs template dialogs, modeless through Create and modal through DoModal, which adds its own
 * message loop to a window made the same way. The OK and Cancel commands end in EndDialog, which
 * stores the result and clears m_modal, the flag the loop watches.
 */
#include "cl_dlg.h"
#include "cl_app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOKCommand)
    ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::DialogProc(HWND h, UINT msg, WPARAM, LPARAM)
{
    // Every other message has been through the dialog object's map before
    // the dialog manager calls here.
    if (msg != WM_INITDIALOG)
        return FALSE;
    // The answer to WM_INITDIALOG decides the focus: TRUE lets the dialog manager set it, FALSE
    // keeps what OnInitDialog chose.
    auto* dlg = static_cast<CDialog*>(CWnd::FromHandlePermanent(h));
    return dlg ? dlg->OnInitDialog() : TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    m_nIDTemplate = templateId;
    if (parent)
        m_pParentWnd = parent;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    AfxHookWindowCreate(this);
    HWND h = ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId), owner, &CDialog::DialogProc, 0);
    AfxUnhookWindowCreate();
    return h != nullptr;
}

INT_PTR CDialog::DoModal()
{
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    // Only an owner disabled here is enabled again; one that was already disabled stays so.
    bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner)
        ::EnableWindow(owner, FALSE);
    // Result and flag are set before creation, so an EndDialog called from OnInitDialog counts:
    // the loop is then skipped and its result returned.
    m_result = -1;
    m_modal = true;
    AfxHookWindowCreate(this);
    HWND h =
        ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), owner, &CDialog::DialogProc, 0);
    AfxUnhookWindowCreate();
    if (h && m_modal && !::IsWindowVisible(h))
        ::ShowWindow(h, SW_SHOWNORMAL);
    while (h && m_modal && ::IsWindow(h)) {
        if (!AfxPumpMessage())
            break;
    }
    m_modal = false;
    // The owner is enabled before the dialog goes away, otherwise Windows could activate another
    // program's window.
    if (disabledOwner) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    if (m_hWnd)
        DestroyWindow();
    return m_result;
}

void CDialog::EndDialog(int result)
{
    m_result = result;
    if (m_modal) {
        m_modal = false;
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wake the modal loop
        return;
    }
    if (m_hWnd)
        ::EndDialog(m_hWnd, result);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd)
        return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}
