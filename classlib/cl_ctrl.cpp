// The system controls: creation by window-class name, and the wrappers
// that take more than one message. Like every window object, a control is
// used on the thread that created its window.
#include "cl_ctrl.h"
#include "cl_app.h"

#include <utility>

BOOL CButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("BUTTON", caption, style, rect, parent, id);
}

BOOL CButton::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    if (msg != WM_DRAWITEM)
        return CWnd::OnChildNotify(msg, wp, lp, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    return TRUE;
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("STATIC", text, style, rect, parent, id);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("SCROLLBAR", nullptr, style, rect, parent, id);
}

CString CComboBox::GetLBText(int i) const
{
    int n = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    if (n < 0)
        return CString();
    CString s;
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.GetBuffer(n + 1)));
    s.ReleaseBuffer();
    return s;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask)
{
    DeleteImageList();
    HBITMAP bmp = static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bmp)
        return FALSE;
    BITMAP info{};
    ::GetObjectA(bmp, sizeof info, &info);
    m_hImageList = ImageList_Create(cx, info.bmHeight, ILC_COLOR24 | ILC_MASK, 0, grow);
    if (m_hImageList)
        ImageList_AddMasked(m_hImageList, bmp, mask);
    ::DeleteObject(bmp);
    return m_hImageList != nullptr;
}

BOOL CImageList::Attach(HIMAGELIST h)
{
    DeleteImageList();
    m_hImageList = h;
    return h != nullptr;
}

HIMAGELIST CImageList::Detach() { return std::exchange(m_hImageList, nullptr); }

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    return ImageList_Destroy(Detach());
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM data, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = mask;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.state = state;
    ins.item.stateMask = stateMask;
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM i) const
{
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = i;
    SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM i, DWORD_PTR d)
{
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = i;
    item.lParam = static_cast<LPARAM>(d);
    return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM i, int& image, int& selectedImage) const
{
    TVITEMA item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = i;
    BOOL ok = static_cast<BOOL>(SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    image = item.iImage;
    selectedImage = item.iSelectedImage;
    return ok;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM i, int image, int selectedImage)
{
    TVITEMA item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = i;
    item.iImage = image;
    item.iSelectedImage = selectedImage;
    return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

CString CTreeCtrl::GetItemText(HTREEITEM i) const
{
    char buf[512] = "";
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = i;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return CString(item.pszText ? item.pszText : "");
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM i, LPRECT r, BOOL textOnly) const
{
    return TreeView_GetItemRect(m_hWnd, i, r, textOnly);
}

HTREEITEM CTreeCtrl::HitTest(CPoint p, UINT* flags) const
{
    TVHITTESTINFO hit{};
    hit.pt = p;
    HTREEITEM item = TreeView_HitTest(m_hWnd, &hit);
    if (flags)
        *flags = hit.flags;
    return item;
}

CImageList* CTreeCtrl::CreateDragImage(HTREEITEM i)
{
    HIMAGELIST h = TreeView_CreateDragImage(m_hWnd, i);
    if (!h)
        return nullptr;
    auto* list = new CImageList;  // the caller deletes it
    list->Attach(h);
    return list;
}

void CTreeCtrl::SetImageList(CImageList* list, int which)
{
    TreeView_SetImageList(m_hWnd, list ? list->m_hImageList : nullptr, which);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}
