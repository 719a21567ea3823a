// Message routing of the class library under Wine: per-class maps walked up
// the base chain, the handle map, reflection to controls, the
// PreTranslateMessage walk and self-deleting frames.
#include "classlib/classlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared trace: handlers append a short tag and return a distinctive number, so a test can check
// who ran, in what order, and what came back to the sender. Fixture::SetUp clears it before each
// of its tests; the frame and string tests do not touch it.
std::vector<std::string> g_log;

const UINT WM_BASE_ONLY = WM_APP + 1;
const UINT WM_BOTH = WM_APP + 2;
const UINT kNotifyCode = 1529;

class BaseWnd : public CWnd {
protected:
    afx_msg LRESULT OnBaseOnly(WPARAM, LPARAM)
    {
        g_log.push_back("base-only");
        return 11;
    }
    // The answer 12 never shows up in these tests: DerivedWnd has its own entry for WM_BOTH, which
    // is met first and answers 22.
    afx_msg LRESULT OnBoth(WPARAM, LPARAM)
    {
        g_log.push_back("base-both");
        return 12;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
    ON_MESSAGE(WM_BASE_ONLY, OnBaseOnly)
    ON_MESSAGE(WM_BOTH, OnBoth)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
public:
    bool sawNcCreate = false;
    int createCount = 0;

protected:
    afx_msg LRESULT OnBothDerived(WPARAM, LPARAM)
    {
        g_log.push_back("derived-both");
        return 22;
    }
    // A zero answer to WM_NCCREATE makes window creation fail, so the result of Default() goes
    // back rather than a fixed value.
    afx_msg LRESULT OnNcCreateMsg(WPARAM, LPARAM)
    {
        sawNcCreate = true;
        return Default();
    }
    afx_msg int OnCreate(LPCREATESTRUCTA cs)
    {
        ++createCount;
        return CWnd::OnCreate(cs);
    }
    // The value stored through r becomes the result of the WM_NOTIFY send: SendNotify logs it as
    // "5" right after this tag.
    afx_msg void OnNotifyFromChild(NMHDR* h, LRESULT* r)
    {
        g_log.push_back("parent-notify");
        *r = 5;
    }
    afx_msg void OnChildClicked() { g_log.push_back("parent-clicked"); }
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) { g_log.push_back("parent-drawitem"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
    ON_MESSAGE(WM_BOTH, OnBothDerived)
    ON_MESSAGE(WM_NCCREATE, OnNcCreateMsg)
    ON_WM_CREATE()
    ON_NOTIFY(kNotifyCode, 100, OnNotifyFromChild)
    ON_NOTIFY(kNotifyCode, 101, OnNotifyFromChild)
    ON_BN_CLICKED(100, OnChildClicked)
    ON_BN_CLICKED(101, OnChildClicked)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

// A button that takes its own notifications and draw requests.
class ReflectingButton : public CButton {
public:
    bool sawNcCreate = false;
    // Draw requests arrive through this virtual rather than a map entry. They are sent to the
    // parent as WM_DRAWITEM, and the parent's own handler must then stay silent.
    void DrawItem(LPDRAWITEMSTRUCT) override { g_log.push_back("child-drawitem"); }

protected:
    afx_msg void OnReflectedNotify(NMHDR*, LRESULT* r)
    {
        g_log.push_back("child-notify");
        *r = 7;
    }
    afx_msg void OnReflectedClick() { g_log.push_back("child-clicked"); }
    afx_msg LRESULT OnNcCreateMsg(WPARAM, LPARAM)
    {
        sawNcCreate = true;
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectingButton, CButton)
    ON_NOTIFY_REFLECT(kNotifyCode, OnReflectedNotify)
    ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
    ON_MESSAGE(WM_NCCREATE, OnNcCreateMsg)
END_MESSAGE_MAP()

CRect Box(int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); }

// Each test gets a fresh top window, so createCount starts at zero. A failed assertion in SetUp
// keeps the test body from running without a window.
struct Fixture : ::testing::Test {
    DerivedWnd top;
    void SetUp() override
    {
        g_log.clear();
        ASSERT_TRUE(top.CreateEx(0, nullptr, "routing", WS_POPUP | WS_VISIBLE, Box(0, 0, 300, 200), nullptr, 0));
    }
};

TEST_F(Fixture, MapsAreWalkedFromTheClassUpToItsBases)
{
    EXPECT_EQ(top.SendMessage(WM_BASE_ONLY), 11);
    EXPECT_EQ(top.SendMessage(WM_BOTH), 22);  // the derived entry hides the base one
    EXPECT_EQ(g_log, (std::vector<std::string>{"base-only", "derived-both"}));
    // Unhandled messages reach the default procedure.
    top.SetWindowText("renamed");
    EXPECT_EQ(top.GetWindowText(), "renamed");
}

TEST_F(Fixture, ObjectIsAttachedBeforeTheFirstMessage)
{
    EXPECT_TRUE(top.sawNcCreate);
    EXPECT_EQ(top.createCount, 1);
    ReflectingButton b;
    ASSERT_TRUE(b.Create("b", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, Box(0, 0, 50, 20), &top, 100));
    EXPECT_TRUE(b.sawNcCreate);  // a system-class window, subclassed at creation
    EXPECT_EQ(CWnd::FromHandlePermanent(b.m_hWnd), &b);
}

LRESULT CALLBACK ForeignProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
WNDPROC g_former = nullptr;
int g_foreignCalls = 0;
// g_former must hold the replaced procedure before a message arrives here; the test fills it from
// the return value of the call that installs this one.
LRESULT CALLBACK ForeignProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    ++g_foreignCalls;
    return CallWindowProcA(g_former, h, msg, wp, lp);
}

TEST_F(Fixture, HandleMapIgnoresUserDataAndSurvivesAForeignProcedure)
{
    // The link from window to object must not live in GWLP_USERDATA: with that slot overwritten,
    // WM_BOTH still reaches the handler and the lookup still finds top.
    SetWindowLongPtrA(top.m_hWnd, GWLP_USERDATA, 0x12345678);
    EXPECT_EQ(top.SendMessage(WM_BOTH), 22);
    EXPECT_EQ(CWnd::FromHandlePermanent(top.m_hWnd), &top);

    auto* child = new DerivedWnd;
    ASSERT_TRUE(child->Create(nullptr, "child", WS_VISIBLE, Box(0, 0, 10, 10), &top, 5));
    HWND h = child->m_hWnd;
    g_former = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForeignProc)));
    g_foreignCalls = 0;
    EXPECT_EQ(child->SendMessage(WM_BASE_ONLY), 11);
    EXPECT_EQ(g_foreignCalls, 1);
    // Letting go while the foreign procedure is on top leaves it in place.
    child->UnsubclassWindow();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)), &ForeignProc);
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    // The object goes while its window lives on. After UnsubclassWindow the handle maps to
    // nothing, so the test works on with the saved h: it puts the former procedure back and
    // destroys the window itself.
    delete child;
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_former));
    DestroyWindow(h);
}

// Sends a hand-made WM_NOTIFY and logs its result. The send finishes before the push, so the
// result follows the handler's tag: "child-notify", then "7".
void SendNotify(CWnd& parent, CWnd& from, UINT id)
{
    NMHDR h{};
    h.hwndFrom = from.m_hWnd;
    h.idFrom = id;
    h.code = kNotifyCode;
    g_log.push_back(std::to_string(parent.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&h))));
}

TEST_F(Fixture, NotificationsCommandsAndDrawRequestsGoToTheControlFirst)
{
    // The parent's map has matching entries for both buttons, 100 and 101, so the class of the
    // control alone decides who answers. For 100 the reflected handlers take the message and no
    // parent tag appears; for 101 the parent gets it.
    ReflectingButton reflecting;
    CButton plain;
    ASSERT_TRUE(reflecting.Create("r", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Box(0, 0, 50, 20), &top, 100));
    ASSERT_TRUE(plain.Create("p", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Box(60, 0, 50, 20), &top, 101));
    SendNotify(top, reflecting, 100);
    SendNotify(top, plain, 101);
    top.SendMessage(WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), reinterpret_cast<LPARAM>(reflecting.m_hWnd));
    top.SendMessage(WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), reinterpret_cast<LPARAM>(plain.m_hWnd));
    g_log.push_back("--");
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = 100;
    dis.hwndItem = reflecting.m_hWnd;
    top.SendMessage(WM_DRAWITEM, 100, reinterpret_cast<LPARAM>(&dis));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"child-notify", "7", "parent-notify", "5", "child-clicked", "parent-clicked",
                                        "--", "child-drawitem"}));
}

class Consumer : public CWnd {
public:
    std::string name;
    bool consume = false;
    // TRUE ends the walk and keeps the message from being dispatched. Other messages are passed
    // over unlogged, since the pump may bring up more than the key.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message != WM_KEYDOWN)
            return FALSE;
        g_log.push_back(name);
        return consume;
    }
};

TEST_F(Fixture, PreTranslateWalksFromTheTargetUpThroughItsParents)
{
    Consumer mid, leaf;
    mid.name = "mid";
    mid.consume = true;
    leaf.name = "leaf";
    ASSERT_TRUE(mid.Create(nullptr, nullptr, WS_VISIBLE, Box(0, 0, 100, 100), &top, 1));
    ASSERT_TRUE(leaf.Create(nullptr, nullptr, WS_VISIBLE, Box(0, 0, 10, 10), &mid, 2));
    leaf.PostMessage(WM_KEYDOWN, 'A', 1);
    MSG peek;
    // The peek leaves the key in the queue, and the pump removes whatever comes first, which may
    // be another message. The loop therefore runs until the key itself has been taken, or the pump
    // returns false.
    while (PeekMessageA(&peek, leaf.m_hWnd, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && AfxPumpMessage()) {}
    EXPECT_EQ(g_log, (std::vector<std::string>{"leaf", "mid"}));
}

bool g_frameGone = false;
class SelfDeletingFrame : public CFrameWnd {
public:
    ~SelfDeletingFrame() override { g_frameGone = true; }
};

TEST(Frame, DeletesItselfAfterItsWindowIsDestroyed)
{
    g_frameGone = false;
    // Must come from the heap, as the frame deletes itself. After WM_CLOSE f dangles, so the
    // handle is copied beforehand and the checks use h and g_frameGone.
    auto* f = new SelfDeletingFrame;
    ASSERT_TRUE(f->Create(nullptr, "frame", WS_POPUP, CRect(0, 0, 100, 100)));
    HWND h = f->m_hWnd;
    EXPECT_FALSE(g_frameGone);
    ::SendMessageA(h, WM_CLOSE, 0, 0);  // the frame's close destroys it
    EXPECT_TRUE(g_frameGone);
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(Strings, FormatAndPieces)
{
    CString s;
    s.Format("%d %%", 45);
    EXPECT_EQ(s, "45 %");
    // Six letters fill positions 0 to 5, so Left(6) ends where Mid(6) begins, and Find gives 6 for
    // "12". A character that is absent gives -1.
    CString t("Object12");
    EXPECT_EQ(t.Left(6), "Object");
    EXPECT_EQ(t.Mid(6), "12");
    EXPECT_EQ(t.Find("12"), 6);
    EXPECT_EQ(t.Find('x'), -1);
    t.MakeUpper();
    EXPECT_EQ(t, "OBJECT12");
    EXPECT_EQ(CString("a") + "b" + CString("c"), "abc");
}

}  // namespace
