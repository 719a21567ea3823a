// Test program for the small skinned dialogs, with the shipped skin beside
// it. Each run shows one dialog and writes what the test needs to a log.
//
// usage: skin_dialogs_demo LOGFILE MODE [ARG]
//   msgbox0 / msgbox1   message box of type 0 (3 s time-out) / type 1
//   msglong             type 0 with a message far longer than the box
//   loading             modal loading bar, steps and interval from ARG "ms,steps"
//   rotation            rotation dialog on the configuration file ARG (unix path)
//   splash              splash with picture file ARG
//   info                information box with a group title and a body
//   about               logo window in a frame; a double click shows the about box
#include "mainwindow/skin/skin_dialogs.h"
#include "mainwindow/skin/skin_info.h"
#include "viewer_services/config/viewer_config.h"

#include "demo_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

ViewerConfig g_config;

class Host : public SkinHost {
public:
    SkinInfo* Skin() override { return &m_skin; }
    ViewerConfig* Config() override { return &g_config; }

private:
    SkinInfo m_skin;
};

// Each dialog reports its layout once it is up, through a posted message
// (so the dialog has been shown and placed).
const UINT WM_REPORT = WM_APP + 7;

template <class Dialog> class Reporting : public Dialog {
protected:
    BOOL OnInitDialog() override
    {
        BOOL r = Dialog::OnInitDialog();
        this->PostMessage(WM_REPORT);
        return r;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        if (msg != WM_REPORT)
            return Dialog::OnWndMsg(msg, wp, lp, result);
        Report();
        *result = 0;
        return TRUE;
    }
    virtual void Report() = 0;
};

class MessageBoxUnderTest : public Reporting<CDlgMessageBox> {
    void Report() override
    {
        LogRect("DIALOG", m_hWnd);
        LogRect("OK", ::GetDlgItem(m_hWnd, IDOK));
        LogRect("CANCEL", ::GetDlgItem(m_hWnd, IDCANCEL));
        LogRect("CLOSE", ::GetDlgItem(m_hWnd, IDC_SKIN_CLOSE));
        CRect c;
        GetClientRect(&c);
        Log("CLIENT %d %d", c.Width(), c.Height());
    }
};

class LoadingUnderTest : public Reporting<CDlgLoadingBar> {
    void Report() override
    {
        LogRect("DIALOG", m_hWnd);
        LogRect("CLOSE", ::GetDlgItem(m_hWnd, IDC_SKIN_CLOSE));
    }
};

class RotationUnderTest : public Reporting<CDlgRotationInterval> {
    void Report() override
    {
        HWND list = ::GetDlgItem(m_hWnd, IDC_ROTATION_LIST);
        int n = static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0));
        std::string entries;
        for (int i = 0; i < n; ++i) {
            char text[64] = "";
            ::SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            entries += std::string(i ? "|" : "") + text;
        }
        Log("ENTRIES %s", entries.c_str());
        Log("SELECTED %d", static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0)));
        LogRect("LIST", list);
        LogRect("OK", ::GetDlgItem(m_hWnd, IDOK));
    }
};

class InformationUnderTest : public Reporting<CDlgInformation> {
    void Report() override
    {
        LogRect("DIALOG", m_hWnd);
        LogRect("GROUP", ::GetDlgItem(m_hWnd, IDC_INFO_GROUP));
        LogRect("BODY", ::GetDlgItem(m_hWnd, IDC_INFO_BODY));
        LogRect("CLOSE", ::GetDlgItem(m_hWnd, IDCANCEL));
        LogRect("OK", ::GetDlgItem(m_hWnd, IDOK));
    }
};

class AboutFrame : public CFrameWnd {
public:
    LogoWnd logo;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs)
    {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        logo.Create(this, 310);
        GetSkinHost()->Skin()->PlaceWindow("LogoWnd", &logo);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(AboutFrame, CFrameWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Skin dialogs") {}
    BOOL InitInstance() override;
    int ExitInstance() override { return m_exit; }

private:
    int m_exit = 0;
    CDlgSplash m_splash;
};

BOOL DemoApp::InitInstance()
{
    char log[MAX_PATH] = "", mode[32] = "", arg[MAX_PATH] = "";
    if (std::sscanf(m_lpCmdLine, "%259s %31s %259s", log, mode, arg) < 2)
        return FALSE;
    if (!OpenDemoLog(log))
        return FALSE;
    static Host host;
    SetSkinHost(&host);
    const std::string m = mode;
    if (m == "msgbox0" || m == "msgbox1" || m == "msglong") {
        std::string text = "Camera search finished.";
        if (m == "msglong") {
            text.clear();
            for (int i = 0; i < 60; ++i)
                text += "The recording drive is almost full and old days will be deleted. ";
        }
        MessageBoxUnderTest box;
        INT_PTR r = box.ShowModal(text.c_str(), m == "msgbox1" ? 1 : 0, m == "msgbox1" ? 0 : 3000);
        Log("RESULT %d", static_cast<int>(r));
        return FALSE;
    }
    if (m == "loading") {
        unsigned ms = 250, steps = 40;
        std::sscanf(arg, "%u,%u", &ms, &steps);
        LoadingUnderTest bar;
        bar.SetText("Searching cameras");
        bar.SetTiming(ms, static_cast<int>(steps));
        INT_PTR r = bar.DoModal();
        Log("RESULT %d", static_cast<int>(r));
        return FALSE;
    }
    if (m == "rotation") {
        char win[MAX_PATH] = "";
        // The profile functions would look for a relative name in the
        // Windows folder: they get the full path.
        ::GetFullPathNameA(arg, sizeof win, win, nullptr);
        g_config.IniPath = win;
        g_config.RotationInterval = static_cast<int>(::GetPrivateProfileIntA("General", "RotationInterval", 10, win));
        RotationUnderTest dlg;
        INT_PTR r = dlg.DoModal();
        Log("RESULT %d %d", static_cast<int>(r), g_config.RotationInterval);
        return FALSE;
    }
    if (m == "splash") {
        m_splash.SetImage(320, 240, arg);
        m_splash.Create(IDD_SKIN_SPLASH);
        m_splash.SetStatus("Starting");
        LogRect("DIALOG", m_splash.m_hWnd);
        CRect c;
        m_splash.GetClientRect(&c);
        Log("CLIENT %d %d", c.Width(), c.Height());
        HWND pic = ::GetDlgItem(m_splash.m_hWnd, IDC_SPLASH_PICTURE);
        RECT pr{};
        ::GetWindowRect(pic, &pr);
        ::MapWindowPoints(nullptr, m_splash.m_hWnd, reinterpret_cast<POINT*>(&pr), 2);
        Log("PICTURE %ld %ld %ld %ld %d", pr.left, pr.top, pr.right - pr.left, pr.bottom - pr.top,
            ::IsWindowVisible(pic) ? 1 : 0);
        LogRect("TEXT", ::GetDlgItem(m_splash.m_hWnd, IDC_SPLASH_TEXT));
        m_pMainWnd = &m_splash;
        return TRUE;
    }
    if (m == "info") {
        InformationUnderTest dlg;
        dlg.SetTexts("Camera information", "Camera 1", "Model: IPC-100");
        INT_PTR r = dlg.DoModal();
        Log("RESULT %d", static_cast<int>(r));
        return FALSE;
    }
    if (m == "about") {
        auto* frame = new AboutFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "About frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200)))
            return FALSE;
        CString body = frame->logo.AboutBody();
        Log("VERSION %s", static_cast<const char*>(frame->logo.VersionText()));
        std::string flat(static_cast<const char*>(body));
        for (char& c : flat)
            if (c == '\n')
                c = '|';
        Log("BODY %s", flat.c_str());
        LogRect("LOGO", frame->logo.m_hWnd);
        return TRUE;
    }
    return FALSE;
}

DemoApp theApp;

}  // namespace
