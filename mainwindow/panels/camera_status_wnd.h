// CameraStatusWnd: the live-mode panel of the main frame (control 301, skin
// section "CameraStatusWnd") that lists the configured cameras under
// "Connected Cameras" and the cameras the search found under "Available
// Cameras" (CameraList over the panel's CameraTree), with four buttons:
// delete (2212), connect or modify (2213, also a double click), back to the
// available list (2214) and information (2215). Connect runs the add-camera
// dialog; the main frame keeps the list current through UpdateCameraItem,
// RemoveCameraItem and Rebuild (FrameCameraPanel).
//
// Threads: user-interface thread only.
#pragma once

#include <memory>
#include <string>

#include "add_camera_dialog.h"
#include "camera_list.h"
#include "classlib/classlib.h"
#include "mainwindow/frame/frame_seams.h"
#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_controls.h"

enum : UINT {
    kCameraStatusTreeId = 1172,
    kCameraDeleteButtonId = 2212,
    kCameraConnectButtonId = 2213,
    kCameraReturnButtonId = 2214,
    kCameraInfoButtonId = 2215,
};

// What the panel asks of the main frame besides the list's commands and the
// add-camera dialog's: every call on the user-interface thread.
class CameraPanelHost : public CameraListCommands, public AddCameraFrame {
public:
    // The frame's selected camera key (-1 none) changed: the pane frames are
    // redrawn.
    virtual void SelectCamera(int key) = 0;
};

class CameraStatusWnd : public CWnd, public FrameCameraPanel, public CameraListSource {
public:
    // Before Create; both outlive the window.
    void Attach(ViewerConfig* config, CameraPanelHost* host);
    BOOL Create(CWnd* parent, UINT id);

    // ---- FrameCameraPanel
    void UpdateCameraItem(int key) override { m_list->UpdateCameraItem(key); }
    void RemoveCameraItem(int key) override { m_list->RemoveCameraItem(key); }
    void Rebuild() override { m_list->Rebuild(); }

    // The live window's close of a camera back to the discovered list.
    void UpdateItemByMac(const std::string& mac) { m_list->UpdateItemByMac(mac); }
    // The video display's selection of a live pane's camera.
    void SelectCamera(int key);
    // CMainFrame::DropCameraInTree: a tree item dropped on another.
    int DeleteCamera(HTREEITEM dragged, HTREEITEM target);
    CameraTree& Tree() { return m_tree; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnDelete();
    afx_msg void OnConnect();
    afx_msg void OnReturn();
    afx_msg void OnInformation();
    afx_msg void OnTreeDoubleClick(NMHDR* h, LRESULT* result);
    afx_msg void OnTreeSelChanged(NMHDR* h, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // The tree control as the list sees it.
    class TreeAdapter : public CameraListTree {
    public:
        explicit TreeAdapter(CameraTree& tree) : m_tree(tree) {}
        Item Insert(Item parent, Item after, const std::string& text, int image, int selectedImage,
                    intptr_t data) override;
        void Delete(Item item) override { m_tree.DeleteItem(H(item)); }
        void DeleteAll() override { m_tree.DeleteAllItems(); }
        Item FirstChild(Item item) const override { return m_tree.GetChildItem(H(item)); }
        Item Next(Item item) const override { return m_tree.GetNextSiblingItem(H(item)); }
        Item Parent(Item item) const override { return m_tree.GetParentItem(H(item)); }
        std::string Text(Item item) const override { return std::string(m_tree.GetItemText(H(item))); }
        void SetText(Item item, const std::string& text) override;
        void SetImages(Item item, int image, int selectedImage) override
        {
            m_tree.SetItemImage(H(item), image, selectedImage);
        }
        intptr_t Data(Item item) const override { return static_cast<intptr_t>(m_tree.GetItemData(H(item))); }
        void Expand(Item item) override { m_tree.Expand(H(item), TVE_EXPAND); }
        void InvalidateText(Item item) override;

    private:
        static HTREEITEM H(Item item) { return static_cast<HTREEITEM>(item); }
        CameraTree& m_tree;
    };

    // ---- CameraListSource
    bool IsRecording(int key) override { return m_host->IsRecording(key); }
    std::string Text(const char* section, const char* key, const char* def) override
    {
        return m_config->GetLangString(section, key, def);
    }

    // Runs the add-camera dialog with argument; after OK the camera's item is
    // refreshed and selected, and saved when `save`.
    void RunAddCamera(const std::string& argument, bool save);

    ViewerConfig* m_config = nullptr;
    CameraPanelHost* m_host = nullptr;
    SkinBitmap m_background;
    CameraTree m_tree;
    TreeAdapter m_adapter{m_tree};
    std::unique_ptr<CameraList> m_list;  // made by Attach
    SkinButton m_delete, m_connect, m_return, m_information;
};
