// Message-map entries under Wine: each ON_* entry hands its handler the
// arguments Windows packs into wParam and lParam (signed where the system
// sends signed words, unsigned where it sends sizes) and turns the
// handler's answer into the message's result.
//
// Handles of other windows, device contexts and scroll bars are made-up
// values: the entries wrap them without calling the system.
#include "classlib/classlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Handlers also run while the windows are being created, so the loop clears this before each case.
// An empty string after a send means that no handler was reached.
std::string g_said;  // what the last handler was called with

// Declared apart from its definition to carry the format attribute, which makes the compiler check
// the arguments of each call against the format string.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    CString s;
    s.FormatV(fmt, ap);
    va_end(ap);
    // Each call replaces the text, so when one message reaches two handlers, only the later one
    // shows.
    g_said = s.str();
}

// Keeps the low 32 bits of a handle, so that it prints with %u on 64-bit targets too.
unsigned H(const void* h) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(h)); }
// m_hWnd is a plain handle, so the call inside picks the const void* overload and does not
// recurse. A null window gives 0, which is how a case expects "no window".
unsigned H(const CWnd* w) { return w ? H(w->m_hWnd) : 0; }
unsigned H(const CDC* dc) { return dc ? H(dc->m_hDC) : 0; }
// Handles are pointer types as well, so L and W pack both structures and handles into message
// arguments.
template <class T> LPARAM L(T* p) { return reinterpret_cast<LPARAM>(p); }
template <class T> WPARAM W(T* p) { return reinterpret_cast<WPARAM>(p); }

const UINT WM_OWN = WM_APP + 5;
const UINT kCode = 1601;
// The expected texts print these in decimal: 0x1234 is 4660, 0x77 is 119 and 0x55 is 85.
HDC const kDc = reinterpret_cast<HDC>(0x1234);
HWND const kOther = reinterpret_cast<HWND>(0x77);
HWND const kBar = reinterpret_cast<HWND>(0x55);
// Two different brushes, so that the result of a colour message tells whether the parent or the
// child answered it.
HBRUSH const kParentBrush = reinterpret_cast<HBRUSH>(0x4321);
HBRUSH const kChildBrush = reinterpret_cast<HBRUSH>(0x5432);

// The handlers record their arguments and never call the base class. A sent WM_CLOSE or WM_DESTROY
// is therefore only noted, and the window stays alive for the cases that follow.
class ArgsWnd : public CWnd {
public:
    // Must be 0 while the real window is created: an answer of -1 to WM_CREATE makes the creation
    // fail.
    int createAnswer = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs)
    {
        Say("OnCreate %s", cs->lpszName);
        return createAnswer;
    }
    afx_msg void OnDestroy() { Say("OnDestroy"); }
    afx_msg void OnPaint() { Say("OnPaint"); }
    afx_msg void OnClose() { Say("OnClose"); }
    afx_msg BOOL OnEraseBkgnd(CDC* dc)
    {
        Say("OnEraseBkgnd %u", H(dc));
        return TRUE;
    }
    // UINT_PTR is 64 bits wide on 64-bit targets, while %u takes 32, hence the cast.
    afx_msg void OnTimer(UINT_PTR id) { Say("OnTimer %u", static_cast<unsigned>(id)); }
    afx_msg void OnSetFocus(CWnd* old) { Say("OnSetFocus %u", H(old)); }
    afx_msg void OnKillFocus(CWnd* next) { Say("OnKillFocus %u", H(next)); }
    afx_msg void OnMove(int x, int y) { Say("OnMove %d %d", x, y); }
    afx_msg void OnSize(UINT type, int cx, int cy) { Say("OnSize %u %d %d", type, cx, cy); }
    afx_msg void OnEnable(BOOL on) { Say("OnEnable %d", on); }
    afx_msg void OnShowWindow(BOOL show, UINT status) { Say("OnShowWindow %d %u", show, status); }
    afx_msg void OnLButtonDown(UINT f, CPoint p) { Say("OnLButtonDown %u %ld %ld", f, p.x, p.y); }
    afx_msg void OnLButtonUp(UINT f, CPoint p) { Say("OnLButtonUp %u %ld %ld", f, p.x, p.y); }
    afx_msg void OnLButtonDblClk(UINT f, CPoint p) { Say("OnLButtonDblClk %u %ld %ld", f, p.x, p.y); }
    afx_msg void OnRButtonDown(UINT f, CPoint p) { Say("OnRButtonDown %u %ld %ld", f, p.x, p.y); }
    afx_msg void OnRButtonUp(UINT f, CPoint p) { Say("OnRButtonUp %u %ld %ld", f, p.x, p.y); }
    afx_msg void OnMouseMove(UINT f, CPoint p) { Say("OnMouseMove %u %ld %ld", f, p.x, p.y); }
    afx_msg LRESULT OnNcHitTest(CPoint p)
    {
        Say("OnNcHitTest %ld %ld", p.x, p.y);
        return HTCAPTION;
    }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* w, UINT type)
    {
        Say("OnCtlColor %u %u %u", H(dc), H(w), type);
        return kParentBrush;
    }
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar) { Say("OnVScroll %u %u %u", code, pos, H(bar)); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar) { Say("OnHScroll %u %u %u", code, pos, H(bar)); }
    // Returns nothing; the TRUE that its case expects has to come from the map entry.
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) { Say("OnDrawItem %d %u", id, dis->itemID); }
    afx_msg void OnKeyDown(UINT ch, UINT rep, UINT f) { Say("OnKeyDown %u %u %u", ch, rep, f); }
    afx_msg void OnKeyUp(UINT ch, UINT rep, UINT f) { Say("OnKeyUp %u %u %u", ch, rep, f); }
    afx_msg void OnChar(UINT ch, UINT rep, UINT f) { Say("OnChar %u %u %u", ch, rep, f); }
    afx_msg BOOL OnSetCursor(CWnd* w, UINT hit, UINT msg)
    {
        Say("OnSetCursor %u %u %u", H(w), hit, msg);
        return TRUE;
    }
    afx_msg LRESULT OnOwn(WPARAM wp, LPARAM lp)
    {
        Say("OnOwn %u %ld", static_cast<unsigned>(wp), static_cast<long>(lp));
        return 99;
    }
    afx_msg void OnMenuCommand() { Say("OnMenuCommand"); }
    afx_msg void OnCommandRange(UINT id) { Say("OnCommandRange %u", id); }
    // A notification handler answers through r. The value 18 here and 17 in OnNotifyRange show
    // which of the two entries ran.
    afx_msg void OnOneNotify(NMHDR* h, LRESULT* r)
    {
        Say("OnOneNotify %u", h->code);
        *r = 18;
    }
    afx_msg void OnNotifyRange(UINT id, NMHDR* h, LRESULT* r)
    {
        Say("OnNotifyRange %u %u", id, h->code);
        *r = 17;
    }
    DECLARE_MESSAGE_MAP()
};
// The command ids do not overlap, nor do the notification ids, so no case depends on the order of
// the entries.
BEGIN_MESSAGE_MAP(ArgsWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_CLOSE()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_MOVE()
    ON_WM_SIZE()
    ON_WM_ENABLE()
    ON_WM_SHOWWINDOW()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_NCHITTEST()
    ON_WM_CTLCOLOR()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_DRAWITEM()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_CHAR()
    ON_WM_SETCURSOR()
    ON_MESSAGE(WM_OWN, OnOwn)
    ON_COMMAND(300, OnMenuCommand)
    ON_COMMAND_RANGE(400, 409, OnCommandRange)
    ON_NOTIFY(kCode, 510, OnOneNotify)
    ON_NOTIFY_RANGE(kCode, 500, 509, OnNotifyRange)
END_MESSAGE_MAP()

// A control that colours its edit face itself and leaves the rest to its
// parent by answering no brush.
class ColourChild : public CWnd {
public:
    // The message is sent to the parent, which offers it to the control first. For a static
    // control this records its call and returns null; the parent's OnCtlColor then runs and
    // overwrites the text, so the case expects the parent's words.
    HBRUSH CtlColor(CDC* dc, UINT type)
    {
        Say("CtlColor %u %u", H(dc), type);
        return type == CTLCOLOR_EDIT ? kChildBrush : nullptr;
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColourChild, CWnd)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

struct Case {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    // A std::string rather than a literal, because one expected text contains a handle known only
    // at run time.
    std::string said;
    LRESULT result;
};

TEST(MessageMapEntries, EachHandlerGetsTheMessageUnpackedAndAnswers)
{
    ArgsWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "args", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
    ColourChild child;
    // The child has to be a real window: the colour cases pass its handle, from which its C++
    // object must be found.
    ASSERT_TRUE(child.Create(nullptr, nullptr, 0, CRect(0, 0, 10, 10), &top, 7));
    const unsigned c = H(child.m_hWnd);
    // Set only after the window exists. From here on, -1 is just a value for SendMessage to bring
    // back.
    top.createAnswer = -1;

    CREATESTRUCTA cs{};
    // Differs from the title "args", so the text cannot come from the real creation.
    cs.lpszName = "sent";
    DRAWITEMSTRUCT dis{};
    dis.itemID = 31;
    // The second field repeats the id that the case passes in wParam. otherCode has an id inside
    // the range but a code one too high, so neither notification entry may take it.
    NMHDR inRange{nullptr, 503, kCode};
    NMHDR single{nullptr, 510, kCode};
    NMHDR otherCode{nullptr, 503, kCode + 1};

    // Values are chosen so that a wrong unpacking shows. MAKELPARAM(-5, -7) holds the words 0xFFFB
    // and 0xFFF9; read unsigned, x would be 65531. A height of 40000 read as signed would be
    // -25536. The colour type is the message's distance from WM_CTLCOLORMSGBOX: 3 for a button, 1
    // for an edit, 6 for a static.
    const Case cases[] = {
        {"create answers the handler's int", WM_CREATE, 0, L(&cs), "OnCreate sent", -1},
        {"destroy", WM_DESTROY, 0, 0, "OnDestroy", 0},
        {"paint", WM_PAINT, 0, 0, "OnPaint", 0},
        {"close", WM_CLOSE, 0, 0, "OnClose", 0},
        {"erase gets the DC", WM_ERASEBKGND, W(kDc), 0, "OnEraseBkgnd 4660", TRUE},
        {"timer id", WM_TIMER, 42, 0, "OnTimer 42", 0},
        {"focus from another window", WM_SETFOCUS, W(kOther), 0, "OnSetFocus 119", 0},
        {"focus to no window", WM_KILLFOCUS, 0, 0, "OnKillFocus 0", 0},
        {"move is signed", WM_MOVE, 0, MAKELPARAM(-5, -7), "OnMove -5 -7", 0},
        {"size is unsigned", WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 40000), "OnSize 2 640 40000", 0},
        {"enable", WM_ENABLE, TRUE, 0, "OnEnable 1", 0},
        {"show and status", WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING, "OnShowWindow 0 1", 0},
        {"left down, signed point", WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(-3, 9), "OnLButtonDown 5 -3 9",
         0},
        {"left up", WM_LBUTTONUP, 0, MAKELPARAM(4, -2), "OnLButtonUp 0 4 -2", 0},
        {"left double click", WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(1, 2), "OnLButtonDblClk 1 1 2", 0},
        {"right down", WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4), "OnRButtonDown 2 3 4", 0},
        {"right up", WM_RBUTTONUP, MK_CONTROL, MAKELPARAM(5, 6), "OnRButtonUp 8 5 6", 0},
        {"mouse move", WM_MOUSEMOVE, 0, MAKELPARAM(700, -1), "OnMouseMove 0 700 -1", 0},
        {"hit test answers its code", WM_NCHITTEST, 0, MAKELPARAM(-20, 30), "OnNcHitTest -20 30", HTCAPTION},
        {"button colour, type from the message", WM_CTLCOLORBTN, W(kDc), 0, "OnCtlColor 4660 0 3", L(kParentBrush)},
        {"control colours itself", WM_CTLCOLOREDIT, W(kDc), L(child.m_hWnd), "CtlColor 4660 1", L(kChildBrush)},
        {"control leaves it to the parent", WM_CTLCOLORSTATIC, W(kDc), L(child.m_hWnd),
         "OnCtlColor 4660 " + std::to_string(c) + " 6", L(kParentBrush)},
        {"vertical scroll", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 300), L(kBar), "OnVScroll 5 300 85", 0},
        {"horizontal scroll", WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0, "OnHScroll 1 0 0", 0},
        {"draw item answers TRUE", WM_DRAWITEM, 9, L(&dis), "OnDrawItem 9 31", TRUE},
        {"key down", WM_KEYDOWN, 'K', MAKELPARAM(3, 0x25), "OnKeyDown 75 3 37", 0},
        {"key up", WM_KEYUP, 'K', MAKELPARAM(1, 0xC025), "OnKeyUp 75 1 49189", 0},
        {"char", WM_CHAR, 'k', MAKELPARAM(2, 0x25), "OnChar 107 2 37", 0},
        {"set cursor", WM_SETCURSOR, W(kOther), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), "OnSetCursor 119 1 512", TRUE},
        {"own message, raw arguments", WM_OWN, 11, -2, "OnOwn 11 -2", 99},
        {"menu command", WM_COMMAND, MAKEWPARAM(300, 0), 0, "OnMenuCommand", 0},
        {"command range gets the id", WM_COMMAND, MAKEWPARAM(405, 0), 0, "OnCommandRange 405", 0},
        {"command outside the range", WM_COMMAND, MAKEWPARAM(410, 0), 0, "", 0},
        {"one notification", WM_NOTIFY, 510, L(&single), "OnOneNotify 1601", 18},
        {"notification range gets the id", WM_NOTIFY, 503, L(&inRange), "OnNotifyRange 503 1601", 17},
        {"notification of another code", WM_NOTIFY, 503, L(&otherCode), "", 0},
    };
    for (const Case& k : cases) {
        // Without this, the unhandled command 410 would still show "OnCommandRange 405" from the
        // case before it.
        g_said.clear();
        // Sent rather than posted: the handler has finished and its text is in place when the call
        // returns.
        LRESULT r = top.SendMessage(k.msg, k.wp, k.lp);
        // EXPECT rather than ASSERT, so one failing entry does not hide the others; the label
        // names the case.
        EXPECT_EQ(g_said, k.said) << k.what;
        EXPECT_EQ(r, k.result) << k.what;
    }
    // No message loop runs here to do idle clean-up, so the temporary wrappers made for the
    // handles are dropped by hand, after the last case has used them.
    AfxDeleteTempObjects();
}

}  // namespace
