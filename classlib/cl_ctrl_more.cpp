/*
 * Creates the trackbar, list box and tool-tip windows, and reads text back from the last two with
 * the controls' own messages. A tool is known by its owner window and control window together, so
 * CToolTipCtrl::Create must run before AddTool and GetText, which both use the owner it stores.
 */
#include "cl_ctrl_more.h"

namespace {

// The tool description every comctl32 version takes (without the fields
// that only version 6 knows).
TOOLINFOA ToolOf(HWND owner, HWND tool)
{
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    // With this flag the control reads uId as a window handle instead of a plain number.
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = owner;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    return ti;
}

}  // namespace

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(TRACKBAR_CLASSA, nullptr, style, rect, parent, id);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("LISTBOX", nullptr, style, rect, parent, id);
}

CString CListBox::GetText(int index) const
{
    const int n = static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
    if (n < 0)
        return CString();
    CString s;
    // LB_GETTEXT takes no buffer size, so the room must come from the length asked for above: a
    // text of 5 characters needs 6 with its terminating null.
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.GetBuffer(n + 1)));
    s.ReleaseBuffer();
    return s;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    if (!parent || !parent->m_hWnd)
        return FALSE;
    m_owner = parent->m_hWnd;
    if (!CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | style,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent->m_hWnd, nullptr))
        return FALSE;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const char* text)
{
    if (!tool || !tool->m_hWnd)
        return FALSE;
    TOOLINFOA ti = ToolOf(m_owner, tool->m_hWnd);
    ti.lpszText = const_cast<char*>(text ? text : "");
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

CString CToolTipCtrl::GetText(CWnd* tool) const
{
    if (!tool)
        return CString();
    char buf[1024] = "";
    TOOLINFOA ti = ToolOf(m_owner, tool->m_hWnd);
    ti.lpszText = buf;
    // An unknown tool leaves the buffer as it was, hence its empty start.
    SendMessage(TTM_GETTEXTA, sizeof buf, reinterpret_cast<LPARAM>(&ti));
    return CString(buf);
}
