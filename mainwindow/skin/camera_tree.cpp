/*
 * Draws the camera tree in its own colours, toggles the check marks kept as item images 0 and 1,
 * and lets the user drag items within the tree or onto the video window. A drag runs from
 * OnBeginDrag through OnMouseMove and the timers to OnLButtonUp, sharing m_dragged and m_dragging,
 * with the mouse captured in between. The tree takes no action on a drop itself: it passes the
 * item to the owner, which is fetched from the skin host when needed and may be null.
 */
#include "camera_tree.h"

#include "skin_info.h"

namespace {
const UINT_PTR kAutoScroll = 0, kHoverExpand = 1;
const COLORREF kMotion = RGB(224, 0, 255), kSelected = RGB(255, 241, 0), kWhite = RGB(255, 255, 255);
}  // namespace

BEGIN_MESSAGE_MAP(CameraTree, CTreeCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT(TVN_BEGINDRAGA, OnBeginDrag)
    ON_NOTIFY_REFLECT(TVN_BEGINDRAGW, OnBeginDrag)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CameraTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // MFC calls PreSubclassWindow while the window is still being created, too early to send the
    // control messages. The flag holds Setup back until Create has returned.
    m_creating = true;
    BOOL ok = CTreeCtrl::Create(style, rect, parent, id);
    m_creating = false;
    if (ok)
        Setup();
    return ok;
}

// A tree being created is set up once it exists; a subclassed one at once.
void CameraTree::PreSubclassWindow()
{
    if (!m_creating)
        Setup();
}

void CameraTree::Setup()
{
    m_arrow = ::LoadCursorA(nullptr, IDC_ARROW);
    m_no = ::LoadCursorA(nullptr, IDC_NO);
    // The control does not take ownership of the image list, so it is kept in a member that lives
    // as long as the tree.
    if (m_images.Create(IDB_CAMERA_TREE_ICONS, 16, 0, RGB(71, 70, 69)))
        TreeView_SetImageList(m_hWnd, m_images.m_hImageList, TVSIL_NORMAL);
    ::SendMessageA(m_hWnd, TVM_SETBKCOLOR, 0, RGB(0, 0, 0));
    ::SendMessageA(m_hWnd, TVM_SETTEXTCOLOR, 0, kWhite);
    // Check changes are sent to the window that is the parent at this moment; a later change of
    // parent is not followed.
    m_notify = ::GetParent(m_hWnd);
}

HTREEITEM CameraTree::InsertRootItem(const char* text, int image, int selectedImage, DWORD_PTR data)
{
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, image, selectedImage, 0, 0,
                      static_cast<LPARAM>(data), TVI_ROOT, TVI_LAST);
}

HTREEITEM CameraTree::InsertChildItem(const char* text, HTREEITEM parent, int image, int selectedImage, DWORD_PTR data,
                                      HTREEITEM after)
{
    if (!parent)
        return InsertRootItem(text, image, selectedImage, data);
    HTREEITEM item = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, image, selectedImage, 0,
                                0, static_cast<LPARAM>(data), parent, after ? after : TVI_LAST);
    // Sorts by text after the insert, so the place given by after does not last. The returned
    // handle stays valid.
    SortChildren(parent);
    return item;
}

// Counts from 0 and gives null when there are fewer roots.
HTREEITEM CameraTree::GetRootItemAt(int n) const
{
    HTREEITEM item = GetRootItem();
    for (int i = 0; item && i < n; ++i)
        item = GetNextSiblingItem(item);
    return item;
}

void CameraTree::OnCustomDraw(NMHDR* h, LRESULT* result)
{
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(h);
    // Without this answer the control sends no per-item draw notifications, and the colours below
    // would not be applied.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    }
    if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) {
        *result = CDRF_DODEFAULT;
        return;
    }
    HTREEITEM item = reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec);
    const int key = static_cast<int>(cd->nmcd.lItemlParam);
    HTREEITEM parent = GetParentItem(item);
    COLORREF text = kWhite;
    // The alarm colour is for items under the connected root. Roots, items with data -1 and the
    // direct children of the second root stay white without asking the owner.
    if (key != -1 && parent && parent != GetRootItemAt(1)) {
        CameraTreeOwner* owner = GetSkinHost()->TreeOwner();
        if (owner && owner->ShowsMotionAlarm(key))
            text = kMotion;
    }
    // Comes after the alarm check, so a selected item shows the selection colour even while its
    // camera has an alarm.
    if (cd->nmcd.uItemState & CDIS_SELECTED)
        text = kSelected;
    cd->clrText = text;
    cd->clrTextBk = RGB(0, 0, 0);
    *result = CDRF_NEWFONT;
}

bool CameraTree::IsCheckable(HTREEITEM item) const
{
    // Starting from -1 makes an item whose images cannot be read count as not checkable.
    int image = -1, selected = -1;
    GetItemImage(item, image, selected);
    return image == 0 || image == 1;
}

void CameraTree::OnLButtonDown(UINT flags, CPoint p)
{
    UINT hit = 0;
    HTREEITEM item = HitTest(p, &hit);
    // Leaves out the expand button, so opening or closing a branch does not toggle its mark.
    const UINT where = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMINDENT | TVHT_ONITEMSTATEICON | TVHT_ONITEMRIGHT;
    if (item && (hit & where) && IsCheckable(item)) {
        if (hit & TVHT_ONITEMLABEL) {
            SelectItem(item);  // a click on the text selects; only a toggle is reported
        } else {
            // image keeps the mark from before the toggle, and the message reports that one: an
            // item going from 0 to 1 is sent with 0.
            int image = 0, selected = 0;
            GetItemImage(item, image, selected);
            const int mark = image == 0 ? 1 : 0;
            SetItemImage(item, mark, mark);
            // A root passes its new mark on to its direct checkable children; toggling a child
            // leaves the root as it is.
            if (!GetParentItem(item)) {
                for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
                    if (IsCheckable(c))
                        SetItemImage(c, mark, mark);
                }
            }
            ::SendMessageA(m_notify, WM_TREE_CHECK_CHANGED, reinterpret_cast<WPARAM>(item), image == 1 ? 1 : 0);
        }
    }
    // Runs for each click, as the control's own handling provides selection, expanding and the
    // start of a drag.
    Default();
}

void CameraTree::OnBeginDrag(NMHDR* h, LRESULT* result)
{
    *result = 0;
    // The wide notification arrives here too. The two structures differ only in the type of the
    // text pointer, so hItem and ptDrag are read correctly from either.
    auto* tv = reinterpret_cast<NMTREEVIEWA*>(h);
    HTREEITEM item = tv->itemNew.hItem;
    if (!item || !GetParentItem(item))
        return;  // root items stay where they are
    m_dragged = item;
    SelectItem(item);
    // The caller owns the returned list, and EndDrag deletes it. On null no drag begins, as
    // m_dragging is not yet set.
    m_dragImage = CreateDragImage(item);
    if (!m_dragImage)
        return;
    m_dragImage->BeginDrag(0, CPoint(-15, -15));
    CPoint screen = tv->ptDrag;
    ClientToScreen(&screen);
    // With no window given, the drag image is placed in screen coordinates, hence the conversion.
    CImageList::DragEnter(nullptr, screen);
    SelectDropTarget(nullptr);
    m_dropTarget = nullptr;
    m_dragging = true;
    m_autoScrollRunning = false;
    // Keeps moves and the button release coming here while the pointer is outside the tree, which
    // a drop on the video window needs.
    SetCapture();
}

void CameraTree::OnMouseMove(UINT flags, CPoint p)
{
    if (!m_dragging) {
        ::SetCursor(m_arrow);
        Default();
        return;
    }
    // Kept for the auto-scroll timer, which goes on firing while the mouse rests.
    m_lastPoint = p;
    CPoint screen = p;
    ClientToScreen(&screen);
    CImageList::DragMove(screen);
    UINT hit = 0;
    HTREEITEM item = HitTest(p, &hit);
    if (item) {
        HTREEITEM family = GetParentItem(m_dragged);
        // Refuses the dragged item's parent and its siblings, itself included. This affects the
        // highlight and cursor; OnLButtonUp still reports such a drop to the owner.
        bool refused = item == family || (family && GetParentItem(item) == family);
        // The drag image is hidden while the highlight repaints, otherwise it would leave traces
        // on the items.
        CImageList::DragLeave(nullptr);
        SelectDropTarget(refused ? nullptr : item);
        CImageList::DragEnter(nullptr, screen);
        ::SetCursor(refused ? m_no : m_arrow);
        m_dropTarget = item;
        // Auto-scroll runs for the whole drag; hover-expand waits for the
        // mouse to rest.
        if (!m_autoScrollRunning) {
            SetTimer(kAutoScroll, 50);
            m_autoScrollRunning = true;
        }
        // Setting a running timer again restarts it, so the 500 ms count from the last move over
        // an item.
        SetTimer(kHoverExpand, 500);
    }
}

void CameraTree::OnTimer(UINT_PTR id)
{
    if (id == kAutoScroll) {
        CRect c;
        GetClientRect(&c);
        // Scrolls one line per tick within 50 pixels of an edge: in a tree 300 high, above y 50 or
        // below y 250.
        if (m_lastPoint.y < c.top + 50)
            SendMessage(WM_VSCROLL, SB_LINEUP);
        else if (m_lastPoint.y > c.bottom - 50)
            SendMessage(WM_VSCROLL, SB_LINEDOWN);
    } else if (id == kHoverExpand) {
        // Makes the timer fire once per rest; otherwise the item would open and close every half
        // second. A refused item has no highlight and so is not expanded.
        KillTimer(kHoverExpand);
        if (HTREEITEM item = GetDropHilightItem())
            Expand(item, TVE_TOGGLE);
    } else {
        Default();
    }
}

// Leaves m_dragged set, because OnLButtonUp still needs it for the report.
void CameraTree::EndDrag()
{
    KillTimer(kAutoScroll);
    KillTimer(kHoverExpand);
    m_autoScrollRunning = false;
    CImageList::DragLeave(nullptr);
    CImageList::EndDrag();
    delete m_dragImage;
    m_dragImage = nullptr;
    m_dragging = false;
    ReleaseCapture();
    SelectDropTarget(nullptr);
}

void CameraTree::OnLButtonUp(UINT flags, CPoint p)
{
    if (!m_dragging) {
        Default();
        return;
    }
    // Ends the drag before the owner is called, so its handler runs without capture, timers or a
    // drag image on screen.
    EndDrag();
    CPoint screen = p;
    ClientToScreen(&screen);
    CameraTreeOwner* owner = GetSkinHost()->TreeOwner();
    if (!owner)
        return;
    HWND under = ::WindowFromPoint(screen);
    HWND video = owner->VideoWindow();
    // The video window's children count as part of it. A drop on any window other than these or
    // the tree is ignored.
    if (video && under && (under == video || ::IsChild(video, under))) {
        owner->DropCameraAt(screen, GetItemData(m_dragged));
    } else if (under == m_hWnd) {
        // HitTest takes client coordinates, so it gets p and not screen. It gives null for a drop
        // below the last item.
        owner->DropCameraInTree(this, m_dragged, HitTest(p));
    }
}
