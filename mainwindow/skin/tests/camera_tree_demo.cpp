// Test program for the camera tree: a tree with two roots and a stand-in
// video window, and an owner that logs every drop.
//
// usage: camera_tree_demo LOGFILE
// Keys: M logs each item's image and label rectangle (screen) and the
// selected item.
#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_info.h"

#include "demo_log.h"

#include <cstdio>
#include <string>

namespace {

// Runs a camera tree in a small frame beside a plain grey window and writes what the tree reports
// to the log. InitInstance opens the log and registers the host before it creates the frame, and
// OnCreate then fills the tree. Drops come back through the owner that the host hands out, and
// check changes arrive as a message to the frame. READY is logged once the frame exists, so a
// driver can wait for it and then press M to learn where to click.
CWnd g_video;

class Owner : public CameraTreeOwner {
public:
    // True for 2 and 9, the data values of Cam 2 and Cam 9, which OnCreate also inserts with image
    // 2 instead of 0.
    bool ShowsMotionAlarm(int key) override { return key == 2 || key == 9; }
    HWND VideoWindow() override { return g_video.m_hWnd; }
    void DropCameraAt(CPoint, DWORD_PTR data) override { Log("DROPAT %d", static_cast<int>(data)); }
    void DropCameraInTree(CameraTree* tree, HTREEITEM dragged, HTREEITEM target) override
    {
        // The temporary strings live until the call ends, so the pointers stay valid while Log
        // formats them. A null target is logged as "-".
        Log("DROPTREE %s|%s", static_cast<const char*>(tree->GetItemText(dragged)),
            target ? static_cast<const char*>(tree->GetItemText(target)) : "-");
    }
};

class Host : public SkinHost {
public:
    SkinInfo* Skin() override { return &m_skin; }
    ViewerConfig* Config() override { return nullptr; }
    CameraTreeOwner* TreeOwner() override { return &m_owner; }

private:
    SkinInfo m_skin;
    Owner m_owner;
};

class TreeFrame : public CFrameWnd {
public:
    CameraTree tree;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg LRESULT OnCheckChanged(WPARAM item, LPARAM wasSet)
    {
        Log("CHECK %s %d", static_cast<const char*>(tree.GetItemText(reinterpret_cast<HTREEITEM>(item))),
            static_cast<int>(wasSet));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TreeFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_MESSAGE(WM_TREE_CHECK_CHANGED, OnCheckChanged)
END_MESSAGE_MAP()

int TreeFrame::OnCreate(LPCREATESTRUCTA cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                CRect(20, 20, 270, 320), this, 1172);
    HTREEITEM cams = tree.InsertRootItem("Cameras", 0, 0, static_cast<DWORD_PTR>(-1));
    HTREEITEM other = tree.InsertRootItem("Other", 7, 7, static_cast<DWORD_PTR>(-1));
    tree.InsertChildItem("Cam 3", cams, 0, 0, 3);
    tree.InsertChildItem("Cam 1", cams, 0, 0, 1);
    tree.InsertChildItem("Cam 2", cams, 2, 2, 2);
    tree.InsertChildItem("Cam 9", other, 2, 2, 9);
    // Expanding works only once the children exist, and the M dump needs it because items under a
    // collapsed root have no rectangle.
    tree.Expand(cams, TVE_EXPAND);
    tree.Expand(other, TVE_EXPAND);
    g_video.Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH))), "Video",
                   WS_VISIBLE, CRect(300, 20, 580, 320), this, 300);
    return 0;
}

BOOL TreeFrame::PreTranslateMessage(MSG* msg)
{
    // Caught before dispatch, so M works while the tree has the focus.
    if (msg->message != WM_KEYDOWN || msg->wParam != 'M')
        return CFrameWnd::PreTranslateMessage(msg);
    std::string line = "ITEMS";
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root)) {
        // Visits the root, then its first child, then that child's siblings. Deeper levels would
        // not be listed.
        for (HTREEITEM i = root; i; i = (i == root ? tree.GetChildItem(root) : tree.GetNextSiblingItem(i))) {
            int image = 0, sel = 0;
            tree.GetItemImage(i, image, sel);
            CRect r;
            tree.GetItemRect(i, &r, TRUE);
            tree.ClientToScreen(&r);
            char buf[128];
            std::snprintf(buf, sizeof buf, "|%s=%d,%ld,%ld,%d,%d", static_cast<const char*>(tree.GetItemText(i)), image,
                          r.left, r.top, r.Width(), r.Height());
            line += buf;
        }
    }
    HTREEITEM sel = tree.GetSelectedItem();
    line += "|selected=" + std::string(sel ? static_cast<const char*>(tree.GetItemText(sel)) : "-");
    Log("%s", line.c_str());
    return TRUE;
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Camera tree") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "";
        // 259 characters plus the terminator fill the buffer. A space ends the path.
        if (std::sscanf(m_lpCmdLine, "%259s", log) != 1 || !OpenDemoLog(log))
            return FALSE;
        // Static because the registered pointer must outlive this function.
        static Host host;
        SetSkinHost(&host);
        // On the heap because a CFrameWnd deletes itself when its window is destroyed.
        auto* frame = new TreeFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Camera tree", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 400)))
            return FALSE;
        Log("READY");
        return TRUE;
    }
};

DemoApp theApp;

}  // namespace
