// Command targets, message maps and windows.
//
// Every class that handles messages has one static table of entries
// (DECLARE_MESSAGE_MAP / BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP); dispatch
// walks the table of the object's class, then its base class's, and so on.
// A window object is found from its handle through a per-thread map (the
// window's user data stays free for the program).
#pragma once

#include "cl_basics.h"
#include "cl_gdi.h"

#include <memory>
#include <vector>

class CCmdTarget;
class CWnd;
class CScrollBar;
class CCmdUI;
class CDataExchange;

typedef void (CCmdTarget::*AFX_PMSG)();
// Calls the handler with the arguments unpacked from the message.
typedef LRESULT (*AFX_THUNK)(CCmdTarget* target, AFX_PMSG fn, UINT msg, WPARAM wp, LPARAM lp);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // message; WM_COMMAND / WM_NOTIFY entries also match code and id range
    UINT nCode;     // notification code of WM_COMMAND and WM_NOTIFY entries
    UINT nID;       // first control id
    UINT nLastID;   // last control id
    AFX_THUNK thunk;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Messages reflected back to the control that caused them arrive in the
// control's own map at this offset.
#define WM_REFLECT_BASE 0xBC00

// Notification codes of WM_COMMAND routing beside the controls' own: an
// update-UI request (lParam is the CCmdUI), and a question whether some
// target on the route has a handler for the command (nothing runs).
#define CN_UPDATE_COMMAND_UI ((UINT)-1)
#define CN_COMMAND_HANDLER_QUERY ((UINT)-2)

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                   \
    {                                                                                 \
        typedef theClass ThisClass;                                                   \
        typedef baseClass TheBaseClass;                                               \
        (void)sizeof(ThisClass);                                                      \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                          \
    {                                                                              \
        0, 0, 0, 0, nullptr, nullptr                                               \
    }                                                                              \
    }                                                                              \
    ;                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
    return &map;                                                                   \
    }

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Routes a command or notification to this object's map; true when an
    // entry took it. With code CN_COMMAND_HANDLER_QUERY it only answers
    // whether the map has a command entry for the id.
    virtual BOOL OnCmdMsg(UINT id, UINT msg, UINT code, WPARAM wp, LPARAM lp, LRESULT* result);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

protected:
    // The first entry of this object's maps for the message (and, for
    // commands and notifications, code and id), walking up the base chain.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT msg, UINT code, UINT id, bool matchCode) const;
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    bool operator==(const CWnd& o) const { return m_hWnd == o.m_hWnd; }
    bool operator!=(const CWnd& o) const { return m_hWnd != o.m_hWnd; }

    // --- creation and the handle map
    virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int w, int h,
                  HWND parent, HMENU idOrMenu, void* param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy() {}
    // Called after a window is attached to this object by subclassing.
    virtual void PreSubclassWindow() {}

    static CWnd* FromHandle(HWND h);           // permanent object, else a temporary one
    static CWnd* FromHandlePermanent(HWND h);  // nullptr when no object owns the handle
    BOOL Attach(HWND h);
    HWND Detach();
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // --- message handling
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
    // A control's chance to handle a message its parent received about it
    // (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_CTLCOLOR*).
    virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    BOOL ReflectChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
    LRESULT Default();  // the message being handled, to the default procedure
    static const MSG* GetCurrentMessage();

    // --- wrappers of the window functions
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* p) { return FromHandle(::SetParent(m_hWnd, p ? p->m_hWnd : nullptr)); }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    CWnd* GetNextWindow(UINT cmd = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    static CWnd* WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }

    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE)
    {
        MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, w, h, flags);
    }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // Off: changes are not drawn until it is on again (then invalidate).
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static BOOL ReleaseCapture() { return ::ReleaseCapture(); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr)
    {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageA(m_hWnd, msg, wp, lp); }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageA(m_hWnd, msg, wp, lp); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    void SetWindowText(const char* s) { ::SetWindowTextA(m_hWnd, s); }
    CString GetWindowText() const;
    void GetWindowText(CString& out) const { out = GetWindowText(); }
    void SetFont(CFont* f, BOOL redraw = TRUE);
    CFont* GetFont() const;
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    int SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
    void CenterWindow(CWnd* alternateOwner = nullptr);
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    void SetOwner(CWnd* owner)
    {
        ::SetWindowLongPtrA(m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner ? owner->m_hWnd : nullptr));
    }

    // --- data exchange (cl_ddx.h): UpdateData(TRUE) reads the controls
    // into the members and checks them, UpdateData(FALSE) shows the
    // members, each through DoDataExchange; the base exchanges nothing.
    // FALSE when a read or check failed: the members read before the
    // failing one keep their new values, the others stay.
    virtual void DoDataExchange(CDataExchange* dx) {}
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // --- handlers reached through message-map entries; the base versions
    // pass the message to the default procedure.
    int OnCreate(LPCREATESTRUCTA cs);
    void OnDestroy();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnMove(int x, int y);
    void OnSize(UINT type, int cx, int cy);
    void OnEnable(BOOL enable);
    void OnShowWindow(BOOL show, UINT status);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnLButtonDblClk(UINT flags, CPoint p);
    void OnRButtonDown(UINT flags, CPoint p);
    void OnRButtonUp(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    LRESULT OnNcHitTest(CPoint p);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);

    // The procedure that all class-library windows run on.
    static LRESULT CALLBACK StandardWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override { return GetThisMessageMap(); }

protected:
    WNDPROC m_pfnSuper = nullptr;  // the procedure this object's window had before
    virtual WNDPROC* GetSuperWndProcAddr() { return &m_pfnSuper; }

    friend LRESULT CallWndProc(CWnd* wnd, HWND h, UINT msg, WPARAM wp, LPARAM lp);
    void OnNcDestroyFinal();
};

// The state of one command's user-interface element (a menu item, a
// toolbar button, a status-bar pane) while its owner asks the command
// route for it: an ON_UPDATE_COMMAND_UI handler sets it. Each element kind
// derives its own.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    UINT m_nIndex = 0;  // position of the element within its owner

    virtual void Enable(BOOL on = TRUE) = 0;
    virtual void SetCheck(int check = 1) = 0;
    virtual void SetText(const char* text) = 0;

    // Asks target's route for the element's state. Without an update
    // handler and with disableIfNoHandler, the element is enabled exactly
    // when some target on the route handles the command.
    void DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// A menu, loaded from a resource or a pop-up of one. A loaded menu is
// destroyed with its object; the wrappers of its pop-ups belong to it and
// never own their handles.
class CMenu {
public:
    CMenu() = default;
    ~CMenu() { DestroyMenu(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }

    BOOL LoadMenu(UINT resourceId);
    BOOL DestroyMenu();
    CMenu* GetSubMenu(int position);
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPosition); }
    // Shows the pop-up at x, y (screen) and runs its own loop; the chosen
    // command goes to owner as WM_COMMAND.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

private:
    bool m_owned = false;
    std::vector<std::unique_ptr<CMenu>> m_popups;
};

// Registers (once) and names a window class running the class library's
// procedure with the given class style, cursor, background and icon.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                HICON icon = nullptr);
// The next window created on this thread gets `w` as its object before its
// first message: for windows made by a system call other than CreateEx
// (dialogs from templates). Unhook right after that call.
void AfxHookWindowCreate(CWnd* w);
void AfxUnhookWindowCreate();
// Frees the temporary objects handed out by the FromHandle functions; the
// message loop calls it when its queue is empty.
void AfxDeleteTempObjects();

// --- message-map entries
//
// An entry keeps its handler as a plain AFX_PMSG beside a thunk kind that
// knows the handler's real type. A kind is named after the arguments its
// handler takes, in order. Its Handler is the handler's type: an entry
// whose function has another type does not compile. Its Call unpacks
// wParam and lParam into those arguments and gives the handler's answer
// back as the message's result (0 from a handler that answers nothing,
// unless said below). A new ON_WM_* entry takes the kind whose Handler is
// the handler it expects, or adds a kind here and its Call in cl_wnd.cpp.
namespace classlib_thunk {
#define CL_THUNK_KIND(kind, ...)                                          \
    struct kind {                                                         \
        using Handler = __VA_ARGS__;                                      \
        static LRESULT Call(CCmdTarget*, AFX_PMSG, UINT, WPARAM, LPARAM); \
    };
CL_THUNK_KIND(NoArgs, void (CWnd::*)())                             // WM_DESTROY, WM_PAINT, WM_CLOSE, commands
CL_THUNK_KIND(CreateStruct, int (CWnd::*)(LPCREATESTRUCTA))         // WM_CREATE
CL_THUNK_KIND(Dc, BOOL (CWnd::*)(CDC*))                             // WM_ERASEBKGND
CL_THUNK_KIND(TimerId, void (CWnd::*)(UINT_PTR))                    // WM_TIMER
CL_THUNK_KIND(Wnd, void (CWnd::*)(CWnd*))                           // WM_SETFOCUS, WM_KILLFOCUS: the other window
CL_THUNK_KIND(XY, void (CWnd::*)(int, int))                         // WM_MOVE: signed words
CL_THUNK_KIND(TypeCxCy, void (CWnd::*)(UINT, int, int))             // WM_SIZE: unsigned words
CL_THUNK_KIND(Bool, void (CWnd::*)(BOOL))                           // WM_ENABLE
CL_THUNK_KIND(BoolStatus, void (CWnd::*)(BOOL, UINT))               // WM_SHOWWINDOW
CL_THUNK_KIND(FlagsPoint, void (CWnd::*)(UINT, CPoint))             // mouse buttons and moves: MK_* flags, signed point
CL_THUNK_KIND(Point, LRESULT (CWnd::*)(CPoint))                     // WM_NCHITTEST: signed point, answers the HT* code
CL_THUNK_KIND(DcWndType, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT))       // WM_CTLCOLOR*: the control, its CTLCOLOR_* type
CL_THUNK_KIND(DcType, HBRUSH (CWnd::*)(CDC*, UINT))                 // WM_CTLCOLOR* reflected to the control itself
CL_THUNK_KIND(CodePosBar, void (CWnd::*)(UINT, UINT, CScrollBar*))  // WM_VSCROLL, WM_HSCROLL
CL_THUNK_KIND(IdDrawItem, void (CWnd::*)(int, LPDRAWITEMSTRUCT))    // WM_DRAWITEM, answers TRUE
CL_THUNK_KIND(CharRepeatFlags, void (CWnd::*)(UINT, UINT, UINT))    // WM_KEYDOWN, WM_KEYUP, WM_CHAR
CL_THUNK_KIND(WndHitTestMessage, BOOL (CWnd::*)(CWnd*, UINT, UINT))   // WM_SETCURSOR
CL_THUNK_KIND(WParamLParam, LRESULT (CWnd::*)(WPARAM, LPARAM))        // any message, as sent
CL_THUNK_KIND(Id, void (CWnd::*)(UINT))                               // a command of an id range
CL_THUNK_KIND(NmhdrResult, void (CWnd::*)(NMHDR*, LRESULT*))          // WM_NOTIFY, answers *result
CL_THUNK_KIND(IdNmhdrResult, void (CWnd::*)(UINT, NMHDR*, LRESULT*))  // WM_NOTIFY of an id range
CL_THUNK_KIND(CmdUI, void (CWnd::*)(CCmdUI*))                         // update-UI of a command
#undef CL_THUNK_KIND
}  // namespace classlib_thunk

#define CL_PMSG(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(fn))
// An entry for a command or notification: code and ids must match too.
#define CL_ID_ENTRY(msg, code, id, last, kind, fn) \
    {(UINT)(msg),                                  \
     (UINT)(code),                                 \
     (UINT)(id),                                   \
     (UINT)(last),                                 \
     &classlib_thunk::kind::Call,                  \
     CL_PMSG(classlib_thunk::kind::Handler, fn)},
// An entry that the message alone selects.
#define CL_ENTRY(msg, kind, fn) CL_ID_ENTRY(msg, 0, 0, 0, kind, fn)

#define ON_WM_CREATE() CL_ENTRY(WM_CREATE, CreateStruct, &ThisClass::OnCreate)
#define ON_WM_DESTROY() CL_ENTRY(WM_DESTROY, NoArgs, &ThisClass::OnDestroy)
#define ON_WM_PAINT() CL_ENTRY(WM_PAINT, NoArgs, &ThisClass::OnPaint)
#define ON_WM_ERASEBKGND() CL_ENTRY(WM_ERASEBKGND, Dc, &ThisClass::OnEraseBkgnd)
#define ON_WM_TIMER() CL_ENTRY(WM_TIMER, TimerId, &ThisClass::OnTimer)
#define ON_WM_CLOSE() CL_ENTRY(WM_CLOSE, NoArgs, &ThisClass::OnClose)
#define ON_WM_SETFOCUS() CL_ENTRY(WM_SETFOCUS, Wnd, &ThisClass::OnSetFocus)
#define ON_WM_KILLFOCUS() CL_ENTRY(WM_KILLFOCUS, Wnd, &ThisClass::OnKillFocus)
#define ON_WM_MOVE() CL_ENTRY(WM_MOVE, XY, &ThisClass::OnMove)
#define ON_WM_SIZE() CL_ENTRY(WM_SIZE, TypeCxCy, &ThisClass::OnSize)
#define ON_WM_ENABLE() CL_ENTRY(WM_ENABLE, Bool, &ThisClass::OnEnable)
#define ON_WM_SHOWWINDOW() CL_ENTRY(WM_SHOWWINDOW, BoolStatus, &ThisClass::OnShowWindow)
#define ON_WM_LBUTTONDOWN() CL_ENTRY(WM_LBUTTONDOWN, FlagsPoint, &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() CL_ENTRY(WM_LBUTTONUP, FlagsPoint, &ThisClass::OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() CL_ENTRY(WM_LBUTTONDBLCLK, FlagsPoint, &ThisClass::OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() CL_ENTRY(WM_RBUTTONDOWN, FlagsPoint, &ThisClass::OnRButtonDown)
#define ON_WM_RBUTTONUP() CL_ENTRY(WM_RBUTTONUP, FlagsPoint, &ThisClass::OnRButtonUp)
#define ON_WM_MOUSEMOVE() CL_ENTRY(WM_MOUSEMOVE, FlagsPoint, &ThisClass::OnMouseMove)
#define ON_WM_NCHITTEST() CL_ENTRY(WM_NCHITTEST, Point, &ThisClass::OnNcHitTest)
#define ON_WM_CTLCOLOR() CL_ENTRY(WM_CTLCOLOR, DcWndType, &ThisClass::OnCtlColor)
#define ON_WM_CTLCOLOR_REFLECT() CL_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, DcType, &ThisClass::CtlColor)
#define ON_WM_VSCROLL() CL_ENTRY(WM_VSCROLL, CodePosBar, &ThisClass::OnVScroll)
#define ON_WM_HSCROLL() CL_ENTRY(WM_HSCROLL, CodePosBar, &ThisClass::OnHScroll)
#define ON_WM_DRAWITEM() CL_ENTRY(WM_DRAWITEM, IdDrawItem, &ThisClass::OnDrawItem)
#define ON_WM_KEYDOWN() CL_ENTRY(WM_KEYDOWN, CharRepeatFlags, &ThisClass::OnKeyDown)
#define ON_WM_KEYUP() CL_ENTRY(WM_KEYUP, CharRepeatFlags, &ThisClass::OnKeyUp)
#define ON_WM_CHAR() CL_ENTRY(WM_CHAR, CharRepeatFlags, &ThisClass::OnChar)
#define ON_WM_SETCURSOR() CL_ENTRY(WM_SETCURSOR, WndHitTestMessage, &ThisClass::OnSetCursor)
#define ON_MESSAGE(msg, fn) CL_ENTRY(msg, WParamLParam, &ThisClass::fn)

#define ON_COMMAND(id, fn) CL_ID_ENTRY(WM_COMMAND, 0, id, id, NoArgs, &ThisClass::fn)
#define ON_COMMAND_RANGE(id, last, fn) CL_ID_ENTRY(WM_COMMAND, 0, id, last, Id, &ThisClass::fn)
#define ON_UPDATE_COMMAND_UI(id, fn) CL_ID_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, CmdUI, &ThisClass::fn)
#define ON_CONTROL(code, id, fn) CL_ID_ENTRY(WM_COMMAND, code, id, id, NoArgs, &ThisClass::fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CONTROL_REFLECT(code, fn) CL_ID_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, NoArgs, &ThisClass::fn)
#define ON_NOTIFY(code, id, fn) CL_ID_ENTRY(WM_NOTIFY, code, id, id, NmhdrResult, &ThisClass::fn)
#define ON_NOTIFY_RANGE(code, id, last, fn) CL_ID_ENTRY(WM_NOTIFY, code, id, last, IdNmhdrResult, &ThisClass::fn)
#define ON_NOTIFY_REFLECT(code, fn) CL_ID_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, NmhdrResult, &ThisClass::fn)
