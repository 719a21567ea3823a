// Application object, message loop and the frame window.
#pragma once

#include "cl_wnd.h"

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
    // Runs the message loop until WM_QUIT, then answers ExitInstance().
    virtual int Run();
    // Offers the message to the windows from its target up through the
    // parents to the main window; true when one of them consumed it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Takes one message from the queue and dispatches it; false on WM_QUIT
    // (which is put back for the outer loop when called from a modal loop).
    BOOL PumpMessage();
    virtual BOOL OnIdle(LONG count);
    CWnd* GetMainWnd() const { return m_pMainWnd; }
};

// The program's one application object, a static object of a derived
// class; the class library's WinMain drives it.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    char* m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    const char* m_pszAppName = nullptr;

    HICON LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }
    HCURSOR LoadStandardCursor(const char* id) const { return ::LoadCursorA(nullptr, id); }
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The program entry the class library supplies; exposed so that a test can
// drive an application object the same way.
int AfxWinMain(HINSTANCE inst, HINSTANCE prev, char* cmdLine, int show);
// One message of the thread's queue, offered to PreTranslateMessage of the
// windows from its target up; false when WM_QUIT was taken (it is posted
// again for the outer loop). Modal loops run on it.
BOOL AfxPumpMessage();
// The application's PreTranslateMessage walk; without an application
// object, from msg->hwnd up through all its parents.
BOOL AfxPreTranslateMessage(MSG* msg);

class CFrameWnd : public CWnd {
public:
    static const CRect rectDefault;
    HACCEL m_hAccelTable = nullptr;

    BOOL Create(const char* className, const char* windowName, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, const char* menuName = nullptr,
                DWORD exStyle = 0, void* context = nullptr);
    // Creates the frame with the icon, the accelerator table and (when
    // there is one) the title string of resource id `resourceId`.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                           void* context = nullptr);
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Frames live on the heap: the object deletes itself after its window.
    void PostNcDestroy() override { delete this; }

    int OnCreate(LPCREATESTRUCTA cs) { return CWnd::OnCreate(cs); }
    void OnClose();

    DECLARE_MESSAGE_MAP()
};
