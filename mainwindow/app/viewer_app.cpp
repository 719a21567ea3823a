/*
 * Start-up runs as a chain whose steps rely on earlier ones: the language is chosen before a text
 * is looked up, the skin host is set before the first window, and the single-instance test comes
 * before the splash and the frame. What start-up acquires stays in members, and the exit reads
 * them to know what to release. The splash helpers do nothing without a splash window, so a splash
 * that could not be created does not stop the start.
 */
#include "viewer_app.h"

#include "lang_font.h"

ViewerApp::ViewerApp(VideoWindowFactory makeVideoWindow) : CWinApp("Zarvo View"), m_makeVideoWindow(makeVideoWindow) {}

ViewerApp::~ViewerApp() { SetSkinHost(nullptr); }

BOOL ViewerApp::InitInstance()
{
    config.SelectLanguage();
    SetSkinHost(this);

    WSADATA wsa;
    m_winsock = ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;

    // Without initial ownership: only the mutex's existence is tested. An
    // instance of another user makes the open fail for lack of access.
    mutex = ::CreateMutexA(nullptr, FALSE, "Global\\ZarvoView");
    // Read at once, because a later API call may overwrite it. When the mutex exists already,
    // CreateMutexA still returns a valid handle, and this code is the only sign of it.
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || (!mutex && error == ERROR_ACCESS_DENIED)) {
        const std::string text = config.GetLangString("General", "AlreadyRun", "Zarvo View is already running.");
        const std::string caption = config.GetLangString("General", "ProductName", "Zarvo View");
        ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
        // Winsock and the mutex handle are not released here; their members stay set for
        // ExitInstance.
        return FALSE;
    }

    screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    // Off until the user logs off; the viewer does not switch them back.
    ::SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);
    ::SystemParametersInfoA(SPI_SETLOWPOWERACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);

    splash.SetImage(320, 240, "QuadLogo.bmp");
    splash.SetScreenSize(CSize(screenWidth, screenHeight));
    if (splash.Create(IDD_SKIN_SPLASH)) {
        splash.ShowWindow(SW_SHOW);
        splash.UpdateWindow();
        SplashStatus(config.GetLangString("General", "Msg_ZarvoviewLoading", "Loading...").c_str());
    }

    CMainFrame* frame = new CMainFrame(this, &config, m_makeVideoWindow);
    m_pMainWnd = frame;
    SplashStatus(config.GetLangString("General", "Msg_LoadingCameras", "Loading the Camera Data...").c_str());
    // Loaded after the frame has received the pointer to config but before LoadFrame creates its
    // window.
    config.LoadViewerConfig();
    // A frame whose creation fails has deleted itself with its window.
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_POPUP)) {
        // The frame object is gone by now, so both pointers to it are cleared before anything can
        // use them.
        mainFrame = nullptr;
        m_pMainWnd = nullptr;
        DestroySplash();
        return FALSE;
    }
    frame->ShowWindow(SW_HIDE);
    frame->UpdateWindow();
    return TRUE;
}

int ViewerApp::ExitInstance()
{
    if (m_winsock)
        ::WSACleanup();
    m_winsock = false;
    // Made without initial ownership, so there is nothing to release: the
    // handle is closed.
    if (mutex)
        ::CloseHandle(mutex);
    mutex = nullptr;
    return CWinApp::ExitInstance();
}

void ViewerApp::ChangeDisplayMode(int width, int height)
{
    DEVMODEA now = {};
    now.dmSize = sizeof now;
    // Only width and height are compared: a display of the right size but another colour depth is
    // left as it is.
    if (::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now) && static_cast<int>(now.dmPelsWidth) == width &&
        static_cast<int>(now.dmPelsHeight) == height)
        return;
    screenWidth = width;
    screenHeight = height;
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    dm.dmPelsWidth = static_cast<DWORD>(width);
    dm.dmPelsHeight = static_cast<DWORD>(height);
    dm.dmBitsPerPel = 32;
    dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    ::ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
}

CFont* ViewerApp::CreateLangFont(CFont* font, int height, int weight, BYTE quality, BYTE pitchAndFamily,
                                 const char* face)
{
    if (!font)
        return nullptr;
    const LangFontSpec rule = LangFontFor(config.LanguageIndex, height, face);
    // A rule without create leaves the font object untouched, yet the caller still gets its
    // pointer back.
    if (rule.create)
        font->CreateFont(rule.height, 0, 0, 0, weight, 0, 0, 0, static_cast<BYTE>(rule.charset), OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, quality, pitchAndFamily, rule.face.c_str());
    return font;
}

void ViewerApp::SplashStatus(const char* text)
{
    if (splash.GetSafeHwnd())
        splash.SetStatus(text);
}

void ViewerApp::DestroySplash()
{
    if (splash.GetSafeHwnd())
        splash.DestroyWindow();
}
