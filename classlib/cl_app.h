// Application object, message loop, command line and the frame window.
#pragma once

#include "cl_ids.h"
#include "cl_wnd.h"

#include <commdlg.h>
#include <memory>
#include <vector>

class CControlBar;
class CDocTemplate;
class CDocument;
class CView;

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

// What the command line asks for: a new document (nothing given), or the
// document of a file name. Flags ("/x", "-x") are passed to ParseParam
// and otherwise ignored.
class CCommandLineInfo {
public:
    enum { FileNew, FileOpen };
    virtual ~CCommandLineInfo() = default;
    // One argument (a flag without its leading '/' or '-').
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);

    int m_nShellCommand = FileNew;
    CString m_strFileName;
};

// The program's one application object, a static object of a derived
// class; the class library's WinMain drives it.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    // Document templates belong to the application from here on.
    void AddDocTemplate(CDocTemplate* docTemplate);
    // Splits m_lpCmdLine into arguments (white space separated, double
    // quotes grouping) and hands each to info.ParseParam.
    void ParseCommandLine(CCommandLineInfo& info);
    // Opens a new document (or the file's) through the first template.
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    // Also brings the main frame's bars up to date on the first idle pass.
    BOOL OnIdle(LONG count) override;

    HINSTANCE m_hInstance = nullptr;
    char* m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    const char* m_pszAppName = nullptr;

    // The printer settings of the application (DEVMODE and DEVNAMES
    // handles), taken from the system's default printer on first use and
    // replaced by what the print dialog chooses; freed with the object.
    HGLOBAL m_hDevMode = nullptr;
    HGLOBAL m_hDevNames = nullptr;
    // Fills pd's hDevMode and hDevNames with the application's settings
    // (they stay the application's); FALSE when there is no printer.
    BOOL GetPrinterDeviceDefaults(PRINTDLGA* pd);
    // A printer context for the application's settings, attached to `dc`;
    // FALSE when there are none or the printer refuses.
    BOOL CreatePrinterDC(CDC& dc);

    HICON LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }
    HCURSOR LoadStandardCursor(const char* id) const { return ::LoadCursorA(nullptr, id); }

private:
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

// The wait cursor from construction to destruction; the cursor shown
// before comes back at the end.
class CWaitCursor {
public:
    CWaitCursor() : m_old(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { ::SetCursor(m_old); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() { ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT)); }

private:
    HCURSOR m_old;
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

// A top-level frame: its menu, its control bars along the edges and, in
// a document program, its view in what the bars leave. Commands from the
// menu, the bars and accelerators go to the active view first, then to the
// frame; menu items and bar buttons without a handler on that route are
// disabled when shown.
class CFrameWnd : public CWnd {
public:
    static const CRect rectDefault;
    HACCEL m_hAccelTable = nullptr;

    BOOL Create(const char* className, const char* windowName, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, const char* menuName = nullptr,
                DWORD exStyle = 0, void* context = nullptr);
    // Creates the frame with the menu, the icon, the accelerator table and
    // the title (the text of the string of that id up to its first '\n') of
    // resource id `resourceId`, each when there is one. A CCreateContext
    // as context makes the frame's view.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                           void* context = nullptr);
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, UINT msg, UINT code, WPARAM wp, LPARAM lp, LRESULT* result) override;
    BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;
    // Frames live on the heap: the object deletes itself after its window.
    void PostNcDestroy() override { delete this; }

    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view) { m_pViewActive = view; }
    // The view's first update; makes the frame the main window when there
    // is none yet.
    void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
    // Gives each visible control bar its edge, the view the rest.
    virtual void RecalcLayout();
    // Brings every control bar's elements up to date through the command
    // route (the application calls it when the message loop is idle).
    void OnIdleUpdateCmdUI();
    // Set when a control bar is made with this frame as its parent. The idle
    // update walks the frame's children only then: every step of that walk
    // is a call into the window server under Wine, and a frame without bars
    // that takes hundreds of posted messages a second would pay it after
    // each one.
    bool m_hasControlBars = false;
    // The status bar's first pane: a menu item's prompt or the idle text.
    void SetMessageText(const char* text);

    int OnCreate(LPCREATESTRUCTA cs);
    void OnClose();
    void OnSize(UINT type, int cx, int cy);

protected:
    afx_msg LRESULT OnInitMenuPopup(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnMenuSelect(WPARAM wp, LPARAM lp);
    afx_msg void OnViewBar(UINT id);
    afx_msg void OnUpdateViewBar(CCmdUI* cmdUI);
    afx_msg void OnAppExit() { SendMessage(WM_CLOSE); }
    DECLARE_MESSAGE_MAP()

private:
    CControlBar* ControlBar(UINT id) const;
    void ShowIdleMessage();
    CView* m_pViewActive = nullptr;
};
