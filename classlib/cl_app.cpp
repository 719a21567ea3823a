/*
 * Holds the one application object, runs its message loop and implements the frame window that
 * carries menu, bars and view. AfxWinMain finds the object through g_app, fills in its start-up
 * fields, calls InitInstance and then stays in Run until WM_QUIT arrives. Each message pumped is
 * first offered for pre-translation, and an empty queue triggers OnIdle, which refreshes the bars
 * of the main frame. The frame routes commands to its active view before itself, and the same
 * route decides how menu items look when a menu opens. The application object must therefore exist
 * before AfxWinMain runs.
 */
#include "cl_app.h"
#include "cl_ctrl.h"
#include "cl_doc.h"

#include <cstring>
#include <string>
#include <utility>

namespace {
// Set by the CWinApp constructor and cleared by its destructor; AfxGetApp and the other free
// functions below read it.
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName)
{
    g_app = this;
    // Only the pointer is kept, so the text must outlive the application object.
    m_pszAppName = appName;
}

CWinApp::~CWinApp()
{
    // Another object constructed later may have taken the slot; its registration must survive the
    // end of this one.
    if (g_app == this)
        g_app = nullptr;
    // These handles may have come from a print dialog, which leaves its settings here when it
    // ends.
    if (m_hDevMode)
        ::GlobalFree(m_hDevMode);
    if (m_hDevNames)
        ::GlobalFree(m_hDevNames);
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate)
{
    // Null is dropped here, so ProcessShellCommand can call through the first entry after checking
    // only that the list is not empty.
    if (docTemplate)
        m_templates.emplace_back(docTemplate);
}

// Flags leave the command as it is. Each plain argument overwrites the one before, so with two
// file names the last one is opened.
void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL)
{
    if (flag)
        return;
    m_nShellCommand = FileOpen;
    m_strFileName = param;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    // The arguments are collected before any is handed on, because ParseParam is told whether its
    // argument is the last.
    std::vector<std::string> args;
    const char* s = m_lpCmdLine ? m_lpCmdLine : "";
    while (*s) {
        while (*s == ' ' || *s == '\t')
            ++s;
        // Blanks at the end of the line must not produce an extra, empty argument.
        if (!*s)
            break;
        std::string arg;
        bool quoted = false;
        // Quotes switch grouping on and off and are dropped themselves: /p "C:\My Docs\a.txt"
        // gives the two arguments /p and C:\My Docs\a.txt.
        for (; *s && (quoted || (*s != ' ' && *s != '\t')); ++s) {
            if (*s == '"')
                quoted = !quoted;
            else
                arg += *s;
        }
        args.push_back(arg);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The test for empty comes first because a pair of quotes with nothing between them is
        // stored as an empty argument. The quotes are gone by now, so a quoted "-x" counts as a
        // flag too.
        bool flag = !a.empty() && (a[0] == '/' || a[0] == '-');
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    if (m_templates.empty())
        return FALSE;
    // A null path asks the template for a new document. The cast gives both branches of the
    // conditional the same pointer type.
    const char* path =
        info.m_nShellCommand == CCommandLineInfo::FileOpen ? static_cast<const char*>(info.m_strFileName) : nullptr;
    return m_templates.front()->OpenDocumentFile(path) != nullptr;
}

BOOL CWinApp::OnIdle(LONG count)
{
    // Run restarts the count after each message, so the bars are refreshed once each time the
    // queue runs dry, not on later passes of the same idle period.
    if (count == 0)
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd))
            frame->OnIdleUpdateCmdUI();
    return CWinThread::OnIdle(count);
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle()
{
    // Before AfxWinMain has stored the instance, or without an application object, the handle of
    // the executable's own module serves instead.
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
    // GetParent answers the owner for a popup window, so a dialog owned by the main window leads
    // to it on this walk.
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
        // The main window has just had its turn; leaving here keeps it from being offered the same
        // message again below. With a null mainWnd this never matches, as h is not null inside the
        // loop.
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
    // WM_QUIT stays in m_msgCur, where the default ExitInstance reads the exit code from its
    // wParam.
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    // A consumed message must not be dispatched as well, or an accelerator key would also reach
    // the focused control as typing.
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

// Temporary objects are discarded between messages, so a pointer to one must not be kept across a
// return to the loop. FALSE ends the idle passes.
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
        // Peeking leaves the message in the queue for PumpMessage. When OnIdle answers FALSE with
        // the queue still empty, PumpMessage blocks in GetMessage, so an idle program uses no
        // processor time.
        while (!::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {}
        if (!PumpMessage())
            return ExitInstance();
    }
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    // The call is virtual, so an application class that overrides PreTranslateMessage also sees
    // the messages of modal loops.
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(msg);
    return PreTranslateUpTo(msg, nullptr);
}

BOOL AfxPumpMessage()
{
    MSG msg;
    // The quit message lands in a local MSG here, not in m_msgCur. Posting it again with the same
    // code lets the outer Run receive it and return that code.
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
    // These fields are filled before InitInstance, which may parse the command line, load
    // resources or show a frame with them.
    app->m_hInstance = inst;
    app->m_lpCmdLine = cmdLine;
    app->m_nCmdShow = show;
    if (!app->m_pszAppName)
        app->m_pszAppName = "";
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    // A refused start never enters the loop. If no message was pumped, m_msgCur is still zero and
    // the default ExitInstance returns 0.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

// ---------------------------------------------------------------- frame

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

// The view commands use their own id as the child window id of the bar they switch, so one pair of
// handlers serves both bars through ControlBar.
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
    ON_MESSAGE(WM_MENUSELECT, OnMenuSelect)
    ON_COMMAND_RANGE(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, OnViewBar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateViewBar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateViewBar)
    ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                       const char* menuName, DWORD exStyle, void* context)
{
    HMENU menu = menuName ? ::LoadMenuA(AfxGetResourceHandle(), menuName) : nullptr;
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    // A default left edge makes the other three values default too, so rectDefault leaves both
    // place and size to the system and its zero right and bottom are not taken as a size.
    if (rect.left == CW_USEDEFAULT)
        x = y = w = h = CW_USEDEFAULT;
    if (!CreateEx(exStyle, className, windowName, style, x, y, w, h, parent ? parent->m_hWnd : nullptr, menu,
                  context)) {
        // A window that exists destroys its menu itself; after a failure that is left to this
        // function.
        if (menu)
            ::DestroyMenu(menu);
        return FALSE;
    }
    return TRUE;
}

namespace {
// Carries the id from LoadFrame into PreCreateWindow, which receives nothing but the creation
// structure. One per thread, so frames being created on two threads do not mix their icons.
thread_local UINT t_frameIconId = 0;  // icon of the frame LoadFrame is creating
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void* context)
{
    m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    char title[256] = "";
    // Without a string for this id the application's name becomes the title, cut to fit the
    // buffer.
    if (::LoadStringA(AfxGetResourceHandle(), resourceId, title, sizeof title) <= 0) {
        CWinApp* app = AfxGetApp();
        lstrcpynA(title, app && app->m_pszAppName ? app->m_pszAppName : "", sizeof title);
    }
    if (char* cut = std::strchr(title, '\n'))
        *cut = 0;  // the title, without the document strings after it
    HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    t_frameIconId = resourceId;
    BOOL ok = CreateEx(0, nullptr, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       parent ? parent->m_hWnd : nullptr, menu, context);
    t_frameIconId = 0;
    // Use only locals from here on: when creation fails after the window existed, PostNcDestroy
    // may already have deleted this frame.
    if (!ok && menu)
        ::DestroyMenu(menu);
    return ok;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    // A class name given to Create is left alone. LoadFrame passes none, so a class with the
    // frame's icon is registered here; if that fails, the FALSE below stops the creation.
    if (!cs.lpszClass) {
        HICON icon = t_frameIconId ? ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(t_frameIconId)) : nullptr;
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), icon);
    }
    return cs.lpszClass != nullptr;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg)
{
    // TranslateAccelerator sends the WM_COMMAND before it returns, so a nonzero answer means the
    // key has done its work.
    if (m_hAccelTable && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        return ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg) != 0;
    return FALSE;
}

void CFrameWnd::OnClose() { DestroyWindow(); }

int CFrameWnd::OnCreate(LPCREATESTRUCTA cs)
{
    if (Default() == -1)
        return -1;
    // The creation parameter is cast unchecked: whatever is passed as context to Create or
    // LoadFrame must be null or a CCreateContext.
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (!context || !context->m_pNewViewClass)
        return 0;
    // The runtime class has to describe a CView, since the cast does not check it. Returning -1
    // from here on makes the creation of the whole frame fail.
    auto* view = static_cast<CView*>(context->m_pNewViewClass->CreateObject());
    if (!view)
        return -1;
    // A view that fails to be made deletes itself with its window.
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST, context))
        return -1;
    // Set only once the view has its window, so commands are never routed to a view whose creation
    // failed. Its empty rectangle is replaced by RecalcLayout.
    SetActiveView(view);
    return 0;
}

void CFrameWnd::OnSize(UINT type, int, int)
{
    Default();
    // A minimized frame has no useful client area to share out.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

CControlBar* CFrameWnd::ControlBar(UINT id) const
{
    return dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id))));
}

void CFrameWnd::RecalcLayout()
{
    CRect client;
    GetClientRect(&client);
    // Bars take their space in the order of the child windows, each from what the ones before it
    // left. If they leave (0, 28, 800, 580), the view is placed at 0, 28 with a size of 800 by
    // 552.
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(h));
        // IsWindowVisible looks at the parents too, so the bars of a hidden frame claim no space.
        if (bar && ::IsWindowVisible(h))
            bar->TakeSpace(client);
    }
    if (HWND view = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::SetWindowPos(view, nullptr, client.left, client.top, client.Width(), client.Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible)
{
    CWinApp* app = AfxGetApp();
    // The first frame to get here becomes the main window; later ones leave it unchanged.
    if (app && !app->m_pMainWnd)
        app->m_pMainWnd = this;
    // The layout comes first so that the view already has a size in OnInitialUpdate, and the frame
    // is shown last, with its content ready.
    RecalcLayout();
    if (m_pViewActive)
        m_pViewActive->OnInitialUpdate();
    ShowIdleMessage();
    if (makeVisible) {
        ShowWindow(app ? app->m_nCmdShow : SW_SHOWNORMAL);
        UpdateWindow();
    }
}

BOOL CFrameWnd::OnCmdMsg(UINT id, UINT msg, UINT code, WPARAM wp, LPARAM lp, LRESULT* result)
{
    // A handler in the view hides one for the same command in the frame; only what the view leaves
    // unhandled goes on.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, msg, code, wp, lp, result))
        return TRUE;
    return CWnd::OnCmdMsg(id, msg, code, wp, lp, result);
}

void CFrameWnd::OnIdleUpdateCmdUI()
{
    if (!m_hasControlBars)
        return;
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(h));
        // Hidden bars are skipped; they catch up on the first idle pass after they are shown.
        if (bar && ::IsWindowVisible(h))
            bar->UpdateCommandUI(this);
    }
}

void CFrameWnd::SetMessageText(const char* text)
{
    // Without a status bar the text is silently dropped.
    if (auto* bar = dynamic_cast<CStatusBar*>(ControlBar(AFX_IDW_STATUS_BAR)))
        bar->SetPaneText(0, text);
}

void CFrameWnd::ShowIdleMessage()
{
    char text[256] = "";
    ::LoadStringA(AfxGetResourceHandle(), AFX_IDS_IDLEMESSAGE, text, sizeof text);
    SetMessageText(text);
}

namespace {

// A menu item as the command route sees it.
class MenuCmdUI : public CCmdUI {
public:
    // One object serves all items of a menu: OnInitMenuPopup sets m_nID and m_nIndex before each
    // update, and the methods address the item by that position.
    explicit MenuCmdUI(HMENU menu) : m_menu(menu) {}
    void Enable(BOOL on) override { ::EnableMenuItem(m_menu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED)); }
    void SetCheck(int check) override
    {
        ::CheckMenuItem(m_menu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    }
    void SetText(const char* text) override
    {
        // ModifyMenu replaces the whole item, so the greyed and checked state is read first and
        // put back; otherwise a new text would undo an earlier Enable or SetCheck.
        UINT state = ::GetMenuState(m_menu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED);
        ::ModifyMenuA(m_menu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
    }

private:
    HMENU m_menu;
};

}  // namespace

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM wp, LPARAM lp)
{
    if (HIWORD(lp))
        return Default();  // the system menu
    HMENU menu = reinterpret_cast<HMENU>(wp);
    MenuCmdUI ui(menu);
    // The count is taken once, so items that a handler appends are not visited during this
    // opening.
    int n = ::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        UINT id = ::GetMenuItemID(menu, i);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;  // separators and pop-ups
        ui.m_nID = id;
        ui.m_nIndex = static_cast<UINT>(i);
        // TRUE lets an item with no handler on the route be greyed.
        ui.DoUpdate(this, TRUE);
    }
    return 0;
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wp, LPARAM lp)
{
    UINT id = LOWORD(wp), flags = HIWORD(wp);
    // This must be tested first: 0xFFFF also contains the pop-up bit, so the branch below would
    // reject it and leave the last prompt standing.
    if (flags == 0xFFFF && !lp) {
        // For a pop-up the low word is a position, not a command id, which is why the next branch
        // excludes it: it would load an unrelated string.
        ShowIdleMessage();  // the menu closed
    } else if (!(flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) && id) {
        char text[256] = "";
        ::LoadStringA(AfxGetResourceHandle(), id, text, sizeof text);
        if (char* cut = std::strchr(text, '\n'))
            *cut = 0;  // the prompt, without the tool tip after it
        SetMessageText(text);
    }
    return 0;
}

void CFrameWnd::OnViewBar(UINT id)
{
    if (CControlBar* bar = ControlBar(id)) {
        bar->ShowWindow(bar->IsWindowVisible() ? SW_HIDE : SW_SHOW);
        // The view has to grow into the space of a hidden bar or give way to a shown one.
        RecalcLayout();
    }
}

void CFrameWnd::OnUpdateViewBar(CCmdUI* cmdUI)
{
    CControlBar* bar = ControlBar(cmdUI->m_nID);
    // A frame made without this bar shows the item disabled and unchecked.
    cmdUI->Enable(bar != nullptr);
    cmdUI->SetCheck(bar && bar->IsWindowVisible());
}

BOOL CFrameWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result)
{
    // Tool tips of the bars: the text after the '\n' of the command's string.
    auto* h = reinterpret_cast<NMHDR*>(lp);
    // A tool tip control may ask in ANSI or in Unicode, so both forms are answered. From "Open a
    // file\nOpen" the tip is "Open"; a string without '\n' gives an empty tip.
    if (h->code == TTN_GETDISPINFOA || h->code == TTN_GETDISPINFOW) {
        char text[256] = "";
        ::LoadStringA(AfxGetResourceHandle(), static_cast<UINT>(h->idFrom), text, sizeof text);
        const char* tip = std::strchr(text, '\n');
        tip = tip ? tip + 1 : "";
        if (h->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lp);
            lstrcpynA(info->szText, tip, sizeof info->szText);
            // The answer must point into the notification's own buffer, as the local text is gone
            // when this returns.
            info->lpszText = info->szText;
        } else {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
            ::MultiByteToWideChar(CP_ACP, 0, tip, -1, info->szText, sizeof info->szText / sizeof info->szText[0]);
            info->lpszText = info->szText;
        }
        *result = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wp, lp, result);
}
