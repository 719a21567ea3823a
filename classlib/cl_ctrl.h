// Window classes of the system controls.
#pragma once

#include "cl_wnd.h"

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
    { return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp))); }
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
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i))); }
    int SetItemData(int i, DWORD_PTR d) { return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d))); }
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

// List controls appear only as hosts of skinned scroll bars.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};
