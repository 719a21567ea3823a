// Window classes of the system controls, and the control bars (toolbar,
// status bar) that frames lay out around their view.
#pragma once

#include "cl_ids.h"
#include "cl_wnd.h"

#include <vector>

class CButton : public CWnd {
public:
    BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Owner-drawn buttons paint here: the WM_DRAWITEM their parent gets is
    // reflected back to the button.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CStatic : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xffff);
    HBITMAP SetBitmap(HBITMAP bmp)
    {
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};

class CComboBox : public CWnd {
public:
    int AddString(const char* s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    DWORD_PTR GetItemData(int i) const
    {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR d)
    {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    CString GetLBText(int i) const;
};

class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    // A masked 24-bit list from a bitmap resource cut into cells `cx` wide.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    BOOL Attach(HIMAGELIST h);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
    int GetImageCount() const { return m_hImageList ? ImageList_GetImageCount(m_hImageList) : 0; }
    BOOL BeginDrag(int image, CPoint hotSpot) { return ImageList_BeginDrag(m_hImageList, image, hotSpot.x, hotSpot.y); }
    static BOOL DragEnter(CWnd* lock, CPoint p) { return ImageList_DragEnter(lock ? lock->m_hWnd : nullptr, p.x, p.y); }
    static BOOL DragMove(CPoint p) { return ImageList_DragMove(p.x, p.y); }
    static BOOL DragLeave(CWnd* lock) { return ImageList_DragLeave(lock ? lock->m_hWnd : nullptr); }
    static void EndDrag() { ImageList_EndDrag(); }
};

class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM data, HTREEITEM parent, HTREEITEM after);
    HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item) { return TreeView_DeleteItem(m_hWnd, item); }
    BOOL DeleteAllItems() { return TreeView_DeleteAllItems(m_hWnd); }
    BOOL SortChildren(HTREEITEM item) { return TreeView_SortChildren(m_hWnd, item, 0); }
    HTREEITEM GetRootItem() const { return TreeView_GetRoot(m_hWnd); }
    HTREEITEM GetNextSiblingItem(HTREEITEM i) const { return TreeView_GetNextSibling(m_hWnd, i); }
    HTREEITEM GetChildItem(HTREEITEM i) const { return TreeView_GetChild(m_hWnd, i); }
    HTREEITEM GetParentItem(HTREEITEM i) const { return TreeView_GetParent(m_hWnd, i); }
    HTREEITEM GetSelectedItem() const { return TreeView_GetSelection(m_hWnd); }
    HTREEITEM GetFirstVisibleItem() const { return TreeView_GetFirstVisible(m_hWnd); }
    HTREEITEM GetDropHilightItem() const { return TreeView_GetDropHilight(m_hWnd); }
    BOOL SelectItem(HTREEITEM i) { return TreeView_SelectItem(m_hWnd, i); }
    BOOL SelectDropTarget(HTREEITEM i) { return TreeView_SelectDropTarget(m_hWnd, i); }
    BOOL Expand(HTREEITEM i, UINT code) { return TreeView_Expand(m_hWnd, i, code); }
    DWORD_PTR GetItemData(HTREEITEM i) const;
    BOOL SetItemData(HTREEITEM i, DWORD_PTR d);
    BOOL GetItemImage(HTREEITEM i, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM i, int image, int selectedImage);
    CString GetItemText(HTREEITEM i) const;
    BOOL GetItemRect(HTREEITEM i, LPRECT r, BOOL textOnly) const;
    HTREEITEM HitTest(CPoint p, UINT* flags = nullptr) const;
    CImageList* CreateDragImage(HTREEITEM i);
    void SetImageList(CImageList* list, int which);
    COLORREF SetBkColor(COLORREF c) { return TreeView_SetBkColor(m_hWnd, c); }
    COLORREF SetTextColor(COLORREF c) { return TreeView_SetTextColor(m_hWnd, c); }
    UINT GetCount() const { return TreeView_GetCount(m_hWnd); }
};

// A list-view control (report view, or the host of skinned scroll bars).
// Item texts are ANSI; an item's data is the caller's, never read by the
// control. Custom drawing reaches the control's own map through
// ON_NOTIFY_REFLECT(NM_CUSTOMDRAW) with the NMLVCUSTOMDRAW stages,
// CDDS_SUBITEM ones included.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    DWORD SetExtendedStyle(DWORD exStyle)
    {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // The column header control (null in views without one).
    HWND GetHeaderCtrl() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int GetColumnWidth(int column) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, column)); }
    // The number of columns (the header's items); 0 in views without a
    // header.
    int GetColumnCount() const;
    // A column's caption; empty outside the columns.
    CString GetColumnHeading(int column) const;
    BOOL SetColumnWidth(int column, int width)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0)));
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // A new item at position `item` (the end when beyond it) with its
    // first column's text; returns its index, -1 on failure.
    int InsertItem(int item, const char* text);
    BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, item)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL SetItemText(int item, int subItem, const char* text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const
    {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, item, mask));
    }
    // An item's rectangle (LVIR_BOUNDS, LVIR_LABEL ...) in client
    // coordinates.
    BOOL GetItemRect(int item, LPRECT rect, UINT area) const;
    // A sub-item's rectangle; for sub-item 0 of a report view only its own
    // column (the control answers the whole row's bounds there).
    BOOL GetSubItemRect(int item, int subItem, int area, CRect& rect) const;
    // The item and sub-item under info->pt; the item, -1 none.
    int SubItemHitTest(LVHITTESTINFO* info) const
    {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, first, last)); }
    // The next item after `item` (-1: from the start) with the LVNI_* flags.
    int GetNextItem(int item, int flags) const
    {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, item, MAKELPARAM(flags, 0)));
    }
    // The first item after `start` that matches; -1 when none.
    int FindItem(LVFINDINFOA* find, int start = -1) const
    {
        return static_cast<int>(SendMessage(LVM_FINDITEMA, start, reinterpret_cast<LPARAM>(find)));
    }
    // Sorts by compare(data1, data2, context) over the items' data. The
    // comparison must not read the control, which is being reordered.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR context)
    {
        return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, context, reinterpret_cast<LPARAM>(compare)));
    }
    BOOL EnsureVisible(int item, BOOL partialOK)
    {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, item, partialOK));
    }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The most characters the user can type or paste.
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    void GetSel(int& start, int& end) const;
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void ReplaceSel(const char* text, BOOL canUndo = FALSE)
    {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
};

// The system's IP address control: four fields of 0 to 255.
class CIPAddressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The address with its first field in the most significant byte; the
    // result is the number of fields that are not blank.
    int GetAddress(DWORD& address) const
    {
        return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
    }
    void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
    void SetAddress(BYTE a, BYTE b, BYTE c, BYTE d) { SetAddress(MAKEIPADDRESS(a, b, c, d)); }
    // True when any field is blank.
    BOOL IsBlank() const;
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

class CToolBarCtrl : public CWnd {
public:
    // Replaces the buttons' images (the control takes the image size from
    // the list); returns the former list.
    HIMAGELIST SetImageList(CImageList* list)
    {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
    }
    int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
    BOOL GetButton(int index, TBBUTTON* button) const
    {
        return static_cast<BOOL>(SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(button)));
    }
};

// Control-bar styles: where the bar sits, and whether it shows tool tips.
#define CBRS_TOP 0x00001000L
#define CBRS_BOTTOM 0x00002000L
#define CBRS_TOOLTIPS 0x00000010L
#define CBRS_ALL (CBRS_TOP | CBRS_BOTTOM | CBRS_TOOLTIPS)

// A bar along an edge of its frame. The frame gives each visible bar its
// slice of the client area before it places the view, and lets the bars
// bring their elements up to date when the message loop is idle.
class CControlBar : public CWnd {
public:
    // Places the bar along the top (CBRS_TOP) or bottom of client, the
    // frame's client area, and takes its height from client.
    void TakeSpace(CRect& client);
    // Updates every element through target's command route.
    virtual void UpdateCommandUI(CCmdTarget* target) = 0;

protected:
    // The system's bars place themselves along their parent's edge at
    // their natural height when told the parent's size.
    virtual void AlignToParent() = 0;
    // Tells the parent frame, when it is one, that it has a control bar.
    void JoinFrame(CWnd* parent);
    DWORD m_barStyle = 0;  // CBRS_* bits, kept out of the window style
};

class CToolBar : public CControlBar {
public:
    // A toolbar control with the given control styles (TBSTYLE_FLAT ...);
    // style carries the window styles and the CBRS_* ones.
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                  UINT id = AFX_IDW_TOOLBAR);
    // The buttons and the image size of a toolbar resource (RT_TOOLBAR:
    // version 1, width, height, count, then one command id per button, 0
    // for a separator); images come from the list set afterwards.
    BOOL LoadToolBar(UINT resourceId);
    CToolBarCtrl& GetToolBarCtrl() { return m_ctrl; }
    void UpdateCommandUI(CCmdTarget* target) override;

protected:
    void AlignToParent() override { SendMessage(TB_AUTOSIZE); }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CToolBarCtrl m_ctrl;  // the same window, without owning it
};

// Status-bar pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_STRETCH 0x0800

class CStatusBar : public CControlBar {
public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id (ID_SEPARATOR for a pane without a command); the
    // first pane stretches, the others are 100 pixels wide until set.
    BOOL SetIndicators(const UINT* ids, int count);
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    BOOL SetPaneText(int index, const char* text);
    CString GetPaneText(int index) const;
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    void UpdateCommandUI(CCmdTarget* target) override;

protected:
    void AlignToParent() override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    struct Pane {
        UINT id;
        UINT style;
        int width;
        CString text;
    };
    void SetParts();
    std::vector<Pane> m_panes;
};
