// More window classes of the system controls: the trackbar (slider), the
// list box and the tool-tip control. Like every window object, a control
// is used on the thread that created its window.
#pragma once

#include "cl_wnd.h"

// A trackbar. It tells its parent of moves with WM_HSCROLL (or WM_VSCROLL
// for a vertical one, lParam the slider's window) and of the end of a drag
// with the NM_RELEASEDCAPTURE notification.
class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int min, int max, BOOL redraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMIN, FALSE, min);
        SendMessage(TBM_SETRANGEMAX, redraw, max);
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // The position is kept within the range by the control.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    void GetChannelRect(LPRECT r) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void GetThumbRect(LPRECT r) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
};

class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(const char* s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int InsertString(int index, const char* s)
    {
        return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s)));
    }
    int DeleteString(int index) { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    // LB_ERR without a selection.
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    CString GetText(int index) const;
    // The first item after `startAfter` (-1: from the top) that begins with
    // `prefix`, ignoring case; LB_ERR when none.
    int FindString(int startAfter, const char* prefix) const
    {
        return static_cast<int>(
            SendMessage(LB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(prefix)));
    }
    // The same for an item equal to `text`, ignoring case.
    int FindStringExact(int startAfter, const char* text) const
    {
        return static_cast<int>(
            SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    BOOL GetItemRect(int index, LPRECT r) const
    {
        return SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)) != LB_ERR;
    }
};

// Tool tips for a window's controls. The owner hands every message meant
// for its controls to RelayEvent (from its PreTranslateMessage); the tip
// of the control under the mouse then shows. Texts are shown as given,
// never used as a format.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tip for a child control of the tool-tip control's owner.
    BOOL AddTool(CWnd* tool, const char* text);
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, active); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // The tip text of a control; empty when it has none.
    CString GetText(CWnd* tool) const;

private:
    HWND m_owner = nullptr;
};
