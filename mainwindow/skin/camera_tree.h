// The camera tree: cameras under root items, coloured labels, check marks,
// and drag and drop of cameras onto the video window or within the tree,
// both handed to the tree's owner (the main frame) through the skin host.
// User-interface thread only.
#pragma once

#include "classlib/classlib.h"

enum : UINT {
    WM_TREE_CHECK_CHANGED = 0x5FC,  // wParam item, lParam 1 when it was marked before
};

enum { IDB_CAMERA_TREE_ICONS = 147 };  // 15 icons of 16 x 16; images 0 and 1 are the check marks

class CameraTree;

// What a camera tree asks of the main frame: the live-mode motion colouring
// and where dropped cameras go.
class CameraTreeOwner {
public:
    virtual ~CameraTreeOwner() = default;
    // True in live mode when the camera of `key` is connected and has its
    // motion-alarm flag set.
    virtual bool ShowsMotionAlarm(int key) = 0;
    virtual HWND VideoWindow() = 0;
    virtual void DropCameraAt(CPoint screen, DWORD_PTR itemData) = 0;
    virtual void DropCameraInTree(CameraTree* tree, HTREEITEM dragged, HTREEITEM target) = 0;
};

// Tree of cameras: black background, coloured labels, check marks in item
// images 0 and 1 (bitmap 147), drag and drop of cameras.
class CameraTree : public CTreeCtrl {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertRootItem(const char* text, int image, int selectedImage, DWORD_PTR data);
    HTREEITEM InsertChildItem(const char* text, HTREEITEM parent, int image, int selectedImage, DWORD_PTR data,
                              HTREEITEM after = nullptr);
    HTREEITEM GetRootItemAt(int n) const;
    bool Dragging() const { return m_dragging; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnCustomDraw(NMHDR* h, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR* h, LRESULT* result);
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void Setup();
    void EndDrag();
    bool IsCheckable(HTREEITEM item) const;

    CImageList m_images;
    CImageList* m_dragImage = nullptr;
    bool m_creating = false;
    bool m_dragging = false;
    bool m_autoScrollRunning = false;
    HTREEITEM m_dragged = nullptr;
    HTREEITEM m_dropTarget = nullptr;
    HCURSOR m_arrow = nullptr, m_no = nullptr;
    HWND m_notify = nullptr;
    CPoint m_lastPoint;
};
