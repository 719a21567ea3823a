// Test program for the skinned controls: one window holding each control,
// a skin folder given on the command line, and a log of every notification
// the window receives, for a test driver that clicks with real input.
//
// usage: skin_controls_demo SKINFOLDER\ LOGFILE
// Layout (client = screen, window at 0,0, 800 x 600):
//   strip buttons push 101, toggle 102, latch 103 at x 20/120/220, y 20, 60 x 30
//   the same disabled as 111..113 at y 70; without strip 201..203 at y 120,
//   disabled 211..213 at y 170; text button 301 at 20,230 200 x 24 and a
//   disabled one 302 at 20,270; level bar at 20,320 260 x 20; segment
//   selector (4 cells) at 20,370 200 x 20.
// Keys: 4 sets the level to 45, 9 to 150, 0 to 0; the log gets the paint
// count of the level bar after each. M writes MARK to the log.
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"

#include "demo_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class FolderHost : public SkinHost {
public:
    explicit FolderHost(const char* folder) : m_skin(folder) {}
    SkinInfo* Skin() override { return &m_skin; }
    ViewerConfig* Config() override { return nullptr; }

private:
    SkinInfo m_skin;
};

class CountingLevelBar : public SkinLevelBar {
public:
    int paints = 0;

protected:
    afx_msg void OnPaint()
    {
        ++paints;
        SkinLevelBar::OnPaint();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CountingLevelBar, SkinLevelBar)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class DemoFrame : public CFrameWnd {
public:
    BOOL Build();

protected:
    afx_msg void OnReleased(UINT id, NMHDR* h, LRESULT* r);
    afx_msg void OnClicked(UINT id);
    afx_msg LRESULT OnSegment(WPARAM wp, LPARAM lp);
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    SkinButton m_buttons[12];
    TextButton m_text[2];
    CountingLevelBar m_level;
    SegmentSelector m_selector;
};

BEGIN_MESSAGE_MAP(DemoFrame, CFrameWnd)
    ON_NOTIFY_RANGE(NM_SKINBUTTON_RELEASED, 101, 213, OnReleased)
    ON_COMMAND_RANGE(101, 213, OnClicked)
    ON_MESSAGE(WM_SEGMENT_SELECT, OnSegment)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CheckOf(CWnd* w)
{
    auto* b = dynamic_cast<SkinButton*>(CWnd::FromHandlePermanent(w ? w->m_hWnd : nullptr));
    return b ? b->GetCheck() : -1;
}

void DemoFrame::OnReleased(UINT id, NMHDR*, LRESULT* r)
{
    Log("RELEASED %u %d", id, CheckOf(GetDlgItem(static_cast<int>(id))));
    *r = 0;
}

void DemoFrame::OnClicked(UINT id) { Log("CLICKED %u %d", id, CheckOf(GetDlgItem(static_cast<int>(id)))); }

LRESULT DemoFrame::OnSegment(WPARAM wp, LPARAM lp)
{
    Log("SEGMENT %d", static_cast<int>(lp));
    return 0;
}

// Keys reach the frame from whichever control has the focus.
BOOL DemoFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    if (msg->wParam == 'M') {
        Log("MARK");
        return TRUE;
    }
    int percent = msg->wParam == '4' ? 45 : msg->wParam == '9' ? 150 : msg->wParam == '0' ? 0 : -1;
    if (percent < 0)
        return FALSE;
    m_level.SetPercent(percent);
    Log("LEVEL %d paints %d", m_level.GetPercent(), m_level.paints);
    return TRUE;
}

BOOL DemoFrame::OnEraseBkgnd(CDC* dc)
{
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, RGB(16, 32, 48));
    return TRUE;
}

BOOL DemoFrame::Build()
{
    if (!Create(nullptr, "Skin controls", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600)))
        return FALSE;
    SkinInfo* skin = GetSkinHost()->Skin();
    // Strip buttons come from section "Buttons" objects 1..3 (all the same
    // rectangle); they are moved to their places afterwards.
    const int types[3] = {SkinButton::kPush, SkinButton::kToggle, SkinButton::kLatch};
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 3; ++k) {
            SkinButton& b = m_buttons[row * 3 + k];
            UINT id = (row < 2 ? 101 : 201) + (row % 2) * 10 + k;
            if (row < 2) {
                skin->CreateSkinButton("Buttons", "", this, id, 1, &b, types[k]);
            } else {
                b.Create("B", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 60, 30), this, id);
                b.SetType(types[k]);
                b.SetFonts(14, 14, "Arial");
            }
            b.MoveWindow(20 + 100 * k, 20 + 50 * row, 60, 30);
            if (row % 2)
                b.EnableWindow(FALSE);
        }
    }
    for (int k = 0; k < 2; ++k) {
        // A plain system button, as a dialog template would make it.
        HWND h =
            ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 230 + 40 * k, 200, 24, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(301 + k)), AfxGetInstanceHandle(), nullptr);
        m_text[k].SubclassWindow(h);
        if (k)
            m_text[k].EnableWindow(FALSE);
    }
    m_level.Create(nullptr, "Level", WS_CHILD | WS_VISIBLE, CRect(20, 320, 280, 340), this, 401);
    m_selector.Create(nullptr, "Selector", WS_VISIBLE, CRect(20, 370, 220, 390), this, 402);
    skin->LoadObjectBitmap("Selector", 0, m_selector.m_background);
    skin->LoadObjectBitmap("Selector", 1, m_selector.m_knob);
    m_selector.SetCellCount(4);
    m_selector.SetKnobTopBottom(0, 14);
    m_selector.SetSelected(0);
    Log("READY");
    return TRUE;
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Skin controls") {}
    BOOL InitInstance() override
    {
        char folder[MAX_PATH] = "", log[MAX_PATH] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %259s", folder, log) != 2)
            return FALSE;
        OpenDemoLog(log);  // the controls work without a log
        static FolderHost host(folder);
        SetSkinHost(&host);
        auto* frame = new DemoFrame;
        m_pMainWnd = frame;
        return frame->Build();
    }
};

DemoApp theApp;

}  // namespace
