// SearchCameraWnd: the tree of recorded cameras shown in playback mode in
// the place of the live camera panel (skin section "CameraStatusWnd"). One
// root, one item per store that has recorded days and under it the camera's
// address and key; the item data is the store index. A camera that has the
// selected day has its own icons. A selection in the tree focuses that
// camera in the search panel.
//
// Threads: user-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_info.h"
#include "search_panel_seams.h"

class SearchPanel;

constexpr UINT kSearchCameraWndId = 310;
constexpr UINT kRecordedCameraTreeId = 2211;

class SearchCameraWnd : public CWnd, public RecordedCamerasView {
public:
    // Where the tree's selections go (SearchMenu::Bind sets it).
    void SetPanel(SearchPanel* panel) { m_panel = panel; }
    // A visible child named "SearchCameraWnd".
    BOOL Create(const RECT& rect, CWnd* parent, UINT id = kSearchCameraWndId);
    CameraTree& Tree() { return m_tree; }

    // RecordedCamerasView
    void Refill(const std::vector<RecordedCameraItem>& items) override;
    void UpdateItemImages(int store, bool hasDay) override;
    void SelectCamera(int store, bool select) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnSelChanged(NMHDR* h, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    HTREEITEM FindCamera(int store) const;

    SkinBitmap m_background;
    HTREEITEM m_root = nullptr;
    CameraTree m_tree;
    SearchPanel* m_panel = nullptr;
};
