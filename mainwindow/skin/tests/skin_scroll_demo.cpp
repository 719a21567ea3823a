// Test program for the skinned scroll bars: a tree of 200 items wrapped by
// SkinInfo::ApplyScrollBarSkin with the shipped skin beside the program.
//
// usage: skin_scroll_demo LOGFILE
// Keys (to whichever window has the focus): M logs the first visible item
// and the visible count; D destroys the tree and logs what is left; Q
// closes the program with the tree still wrapped.
#include "mainwindow/skin/skin_info.h"

#include "demo_log.h"

#include <cstdio>

namespace {

class ScrollFrame : public CFrameWnd {
public:
    CTreeCtrl tree;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ScrollFrame, CFrameWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int ScrollFrame::OnCreate(LPCREATESTRUCTA cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_SHOWSELALWAYS, CRect(20, 20, 320, 320), this,
                1172);
    for (int i = 0; i < 200; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "Item %03d", i);
        HTREEITEM item = tree.InsertItem(text, 0, 0);
        tree.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
    GetSkinHost()->Skin()->ApplyScrollBarSkin(&tree);
    return 0;
}

BOOL ScrollFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN)
        return CFrameWnd::PreTranslateMessage(msg);
    if (msg->wParam == 'M') {
        HTREEITEM first = tree.GetFirstVisibleItem();
        Log("FIRST %d %d", first ? static_cast<int>(tree.GetItemData(first)) : -1,
            static_cast<int>(::SendMessageA(tree.m_hWnd, TVM_GETVISIBLECOUNT, 0, 0)));
        HWND frame = ::FindWindowExA(m_hWnd, nullptr, nullptr, "SkinScrollBarFrame");
        LogRect("VBAR", ::GetDlgItem(frame, 101));
        LogRect("HBAR", ::GetDlgItem(frame, 100));
        LogRect("TREE", tree.m_hWnd);
        return TRUE;
    }
    if (msg->wParam == 'Q') {
        PostMessage(WM_CLOSE);  // the frame goes with the wrapped tree inside it
        return TRUE;
    }
    if (msg->wParam == 'D') {
        CRect before;
        ::GetWindowRect(::FindWindowExA(m_hWnd, nullptr, nullptr, "SkinScrollBarFrame"), &before);
        tree.DestroyWindow();
        HWND frame = ::FindWindowExA(m_hWnd, nullptr, nullptr, "SkinScrollBarFrame");
        Log("DESTROYED frame %d tree %d", frame ? 1 : 0, tree.m_hWnd ? 1 : 0);
        return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(msg);
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Skin scroll") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "";
        if (std::sscanf(m_lpCmdLine, "%259s", log) != 1 || !OpenDemoLog(log))
            return FALSE;
        auto* frame = new ScrollFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Skin scroll", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 400)))
            return FALSE;
        frame->tree.SetFocus();
        Log("READY");
        return TRUE;
    }
};

DemoApp theApp;

}  // namespace
