#include "cl_view.h"
#include "cl_app.h"

#include <cstring>
#include <vector>

// ---------------------------------------------------------------- CFormView

INT_PTR CALLBACK CFormView::FormProc(HWND, UINT, WPARAM, LPARAM)
{
    // The form's own map has seen every message before the dialog manager
    // calls here. WM_INITDIALOG answered FALSE too: the form takes no
    // focus of its own; its owner decides.
    return FALSE;
}

namespace {

// Offset of the style word in a dialog template: DLGTEMPLATEEX starts with
// version 1 and the signature 0xFFFF, then help id and extended style.
size_t StyleOffset(const std::vector<BYTE>& t)
{
    if (t.size() >= 16 && t[0] == 1 && t[1] == 0 && t[2] == 0xFF && t[3] == 0xFF)
        return 12;
    return 0;
}

}  // namespace

BOOL CFormView::Create(const char*, const char*, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*)
{
    if (m_hWnd || !parent)
        return FALSE;
    HINSTANCE inst = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(inst, MAKEINTRESOURCEA(m_nIDTemplate), reinterpret_cast<LPCSTR>(RT_DIALOG));
    HGLOBAL loaded = res ? ::LoadResource(inst, res) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = res ? ::SizeofResource(inst, res) : 0;
    if (!data || size < sizeof(DLGTEMPLATE))
        return FALSE;
    std::vector<BYTE> t(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    const size_t at = StyleOffset(t);
    DWORD ts = 0;
    std::memcpy(&ts, &t[at], sizeof ts);
    ts &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE | DS_CENTER);
    ts |= WS_CHILD | DS_CONTROL;
    std::memcpy(&t[at], &ts, sizeof ts);

    AfxHookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamA(inst, reinterpret_cast<const DLGTEMPLATE*>(t.data()), parent->m_hWnd,
                                          &CFormView::FormProc, 0);
    AfxUnhookWindowCreate();
    if (!h)
        return FALSE;
    ::SetWindowLongPtrA(h, GWLP_ID, static_cast<LONG_PTR>(id));
    if (rect.right > rect.left && rect.bottom > rect.top)
        ::MoveWindow(h, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    if (style & WS_VISIBLE)
        ::ShowWindow(h, SW_SHOWNA);
    return TRUE;
}
