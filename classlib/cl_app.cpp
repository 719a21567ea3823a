#include "cl_app.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName)
{
    g_app = this;
    m_pszAppName = appName;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle()
{
    if (g_app && g_app->m_hInstance)
        return g_app->m_hInstance;
    return ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

namespace {
// Offers the message to the windows from its target up through the
// parents, ending with the main window when it is on the way there; true
// when one of them consumed it. Without a main window the walk goes up to
// the top.
BOOL PreTranslateUpTo(MSG* msg, HWND mainWnd)
{
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
        if (h == mainWnd)
            return FALSE;
    }
    // A message for a window outside the main window's tree still reaches
    // the main window (its accelerators).
    if (mainWnd && msg->hwnd) {
        CWnd* w = CWnd::FromHandlePermanent(mainWnd);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
    }
    return FALSE;
}
}  // namespace

BOOL CWinThread::PreTranslateMessage(MSG* msg)
{
    return PreTranslateUpTo(msg, m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr);
}

BOOL CWinThread::PumpMessage()
{
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG)
{
    AfxDeleteTempObjects();
    return FALSE;
}

int CWinThread::Run()
{
    for (;;) {
        MSG peek;
        LONG idle = 0;
        while (!::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
        }
        if (!PumpMessage())
            return ExitInstance();
    }
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(msg);
    return PreTranslateUpTo(msg, nullptr);
}

BOOL AfxPumpMessage()
{
    MSG msg;
    if (!::GetMessageA(&msg, nullptr, 0, 0)) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return FALSE;
    }
    if (!AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return TRUE;
}

int AfxWinMain(HINSTANCE inst, HINSTANCE, char* cmdLine, int show)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    app->m_hInstance = inst;
    app->m_lpCmdLine = cmdLine;
    app->m_nCmdShow = show;
    if (!app->m_pszAppName)
        app->m_pszAppName = "";
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

// ---------------------------------------------------------------- frame

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                       const char* menuName, DWORD exStyle, void* context)
{
    HMENU menu = menuName ? ::LoadMenuA(AfxGetResourceHandle(), menuName) : nullptr;
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (rect.left == CW_USEDEFAULT)
        x = y = w = h = CW_USEDEFAULT;
    if (!CreateEx(exStyle, className, windowName, style, x, y, w, h, parent ? parent->m_hWnd : nullptr, menu, context)) {
        if (menu)
            ::DestroyMenu(menu);
        return FALSE;
    }
    return TRUE;
}

namespace {
thread_local UINT t_frameIconId = 0;  // icon of the frame LoadFrame is creating
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void* context)
{
    m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    char title[256] = "";
    if (::LoadStringA(AfxGetResourceHandle(), resourceId, title, sizeof title) <= 0) {
        CWinApp* app = AfxGetApp();
        lstrcpynA(title, app && app->m_pszAppName ? app->m_pszAppName : "", sizeof title);
    }
    t_frameIconId = resourceId;
    BOOL ok = Create(nullptr, title, style, rectDefault, parent, nullptr, 0, context);
    t_frameIconId = 0;
    return ok;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    if (!cs.lpszClass) {
        HICON icon = t_frameIconId ? ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(t_frameIconId)) : nullptr;
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), icon);
    }
    return cs.lpszClass != nullptr;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg)
{
    if (m_hAccelTable && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        return ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg) != 0;
    return FALSE;
}

void CFrameWnd::OnClose()
{
    DestroyWindow();
}
