// The system controls: creation by window-class name, and the wrappers
// that take more than one message. Like every window object, a control is
// used on the thread that created its window.
#include "cl_ctrl.h"
#include "cl_app.h"

#include <utility>

// Wraps the Windows controls in C++ objects: creation hands a system class name to CWnd::Create,
// and later calls pack their arguments into the structure a window message expects and unpack the
// answer. The status bar also keeps its panes' texts and widths, so that it can send them again
// when the layout changes. Control bars register with a parent frame on creation, then cut their
// slice from the client rectangle passed to TakeSpace. Their UpdateCommandUI walks the buttons or
// panes and runs each command through a small CCmdUI adapter, which turns the answer into messages
// to the bar.
BOOL CButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("BUTTON", caption, style, rect, parent, id);
}

// Only WM_DRAWITEM is taken here; lp then points to the DRAWITEMSTRUCT that DrawItem paints from.
// TRUE marks the message as handled, and result is left untouched.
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
    // The length excludes the terminator, so a 5-character entry needs a 6-byte buffer. A bad
    // index answers CB_ERR (-1), which gives an empty string.
    int n = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    if (n < 0)
        return CString();
    CString s;
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.GetBuffer(n + 1)));
    s.ReleaseBuffer();
    return s;
}

// The cell height is the bitmap's own height, and the image count follows from its width: an
// 80-pixel-wide bitmap with cx 16 gives 5 images. Pixels of the mask colour become transparent. A
// list held before is destroyed even when the new bitmap fails to load.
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
    // The image list copies the pixels, so the bitmap can be deleted straight afterwards.
    if (m_hImageList)
        ImageList_AddMasked(m_hImageList, bmp, mask);
    ::DeleteObject(bmp);
    return m_hImageList != nullptr;
}

// Takes ownership of h: the list held before is destroyed now, and h is destroyed with this object
// unless Detach gives it up first.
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
    // Detach clears the member before the list is destroyed, so a second call, or the destructor
    // after an explicit delete, finds null and does nothing.
    return ImageList_Destroy(Detach());
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

// The control reads only the fields that mask names, so the other arguments may hold anything. The
// text is copied on insertion, and the const_cast is there because the structure is shared with
// messages that write to the buffer.
HTREEITEM CTreeCtrl::InsertItem(UINT mask, const char* text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM data, HTREEITEM parent, HTREEITEM after)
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

// An item that cannot be read leaves the zeroed structure as it is, so a result of 0 can mean
// either failure or stored data of 0.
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

// Text beyond 511 characters is cut. The control may point pszText at its own storage instead of
// filling buf, so the result is read through the pointer.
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

// The point is in the tree's client coordinates. The flags tell which part was hit, such as the
// icon, label or button, and are also set when no item is there and the result is null.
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

// The tree view does not own the list: it must outlive its use here, and the one it replaces is
// not destroyed. A null list removes the images.
void CTreeCtrl::SetImageList(CImageList* list, int which)
{
    TreeView_SetImageList(m_hWnd, list ? list->m_hImageList : nullptr, which);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}

// ---------------------------------------------------------------- list control

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width, int subItem)
{
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.fmt = format;
    c.pszText = const_cast<char*>(heading);
    // Optional fields are announced through the mask, so the default of -1 leaves the choice to
    // the control, while 0 counts as a real width or sub-item index.
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, const char* text)
{
    LVITEMA i{};
    i.mask = LVIF_TEXT;
    i.iItem = item;
    i.pszText = const_cast<char*>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&i)));
}

// The item index travels in the message's first parameter, and this message needs no mask in the
// structure.
BOOL CListCtrl::SetItemText(int item, int subItem, const char* text)
{
    LVITEMA i{};
    i.iSubItem = subItem;
    i.pszText = const_cast<char*>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, item, reinterpret_cast<LPARAM>(&i)));
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    // The control answers the length it copied; a full buffer may mean a
    // longer text, so the buffer grows until the text fits.
    for (int size = 256;; size *= 2) {
        CString s;
        LVITEMA i{};
        i.iSubItem = subItem;
        i.pszText = s.GetBuffer(size);
        i.cchTextMax = size;
        int n = static_cast<int>(SendMessage(LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&i)));
        s.ReleaseBuffer(n < 0 ? 0 : n);
        // A 300-character text fills the first buffer with 255, which is not below 255, so the
        // loop retries with 512 and then returns all 300. Growth stops at 65536, where a longer
        // text comes back cut.
        if (n < size - 1 || size >= 65536)
            return s;
    }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    LVITEMA i{};
    i.mask = LVIF_PARAM;
    i.iItem = item;
    i.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&i)));
}

int CListCtrl::GetColumnCount() const
{
    HWND header = GetHeaderCtrl();
    return header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

CString CListCtrl::GetColumnHeading(int column) const
{
    char text[256] = "";
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = sizeof text;
    if (!SendMessage(LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&c)))
        return CString();
    return CString(text);
}

// Returns 0 when the item cannot be read, just as for an item whose data is 0.
DWORD_PTR CListCtrl::GetItemData(int item) const
{
    LVITEMA i{};
    i.mask = LVIF_PARAM;
    i.iItem = item;
    if (!SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&i)))
        return 0;
    return static_cast<DWORD_PTR>(i.lParam);
}

// Only the bits in mask change; the item's other state bits stay as they are. An item of -1
// applies the change to all items.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMA i{};
    i.state = state;
    i.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&i)));
}

// ---------------------------------------------------------------- edits and small controls

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create("EDIT", nullptr, style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const
{
    // The positions come back through pointers because the message's own return value packs them
    // into 16 bits each and cannot express positions above 65535.
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

// A start of 0 with an end of -1 selects the whole text. Setting the selection does not scroll by
// itself, so the caret is brought into view unless noScroll is set.
void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}

BOOL CIPAddressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_IPADDRESSA, nullptr, style, rect, parent, id);
}

BOOL CIPAddressCtrl::IsBlank() const
{
    DWORD address = 0;
    // An address with three fields filled in answers 3, so it counts as blank; only a complete one
    // answers 4.
    return GetAddress(address) < 4;
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
}

// ---------------------------------------------------------------- control bars

void CControlBar::JoinFrame(CWnd* parent)
{
    // The cast gives null for a null parent or one that is not a frame, so a bar may also sit in
    // an ordinary window.
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->m_hasControlBars = true;
}

void CControlBar::TakeSpace(CRect& client)
{
    // The bar must size itself first, because its natural height is read from its window rectangle
    // just below. With a client area from 0 to 400, a top bar 28 high takes 0 to 28 and leaves
    // client.top at 28; a bottom bar 22 high then takes 378 to 400.
    AlignToParent();
    CRect r;
    GetWindowRect(&r);
    int h = r.Height();
    bool top = (m_barStyle & CBRS_TOP) != 0;
    SetWindowPos(nullptr, client.left, top ? client.top : client.bottom - h, client.Width(), h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (top)
        client.top += h;
    else
        client.bottom -= h;
}

namespace {

// A toolbar button as the command route sees it. A button here shows only
// its image, so a text is not shown.
class ToolCmdUI : public CCmdUI {
public:
    explicit ToolCmdUI(HWND bar) : m_bar(bar) {}
    void Enable(BOOL on) override
    {
        // Both sides are reduced to 0 or 1 before comparing, and a message goes out only on a real
        // change, so repeated updates do not redraw the button.
        if (!::SendMessageA(m_bar, TB_ISBUTTONENABLED, m_nID, 0) != !on)
            ::SendMessageA(m_bar, TB_ENABLEBUTTON, m_nID, MAKELPARAM(on ? TRUE : FALSE, 0));
    }
    void SetCheck(int check) override { ::SendMessageA(m_bar, TB_CHECKBUTTON, m_nID, MAKELPARAM(check != 0, 0)); }
    void SetText(const char*) override {}

private:
    HWND m_bar;
};

// A status-bar pane: a disabled pane shows no text, a checked one pops out.
class PaneCmdUI : public CCmdUI {
public:
    explicit PaneCmdUI(CStatusBar* bar) : m_bar(bar) {}
    void Enable(BOOL on) override
    {
        // Disabling overwrites the pane's stored text, so enabling it again shows nothing until
        // SetText supplies a text.
        if (!on)
            m_bar->SetPaneText(static_cast<int>(m_nIndex), "");
    }
    // Sends the message directly because SetPaneText skips an unchanged text and so would never
    // apply the new style. The style is combined with the pane index: pane 2 popped out is 0x0202.
    void SetCheck(int check) override
    {
        // The popped-out look is the pane's drawing style, kept with its text.
        CString text = m_bar->GetPaneText(static_cast<int>(m_nIndex));
        ::SendMessageA(m_bar->m_hWnd, SB_SETTEXTA, m_nIndex | (check ? SBT_POPOUT : 0),
                       reinterpret_cast<LPARAM>(static_cast<const char*>(text)));
    }
    void SetText(const char* text) override { m_bar->SetPaneText(static_cast<int>(m_nIndex), text); }

private:
    CStatusBar* m_bar;
};

}  // namespace

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id)
{
    // The CBRS_* bits are kept apart because they overlap the control's own styles: CBRS_TOP has
    // the value of TBSTYLE_LIST, which would put texts beside the images.
    m_barStyle = style & CBRS_ALL;
    DWORD windowStyle = (style & ~CBRS_ALL) | ctrlStyle | CCS_TOP | CCS_NODIVIDER;
    if (m_barStyle & CBRS_TOOLTIPS)
        windowStyle |= TBSTYLE_TOOLTIPS;
    if (!CWnd::Create(TOOLBARCLASSNAMEA, nullptr, windowStyle, CRect(0, 0, 0, 0), parent, id))
        return FALSE;
    JoinFrame(parent);
    // The toolbar needs the structure size before any button is added, so this precedes
    // LoadToolBar.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    m_ctrl.m_hWnd = m_hWnd;
    return TRUE;
}

void CToolBar::OnDestroy()
{
    // m_ctrl only borrows the handle, so it is cleared before the window goes away.
    m_ctrl.m_hWnd = nullptr;
    Default();
}

BOOL CToolBar::LoadToolBar(UINT resourceId)
{
    HINSTANCE inst = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(inst, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(241));
    HGLOBAL data = res ? ::LoadResource(inst, res) : nullptr;
    const WORD* words = data ? static_cast<const WORD*>(::LockResource(data)) : nullptr;
    DWORD size = res ? ::SizeofResource(inst, res) : 0;
    // The header is four words, or 8 bytes, followed by one word per button: 5 buttons need at
    // least 18 bytes. Checking this first keeps the loop below inside the resource.
    if (!words || size < 8 || words[0] != 1 || size < 8 + 2u * words[3])
        return FALSE;
    int width = words[1], height = words[2], count = words[3];
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(width, height));
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(width + 7, height + 7));
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        b.idCommand = words[4 + i];
        if (b.idCommand == ID_SEPARATOR) {
            b.fsStyle = TBSTYLE_SEP;
        } else {
            // Separators use up no image: the ids 10, 0, 11 give images 0 and 1 to the two
            // buttons. The image list must hold its pictures in that order, without gaps.
            b.iBitmap = image++;
            b.fsState = TBSTATE_ENABLED;
            b.fsStyle = TBSTYLE_BUTTON;
        }
        buttons.push_back(b);
    }
    return static_cast<BOOL>(SendMessage(TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())));
}

// One adapter serves the whole bar and is pointed at each button in turn. Separators are skipped
// because they carry no command.
void CToolBar::UpdateCommandUI(CCmdTarget* target)
{
    ToolCmdUI ui(m_hWnd);
    int n = m_ctrl.GetButtonCount();
    for (int i = 0; i < n; ++i) {
        TBBUTTON b{};
        if (!m_ctrl.GetButton(i, &b) || (b.fsStyle & TBSTYLE_SEP))
            continue;
        ui.m_nID = static_cast<UINT>(b.idCommand);
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(target, TRUE);
    }
}

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    m_barStyle = style & CBRS_ALL;
    if (!CWnd::Create(STATUSCLASSNAMEA, nullptr, (style & ~CBRS_ALL) | SBARS_SIZEGRIP | CCS_BOTTOM, CRect(0, 0, 0, 0),
                      parent, id))
        return FALSE;
    JoinFrame(parent);
    return TRUE;
}

void CStatusBar::AlignToParent() { SendMessage(WM_SIZE); }

// Replaces all panes, so earlier texts, styles and widths are lost. SetPaneInfo and SetPaneText
// accept only indexes created here.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    m_panes.clear();
    for (int i = 0; i < count; ++i)
        m_panes.push_back(
            {ids[i], i == 0 ? static_cast<UINT>(SBPS_STRETCH) : static_cast<UINT>(SBPS_NORMAL), 100, CString()});
    SetParts();
    return TRUE;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width)
{
    if (index < 0 || index >= GetCount())
        return;
    m_panes[index].id = id;
    m_panes[index].style = style;
    m_panes[index].width = width;
    SetParts();
}

BOOL CStatusBar::SetPaneText(int index, const char* text)
{
    if (index < 0 || index >= GetCount())
        return FALSE;
    if (m_panes[index].text == text)
        return TRUE;  // unchanged: no repaint
    m_panes[index].text = text;
    return static_cast<BOOL>(SendMessage(SB_SETTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

CString CStatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[index].text : CString();
}

void CStatusBar::OnSize(UINT, int, int)
{
    // The system's bar must take its new size first, since SetParts measures the client area.
    Default();
    SetParts();
}

// The system's status bar takes each part's right edge; stretching panes
// share what the fixed ones leave, and the last part ends at the size grip.
void CStatusBar::SetParts()
{
    if (!m_hWnd || m_panes.empty())
        return;
    CRect client;
    GetClientRect(&client);
    int fixed = 0, stretching = 0;
    for (const Pane& p : m_panes) {
        if (p.style & SBPS_STRETCH)
            ++stretching;
        else
            fixed += p.width;
    }
    int grip = ::GetSystemMetrics(SM_CXVSCROLL);
    int spare = client.Width() - grip - fixed;
    std::vector<int> edges;
    int x = 0;
    for (const Pane& p : m_panes) {
        // With a client width of 617, a grip of 17 and panes of stretch, 100 and 100, the spare
        // width is 400 and the edges are 400, 500 and -1. When the fixed panes leave no room,
        // stretching panes get width 0. The division is reached only for a stretching pane, so the
        // count is at least 1.
        x += (p.style & SBPS_STRETCH) ? (spare > 0 ? spare / stretching : 0) : p.width;
        edges.push_back(x);
    }
    edges.back() = -1;  // to the right end
    SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    // Texts belong to part positions, so they are sent again from the stored copies after the
    // parts change.
    for (size_t i = 0; i < m_panes.size(); ++i)
        SendMessage(SB_SETTEXTA, i, reinterpret_cast<LPARAM>(static_cast<const char*>(m_panes[i].text)));
}

void CStatusBar::UpdateCommandUI(CCmdTarget* target)
{
    PaneCmdUI ui(this);
    for (size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == ID_SEPARATOR)
            continue;
        ui.m_nID = m_panes[i].id;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(target, FALSE);
    }
}
BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT area) const
{
    // The message reads the wanted area from rect->left and then overwrites the whole rectangle,
    // so the caller's earlier contents do not matter.
    rect->left = static_cast<LONG>(area);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(rect)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int area, CRect& rect) const
{
    // The message takes the sub-item in top and the area in left. A local rectangle carries them,
    // so the caller's rect stays unchanged on failure.
    RECT r{};
    r.top = subItem;
    r.left = area;
    if (!SendMessage(LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&r)))
        return FALSE;
    rect = r;
    // With the row's left edge at -30 after scrolling and a first column 120 wide, the right edge
    // becomes 90.
    if (subItem == 0)
        rect.right = rect.left + GetColumnWidth(0);
    return TRUE;
}
