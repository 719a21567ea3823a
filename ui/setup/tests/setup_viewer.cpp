// The viewer for the setup window's cases inside the main frame: the
// application object with the real live stream window, as Lumivex.exe is.
// The frame has no mode menu yet; while it has none, this program puts a
// stand-in where the mode menu goes (child 309 at the skin's "ModeMenu"
// place, so the frame hides it in setup mode and shows it in live mode like
// the menu) with one push button, 1164, that does what the menu's setup
// command does: the frame's switch to setup mode. Tests click it with real
// input. Once the frame builds its mode menu, the program adds nothing.
#include "mainwindow/app/live_video_window.h"
#include "mainwindow/app/viewer_app.h"
#include "mainwindow/frame/mode_table.h"

#include <memory>

namespace {

enum : UINT { kIdSetupButton = 1164 };

class ModeMenuStandIn : public CWnd {
public:
    explicit ModeMenuStandIn(CMainFrame* frame) : m_frame(frame) {}
    BOOL Build()
    {
        if (!CWnd::Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), m_frame, kIdModeMenu))
            return FALSE;
        GetSkinHost()->Skin()->PlaceWindow("ModeMenu", this);
        return m_setup.Create("Setup", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(64, 6, 116, 44), this,
                              kIdSetupButton);
    }

protected:
    afx_msg void OnSetup()
    {
        if (m_frame->Mode() != SetupMode)
            m_frame->SetMode(SetupMode);
    }
    DECLARE_MESSAGE_MAP()

private:
    CMainFrame* m_frame;
    CButton m_setup;
};

BEGIN_MESSAGE_MAP(ModeMenuStandIn, CWnd)
    ON_BN_CLICKED(kIdSetupButton, OnSetup)
END_MESSAGE_MAP()

class SetupViewerApp : public ViewerApp {
public:
    SetupViewerApp() : ViewerApp(&MakeLiveVideoWindow) {}
    BOOL InitInstance() override
    {
        if (!ViewerApp::InitInstance())
            return FALSE;
        if (mainFrame && !::GetDlgItem(mainFrame->m_hWnd, kIdModeMenu)) {
            m_menu.reset(new ModeMenuStandIn(mainFrame));
            if (!m_menu->Build())
                return FALSE;
        }
        return TRUE;
    }

private:
    std::unique_ptr<ModeMenuStandIn> m_menu;
};

SetupViewerApp theApp;

}  // namespace
