/*
 * Shows the recorded cameras as a tree: a root, one item per store and a detail line below each,
 * where item data ties a line to its store. Refill rebuilds the tree, and UpdateItemImages and
 * SelectCamera then look a camera up by store index, so they find only what the last Refill
 * inserted. A user's selection travels the other way, from the tree's notification through
 * OnSelChanged to the bound panel.
 */
#include "search_camera_wnd.h"

#include "search_panel.h"

namespace {

const char kSection[] = "CameraStatusWnd";

// Images of the tree's list (bitmap 147).
enum {
    kRootNew = 3,  // the root as first created
    kRoot = 2,     // the root after a refill
    kCamera = 5,   // a camera without the selected day, and its child
    kCameraWithDay = 4,
    kCameraWithDaySelected = 7,
    kChildWithDay = 9,
};

CString RootText() { return SkinText("Playback", "RecordedCameras", "Recorded Cameras"); }

}  // namespace

BEGIN_MESSAGE_MAP(SearchCameraWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_NOTIFY(TVN_SELCHANGEDA, kRecordedCameraTreeId, OnSelChanged)
    ON_NOTIFY(TVN_SELCHANGEDW, kRecordedCameraTreeId, OnSelChanged)
END_MESSAGE_MAP()

BOOL SearchCameraWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "SearchCameraWnd", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, id);
}

int SearchCameraWnd::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    // Created with an empty rectangle because the skin sets its place below. Without a skin the
    // window is still created, but the tree keeps zero size.
    if (!m_tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS, CRect(0, 0, 0, 0), this,
                       kRecordedCameraTreeId))
        return -1;
    if (SkinInfo* skin = GetSkinHost()->Skin()) {
        skin->LoadObjectBitmap(kSection, 0, m_background);
        skin->PlaceObjectWindow(kSection, 6, &m_tree);
        skin->ApplyScrollBarSkin(&m_tree);
    }
    m_root = m_tree.InsertRootItem(RootText(), kRootNew, kRootNew, static_cast<DWORD_PTR>(-1));
    return 0;
}

void SearchCameraWnd::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
}

void SearchCameraWnd::Refill(const std::vector<RecordedCameraItem>& items)
{
    // This makes the handle in m_root stale, so the root has to be inserted again before anything
    // calls FindCamera.
    m_tree.DeleteAllItems();
    m_root = m_tree.InsertRootItem(RootText(), kRoot, kRoot, static_cast<DWORD_PTR>(-1));
    for (const RecordedCameraItem& i : items) {
        HTREEITEM camera =
            m_tree.InsertChildItem(i.name.c_str(), m_root, kCamera, kCamera, static_cast<DWORD_PTR>(i.store));
        // The detail line carries the same store index as its camera, so selecting either one
        // reports the same camera to the panel.
        m_tree.InsertChildItem(i.detail.c_str(), camera, kCamera, kCamera, static_cast<DWORD_PTR>(i.store));
    }
    m_tree.Expand(m_root, TVE_EXPAND);
}

HTREEITEM SearchCameraWnd::FindCamera(int store) const
{
    if (!m_root)
        return nullptr;
    // Walks only the root's direct children; the detail lines hold the same data one level deeper
    // and are not visited.
    for (HTREEITEM c = m_tree.GetChildItem(m_root); c; c = m_tree.GetNextSiblingItem(c))
        if (static_cast<int>(static_cast<intptr_t>(m_tree.GetItemData(c))) == store)
            return c;
    return nullptr;
}

void SearchCameraWnd::UpdateItemImages(int store, bool hasDay)
{
    HTREEITEM camera = FindCamera(store);
    if (!camera)
        return;
    if (hasDay)
        m_tree.SetItemImage(camera, kCameraWithDay, kCameraWithDaySelected);
    else
        m_tree.SetItemImage(camera, kCamera, kCamera);
    const int child = hasDay ? kChildWithDay : kCamera;
    for (HTREEITEM c = m_tree.GetChildItem(camera); c; c = m_tree.GetNextSiblingItem(c))
        m_tree.SetItemImage(c, child, child);
}

void SearchCameraWnd::SelectCamera(int store, bool select)
{
    HTREEITEM camera = FindCamera(store);
    // With select false nothing is deselected: the tree keeps its current selection.
    if (!camera || !select)
        return;
    m_tree.SelectItem(camera);
    m_tree.SetFocus();
}

void SearchCameraWnd::OnSelChanged(NMHDR* h, LRESULT* result)
{
    *result = 0;
    // Both notification forms carry the new item at the same place.
    auto* tv = reinterpret_cast<NMTREEVIEWA*>(h);
    HTREEITEM item = tv->itemNew.hItem;
    if (!item || !m_panel || !m_panel->Bound())
        return;
    // The root's data is -1, so selecting the root passes -1 to the panel instead of a store
    // index.
    m_panel->OnTreeSelection(static_cast<intptr_t>(m_tree.GetItemData(item)));
}
