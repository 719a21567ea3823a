/*
 * Connects window handles with CWnd objects and turns window messages into calls of their
 * handlers. Creation arms a hook that attaches the object and installs StandardWndProc before the
 * window gets its first message. From then on a message goes through CallWndProc, WindowProc and
 * OnWndMsg to a message map entry, whose thunk unpacks the parameters; what no entry handles goes
 * on to the former window procedure or the system's. The handle map, the waiting object and the
 * stack of current messages are kept per thread, so an object must be used on the thread that
 * attached it. After WM_NCDESTROY the object is detached and PostNcDestroy runs last.
 */
#include "cl_wnd.h"
#include "cl_app.h"
#include "cl_ctrl.h"
#include "cl_temp.h"

#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Windows belong to the thread that created them, so one copy per thread needs no locking.
struct ThreadState {
    // Does not own the objects: Detach must remove an entry before its object dies, or messages
    // would reach a dead pointer.
    std::unordered_map<HWND, CWnd*> permanent;
    CWnd* wndInit = nullptr;  // object waiting for the window being created
    // Installed on the first creation and then left in place; wndInit decides whether it does
    // anything.
    HHOOK cbtHook = nullptr;
    // A stack because handling one message often sends another, for example a move that triggers a
    // repaint.
    std::vector<MSG> current;  // messages being handled, innermost last
};

thread_local ThreadState t_state;

}  // namespace

namespace classlib_detail {
TempMaps& Temps()
{
    thread_local TempMaps maps;
    return maps;
}
}  // namespace classlib_detail

void AfxDeleteTempObjects()
{
    // A GDI or context wrapper deletes the handle it still holds when destroyed, so the handles
    // are taken away before the maps are cleared. Pointers obtained earlier from FromHandle are
    // invalid after this.
    auto& temps = classlib_detail::Temps();
    for (auto& kv : temps.gdi)
        kv.second->Detach();
    for (auto& kv : temps.dc)
        kv.second->Detach();
    for (auto& kv : temps.wnd)
        kv.second->m_hWnd = nullptr;
    temps.gdi.clear();
    temps.dc.clear();
    temps.wnd.clear();
}

// ---------------------------------------------------------------- maps

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // An entry with a null thunk ends the table, which is how FindEntry knows where to stop.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    // A null base function ends the walk up the class chain here.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT msg, UINT code, UINT id, bool matchCode) const
{
    // Starts at the most derived class and moves towards the base, so a derived entry hides a base
    // entry for the same message. Within one table the first match wins.
    for (const AFX_MSGMAP* m = GetMessageMap(); m; m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = m->lpEntries; e->thunk; ++e) {
            if (e->nMessage != msg)
                continue;
            // An entry covers a range of ids: nID 100 with nLastID 109 accepts id 105. Without
            // matchCode the message number alone decides.
            if (!matchCode || (e->nCode == code && id >= e->nID && id <= e->nLastID))
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT msg, UINT code, WPARAM wp, LPARAM lp, LRESULT* result)
{
    // A query reports whether a plain command handler exists without running it.
    if (msg == WM_COMMAND && code == CN_COMMAND_HANDLER_QUERY)
        return FindEntry(WM_COMMAND, 0, id, true) != nullptr;
    const AFX_MSGMAP_ENTRY* e = FindEntry(msg, code, id, true);
    if (!e)
        return FALSE;
    // TRUE from here means that a handler was found; what the handler answered goes to result,
    // which may be null.
    LRESULT r = e->thunk(this, e->pfn, msg, wp, lp);
    if (result)
        *result = r;
    return TRUE;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

// ---------------------------------------------------------------- thunks

namespace classlib_thunk {
namespace {
// The entry's handler, called as the type its kind names.
template <class Handler, class... Args> auto Invoke(CCmdTarget* t, AFX_PMSG p, Args... args)
{
    // A member function pointer may be called only through its real type, so the thunk named in an
    // entry must fit the handler's signature exactly.
    return (static_cast<CWnd*>(t)->*reinterpret_cast<Handler>(p))(args...);
}
CDC* DcOf(WPARAM wp) { return CDC::FromHandle(reinterpret_cast<HDC>(wp)); }
CWnd* WndOf(UINT_PTR h) { return CWnd::FromHandle(reinterpret_cast<HWND>(h)); }
// The colour messages are numbered in the same order as the CTLCOLOR_ constants: WM_CTLCOLORSTATIC
// is 0x138 and WM_CTLCOLORMSGBOX 0x132, giving 6, which is CTLCOLOR_STATIC.
UINT CtlColorType(UINT msg) { return msg - WM_CTLCOLORMSGBOX; }
}  // namespace

LRESULT NoArgs::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM)
{
    // This handler type has no result to pass on, so the message is answered with 0, meaning
    // handled.
    Invoke<Handler>(t, p);
    return 0;
}
LRESULT CreateStruct::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp)
{
    return Invoke<Handler>(t, p, reinterpret_cast<LPCREATESTRUCTA>(lp));
}
LRESULT Dc::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM) { return Invoke<Handler>(t, p, DcOf(wp)); }
LRESULT TimerId::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM)
{
    Invoke<Handler>(t, p, static_cast<UINT_PTR>(wp));
    return 0;
}
LRESULT Wnd::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM)
{
    Invoke<Handler>(t, p, WndOf(wp));
    return 0;
}
LRESULT XY::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp)
{
    // The casts to short keep the sign: an lp of 0xFFF60014 gives x 20 and y -10, a place above
    // the origin as occurs with several monitors.
    Invoke<Handler>(t, p, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    return 0;
}
LRESULT TypeCxCy::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    // Width and height can't be negative, so the words are taken unsigned here.
    Invoke<Handler>(t, p, static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    return 0;
}
LRESULT Bool::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM)
{
    Invoke<Handler>(t, p, static_cast<BOOL>(wp));
    return 0;
}
LRESULT BoolStatus::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    Invoke<Handler>(t, p, static_cast<BOOL>(wp), static_cast<UINT>(lp));
    return 0;
}
LRESULT FlagsPoint::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    Invoke<Handler>(t, p, static_cast<UINT>(wp), CPoint(lp));
    return 0;
}
LRESULT Point::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp) { return Invoke<Handler>(t, p, CPoint(lp)); }
LRESULT DcWndType::Call(CCmdTarget* t, AFX_PMSG p, UINT msg, WPARAM wp, LPARAM lp)
{
    // The brush handle travels back as the message result; lp names the control about to be drawn.
    return reinterpret_cast<LRESULT>(Invoke<Handler>(t, p, DcOf(wp), WndOf(lp), CtlColorType(msg)));
}
LRESULT DcType::Call(CCmdTarget* t, AFX_PMSG p, UINT msg, WPARAM wp, LPARAM)
{
    return reinterpret_cast<LRESULT>(Invoke<Handler>(t, p, DcOf(wp), CtlColorType(msg)));
}
LRESULT CodePosBar::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    // lp is null when the window's own scroll bar sent the message, and the handler then gets a
    // null bar.
    Invoke<Handler>(t, p, LOWORD(wp), HIWORD(wp), static_cast<CScrollBar*>(WndOf(lp)));
    return 0;
}
LRESULT IdDrawItem::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    Invoke<Handler>(t, p, static_cast<int>(wp), reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    // TRUE tells the system that the item has been drawn.
    return TRUE;
}
LRESULT CharRepeatFlags::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    Invoke<Handler>(t, p, static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    return 0;
}
LRESULT WndHitTestMessage::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    return Invoke<Handler>(t, p, WndOf(wp), LOWORD(lp), HIWORD(lp));
}
LRESULT WParamLParam::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM lp)
{
    return Invoke<Handler>(t, p, wp, lp);
}
LRESULT Id::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM wp, LPARAM)
{
    Invoke<Handler>(t, p, LOWORD(wp));
    return 0;
}
LRESULT NmhdrResult::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp)
{
    // Stays 0 unless the handler stores something through the pointer.
    LRESULT r = 0;
    Invoke<Handler>(t, p, reinterpret_cast<NMHDR*>(lp), &r);
    return r;
}
LRESULT IdNmhdrResult::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp)
{
    LRESULT r = 0;
    NMHDR* h = reinterpret_cast<NMHDR*>(lp);
    Invoke<Handler>(t, p, static_cast<UINT>(h->idFrom), h, &r);
    return r;
}
LRESULT CmdUI::Call(CCmdTarget* t, AFX_PMSG p, UINT, WPARAM, LPARAM lp)
{
    // lp carries the CCmdUI pointer that DoUpdate put there, so the handler changes the caller's
    // object directly.
    Invoke<Handler>(t, p, reinterpret_cast<CCmdUI*>(lp));
    return 0;
}
}  // namespace classlib_thunk

// ---------------------------------------------------------------- update UI

void CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    // An update handler has the final say. If there is none and disableIfNoHandler is set, the
    // item is enabled exactly when some handler for the command exists.
    if (!target ||
        target->OnCmdMsg(m_nID, WM_COMMAND, CN_UPDATE_COMMAND_UI, 0, reinterpret_cast<LPARAM>(this), nullptr))
        return;
    if (disableIfNoHandler)
        Enable(target->OnCmdMsg(m_nID, WM_COMMAND, CN_COMMAND_HANDLER_QUERY, 0, 0, nullptr));
}

// ---------------------------------------------------------------- menus

BOOL CMenu::LoadMenu(UINT resourceId)
{
    // Frees the former menu first. After a failed load the object is therefore empty, not still
    // holding the old menu.
    DestroyMenu();
    m_hMenu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    m_owned = m_hMenu != nullptr;
    return m_owned;
}

BOOL CMenu::DestroyMenu()
{
    // Invalidates the pointers that GetSubMenu handed out.
    m_popups.clear();
    HMENU h = std::exchange(m_hMenu, nullptr);
    bool owned = std::exchange(m_owned, false);
    // Submenu wrappers are not owners: the system destroys a popup together with its parent, so
    // destroying it here as well would free it twice.
    return h && owned ? ::DestroyMenu(h) : FALSE;
}

CMenu* CMenu::GetSubMenu(int position)
{
    HMENU h = ::GetSubMenu(m_hMenu, position);
    if (!h)
        return nullptr;
    // Reuses the wrapper made earlier, so repeated calls for one popup answer the same pointer.
    // The wrappers are held by unique_ptr and stay put when the vector grows.
    for (auto& p : m_popups)
        if (p->m_hMenu == h)
            return p.get();
    m_popups.push_back(std::make_unique<CMenu>());
    m_popups.back()->m_hMenu = h;  // destroyed with its parent menu
    return m_popups.back().get();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner)
{
    // With TPM_RETURNCMD in flags the result is the id of the chosen command, not a success flag.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, nullptr);
}

// ---------------------------------------------------------------- handle map

CWnd* CWnd::FromHandlePermanent(HWND h)
{
    if (!h)
        return nullptr;
    auto it = t_state.permanent.find(h);
    return it == t_state.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND h)
{
    // The object really attached to the window is preferred; otherwise a temporary one stands in,
    // which receives no messages and lasts until the next AfxDeleteTempObjects.
    if (CWnd* w = FromHandlePermanent(h))
        return w;
    return classlib_detail::Temp<CWnd>(classlib_detail::Temps().wnd, h, &CWnd::m_hWnd);
}

BOOL CWnd::Attach(HWND h)
{
    // Keeps the pairing one to one: an object holds one window at most, and a window has one
    // permanent object per thread.
    if (!h || m_hWnd || FromHandlePermanent(h))
        return FALSE;
    t_state.permanent[h] = this;
    m_hWnd = h;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (h) {
        auto it = t_state.permanent.find(h);
        // A temporary wrapper can carry a handle that is mapped to another object, so an entry is
        // removed only if it is this object's own.
        if (it != t_state.permanent.end() && it->second == this)
            t_state.permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

static WNDPROC CurrentProc(HWND h) { return reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(h, GWLP_WNDPROC)); }

BOOL CWnd::SubclassWindow(HWND h)
{
    // Attached before the procedure is swapped, because StandardWndProc finds the object through
    // the map from its first message on.
    if (!Attach(h))
        return FALSE;
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWndProc)));
    // If our procedure was installed already, saving it as the former one would make DefWindowProc
    // call itself without end.
    if (old != &CWnd::StandardWndProc)
        *GetSuperWndProcAddr() = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    WNDPROC* super = GetSuperWndProcAddr();
    // Another procedure stacked on ours keeps calling us through its saved
    // pointer; put the former one back only when ours is still on top.
    if (m_hWnd && *super && CurrentProc(m_hWnd) == &CWnd::StandardWndProc)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*super));
    *super = nullptr;
    // The map entry goes in any case. If a foreign procedure still calls StandardWndProc
    // afterwards, no object is found and the message goes to the system's default.
    return Detach();
}

CWnd::~CWnd()
{
    // Temporary wrappers fail this test, so their destruction leaves the window alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
        // A successful destroy has cleared m_hWnd by way of WM_NCDESTROY. If it is still set the
        // window lives on and has to be cut loose from the dying object.
        if (m_hWnd)
            UnsubclassWindow();
    }
}

// ---------------------------------------------------------------- creation

struct CWndCreationHook {
    static LRESULT CALLBACK Filter(int code, WPARAM wp, LPARAM lp)
    {
        // The system reports HCBT_CREATEWND before the window gets any message, with the new
        // handle in wp. That lets the object see WM_NCCREATE and WM_CREATE too.
        if (code == HCBT_CREATEWND && t_state.wndInit) {
            CWnd* w = t_state.wndInit;
            // Cleared before subclassing, so that child windows created while this one is being
            // set up don't claim the same object.
            t_state.wndInit = nullptr;
            w->SubclassWindow(reinterpret_cast<HWND>(wp));
        }
        return ::CallNextHookEx(t_state.cbtHook, code, wp, lp);
    }

    // The next window created on this thread gets `w` as its object before
    // its first message.
    static void Arm(CWnd* w)
    {
        if (!t_state.cbtHook)
            t_state.cbtHook = ::SetWindowsHookExA(WH_CBT, &Filter, nullptr, ::GetCurrentThreadId());
        t_state.wndInit = w;
    }
    // Needed when creation fails before the hook is reached: the object would otherwise be
    // attached to the next unrelated window.
    static void Disarm() { t_state.wndInit = nullptr; }
};

// For windows made by other system calls, such as the dialog template in CFormView::Create. Pair
// it with AfxUnhookWindowCreate around that one call.
void AfxHookWindowCreate(CWnd* w) { CWndCreationHook::Arm(w); }
void AfxUnhookWindowCreate() { CWndCreationHook::Disarm(); }

const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    // Nodes of a set don't move, so the returned name pointers stay valid while further names are
    // added.
    static std::set<std::string> names;
    char buf[96];
    // The name is built from all four attributes, so equal requests share one window class and
    // different ones can't collide.
    std::snprintf(buf, sizeof buf, "ClassLib:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    auto it = names.find(buf);
    if (it != names.end())
        return it->c_str();
    WNDCLASSA wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProcA;  // replaced per window at creation
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = buf;
    WNDCLASSA existing;
    // A class of this name that exists already has the same attributes and is taken as it is.
    if (!::GetClassInfoA(wc.hInstance, buf, &existing) && !::RegisterClassA(&wc))
        return nullptr;
    return names.insert(buf).first->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    // Supplies a default class when the caller named none; a null result from the registration
    // stops the creation.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(nullptr, IDC_ARROW));
    return cs.lpszClass != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int w,
                    int h, HWND parent, HMENU idOrMenu, void* param)
{
    if (m_hWnd)
        return FALSE;
    CREATESTRUCTA cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = w;
    cs.cy = h;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    // cs is passed by reference, so an override can change style, size or class before the window
    // is made.
    if (!PreCreateWindow(cs)) {
        CWinApp* app = AfxGetApp();
        // Done before PostNcDestroy, which may delete this object; the application would be left
        // with a dangling main window. No member may be touched after that call.
        if (app && app->m_pMainWnd == this)
            app->m_pMainWnd = nullptr;
        PostNcDestroy();
        return FALSE;
    }
    CWndCreationHook::Arm(this);
    HWND made = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    CWndCreationHook::Disarm();
    // A window whose creation was refused has been destroyed already, and
    // a self-deleting object is gone with it.
    return made != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& r,
                    CWnd* parent, UINT id, void* param)
{
    int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    // CW_USEDEFAULT in left alone stands for the whole rectangle, as a width computed from it
    // would be meaningless. An ordinary {10, 20, 110, 70} gives 100 by 50.
    if (r.left == CW_USEDEFAULT)
        x = y = w = h = CW_USEDEFAULT;
    // For a child window the system reads the menu parameter as the control id, so the id travels
    // there.
    return CreateEx(exStyle, className, windowName, style, x, y, w, h, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // The object may have deleted itself by the time this returns, so callers should not touch it
    // afterwards.
    return ::DestroyWindow(m_hWnd);
}

void CWnd::OnNcDestroyFinal()
{
    CWinApp* app = AfxGetApp();
    // Losing the main window ends the message loop: PostQuitMessage queues WM_QUIT.
    if (app && app->m_pMainWnd == this) {
        ::PostQuitMessage(0);
        app->m_pMainWnd = nullptr;
    }
    UnsubclassWindow();
    // Comes last because an override may delete the object.
    PostNcDestroy();
}

// ---------------------------------------------------------------- dispatch

LRESULT CallWndProc(CWnd* wnd, HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    // Recorded so that Default and ReflectLastMsg can find the message as it arrived, without the
    // handlers passing it along.
    t_state.current.push_back(m);
    LRESULT r = wnd->WindowProc(msg, wp, lp);
    t_state.current.pop_back();
    // Runs after the handlers have seen the last message of the window. The map is asked again
    // because a handler may have detached the object meanwhile.
    if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(h) == wnd)
        wnd->OnNcDestroyFinal();
    return r;
}

LRESULT CALLBACK CWnd::StandardWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    CWnd* w = FromHandlePermanent(h);
    // Messages can still arrive once the object is detached; the system's default takes them.
    if (!w)
        return ::DefWindowProcA(h, msg, wp, lp);
    return CallWndProc(w, h, msg, wp, lp);
}

// The pointer leads into a vector that may move when a nested message is pushed, so read it at
// once and don't keep it.
const MSG* CWnd::GetCurrentMessage() { return t_state.current.empty() ? nullptr : &t_state.current.back(); }

LRESULT CWnd::Default()
{
    const MSG* m = GetCurrentMessage();
    // Uses the recorded parameters: an override that changes its arguments and calls the base
    // handler still gets the original message processed.
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC super = *GetSuperWndProcAddr();
    // A subclassed control keeps its built-in behaviour through its former procedure; going
    // straight to the system's default would lose it.
    if (super)
        return ::CallWindowProcA(super, m_hWnd, msg, wp, lp);
    return ::DefWindowProcA(m_hWnd, msg, wp, lp);
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT r = 0;
    if (!OnWndMsg(msg, wp, lp, &r))
        r = DefWindowProc(msg, wp, lp);
    return r;
}

static bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

static BOOL ReflectTo(HWND child, const CWnd* self, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    CWnd* c = CWnd::FromHandlePermanent(child);
    // Only a child with a permanent object can have handlers of its own. A window doesn't reflect
    // to itself, which could loop.
    if (!c || c == self)
        return FALSE;
    LRESULT r = 0;
    if (!c->OnChildNotify(msg, wp, lp, &r))
        return FALSE;
    if (result)
        *result = r;
    return TRUE;
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    switch (msg) {
    case WM_COMMAND:
        // Commands are matched by id and notification code too, so they take their own path and
        // not the plain lookup below.
        if (!OnCommand(wp, lp))
            return FALSE;
        *result = 0;
        return TRUE;
    case WM_NOTIFY:
        return lp ? OnNotify(wp, lp, result) : FALSE;
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        // wp is 0 for a menu item, where hwndItem is not a window, so there is nothing to reflect
        // to.
        if (wp != 0 && dis && ReflectTo(dis->hwndItem, this, msg, wp, lp, result)) {
            *result = TRUE;
            return TRUE;
        }
        // If the control did not draw itself, the window's own WM_DRAWITEM entry is tried below.
        break;
    }
    default:
        if (IsCtlColor(msg)) {
            if (ReflectTo(reinterpret_cast<HWND>(lp), this, msg, wp, lp, result))
                return TRUE;
            // One WM_CTLCOLOR entry serves the whole family of colour messages. The thunk still
            // gets the real number, from which it works out the control type.
            const AFX_MSGMAP_ENTRY* e = FindEntry(WM_CTLCOLOR, 0, 0, false);
            if (!e)
                return FALSE;
            *result = e->thunk(this, e->pfn, msg, wp, lp);
            return TRUE;
        }
        break;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(msg, 0, 0, false);
    if (!e)
        return FALSE;
    *result = e->thunk(this, e->pfn, msg, wp, lp);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp)
{
    HWND ctl = reinterpret_cast<HWND>(lp);
    UINT code = HIWORD(wp);
    if (ctl) {
        // The control gets the first chance; if it handles the notification, the parent's own
        // entry is not run.
        if (ReflectTo(ctl, this, WM_COMMAND, wp, lp, nullptr))
            return TRUE;
    } else {
        // The high word is 0 for a menu choice but 1 for an accelerator; with both set to 0 the
        // same map entry serves either.
        code = 0;  // menu and accelerator commands
    }
    return OnCmdMsg(LOWORD(wp), WM_COMMAND, code, wp, lp, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result)
{
    auto* h = reinterpret_cast<NMHDR*>(lp);
    // As with commands, the sending control comes before its parent.
    if (ReflectTo(h->hwndFrom, this, WM_NOTIFY, wp, lp, result))
        return TRUE;
    return OnCmdMsg(static_cast<UINT>(h->idFrom), WM_NOTIFY, h->code, wp, lp, result);
}

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    return ReflectChildNotify(msg, wp, lp, result);
}

BOOL CWnd::ReflectChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    // Reflected messages are looked up under numbers shifted by WM_REFLECT_BASE, so a control can
    // tell its own notifications from those its children send it. The id is passed as 0, as the
    // control itself is meant.
    if (msg == WM_COMMAND)
        return OnCmdMsg(0, WM_REFLECT_BASE + WM_COMMAND, HIWORD(wp), wp, lp, result);
    if (msg == WM_NOTIFY)
        return OnCmdMsg(0, WM_REFLECT_BASE + WM_NOTIFY, reinterpret_cast<NMHDR*>(lp)->code, wp, lp, result);
    if (IsCtlColor(msg)) {
        const AFX_MSGMAP_ENTRY* e = FindEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, false);
        if (!e)
            return FALSE;
        LRESULT brush = e->thunk(this, e->pfn, msg, wp, lp);
        if (!brush)
            return FALSE;  // the control left it to its parent
        *result = brush;
        return TRUE;
    }
    // Other reflected messages, WM_DRAWITEM among them, are found by the shifted number alone.
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_REFLECT_BASE + msg, 0, 0, false);
    if (!e)
        return FALSE;
    *result = e->thunk(this, e->pfn, msg, wp, lp);
    return TRUE;
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result)
{
    const MSG* m = GetCurrentMessage();
    // Passes the message being handled on to child. Without a current message it answers FALSE,
    // and the null self switches off the test for the window itself.
    return m ? ReflectTo(child, nullptr, m->message, m->wParam, m->lParam, result) : FALSE;
}

// ---------------------------------------------------------------- helpers

void CWnd::ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2); }

// A RECT is laid out as two POINTs, hence the count of 2.
void CWnd::ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2); }

BOOL CWnd::RedrawWindow(LPCRECT r, CRgn* rgn, UINT flags)
{
    // With both r and rgn null the whole client area is meant.
    return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, flags);
}

static BOOL ModifyLong(HWND h, int index, DWORD remove, DWORD add, UINT swpFlags)
{
    DWORD style = static_cast<DWORD>(::GetWindowLongA(h, index));
    // Bits are removed before others are added, so a bit named in both ends up set: style 6,
    // remove 2, add 1 gives 5.
    DWORD changed = (style & ~remove) | add;
    // FALSE also means that nothing had to change, so it is no sign of an error.
    if (changed == style)
        return FALSE;
    ::SetWindowLongA(h, index, static_cast<LONG>(changed));
    // The window caches frame data, so a changed border shows only after a call with
    // SWP_FRAMECHANGED in swpFlags; size, place and order are kept.
    if (swpFlags)
        ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

CString CWnd::GetWindowText() const
{
    // The reported length may exceed the text actually copied; the extra place is for the NUL.
    int n = ::GetWindowTextLengthA(m_hWnd);
    CString s;
    ::GetWindowTextA(m_hWnd, s.GetBuffer(n + 1), n + 1);
    s.ReleaseBuffer();
    return s;
}

void CWnd::SetFont(CFont* f, BOOL redraw)
{
    // The control doesn't take ownership, so f must live as long as the control uses it. Null
    // brings back the system font.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f ? f->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }

// Pair this with ReleaseDC: dropping the temporary wrapper does not return the context to the
// system.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* dc)
{
    if (!dc)
        return 0;
    int r = ::ReleaseDC(m_hWnd, dc->m_hDC);
    auto& temps = classlib_detail::Temps().dc;
    auto it = temps.find(dc->m_hDC);
    // Applies to the temporary wrapper alone. It is detached before erasing because the CDC
    // destructor would call DeleteDC on a context already released.
    if (it != temps.end() && it->second.get() == dc) {
        dc->Detach();
        temps.erase(it);
    }
    return r;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    CRect me;
    GetWindowRect(&me);
    CRect area;
    HWND parent = ::GetParent(m_hWnd);
    // A child is centred in its parent's client area, converted to screen coordinates to match the
    // rectangle from GetWindowRect.
    if (GetStyle() & WS_CHILD) {
        ::GetClientRect(parent, &area);
        ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    } else {
        HWND over = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        // A hidden or minimised owner gives no useful place, so the work area of the screen is
        // used.
        if (over && ::IsWindowVisible(over) && !::IsIconic(over))
            ::GetWindowRect(over, &area);
        else
            ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    // An area from 0 to 1000 and a window 400 wide give x 300. A window wider than the area starts
    // left of it.
    int x = area.left + (area.Width() - me.Width()) / 2;
    int y = area.top + (area.Height() - me.Height()) / 2;
    // SetWindowPos expects a child's position relative to its parent, so the screen position is
    // converted back.
    if (GetStyle() & WS_CHILD) {
        POINT p = {x, y};
        ::ScreenToClient(parent, &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    CWinApp* app = AfxGetApp();
    // Falls back to the application's name. An empty caption is used without one, because a null
    // caption would make the system show its own "Error" title.
    if (!caption)
        caption = app && app->m_pszAppName ? app->m_pszAppName : "";
    return ::MessageBoxA(m_hWnd, text, caption, type);
}

// ---------------------------------------------------------------- base handlers

int CWnd::OnCreate(LPCREATESTRUCTA) { return static_cast<int>(Default()); }
// The base handlers hand the recorded message on through Default, so an override that calls its
// base keeps the standard behaviour.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
// The system's default processing of WM_CLOSE destroys the window; an override that doesn't call
// this keeps it open.
void CWnd::OnClose() { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
// The default answer is the system's brush for this kind of control, with the matching colours set
// in the context.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
// Default processing asks the parent window first, so a parent can set the cursor for its
// children.
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
