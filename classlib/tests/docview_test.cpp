// The single-document shell of the class library under Wine: the command
// line, the template making document, frame and view, command routing and
// update-UI with auto-disable, control-bar layout, menus, and the list,
// edit, IP address and progress controls the programs' views use.
#include "classlib/classlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shell creation and the command handlers leave their tags here. SetUpTestSuite clears it once
// before the shell is made, and the first Shell test reads what creation logged, so a test that
// sends commands has to run after it.
std::vector<std::string> g_log;

// The IDs differ in where their handler sits: kInView in the view, kInFrame in the frame, kInBoth
// in both, kNowhere in neither. kUpdated has no command handler, just an update handler in the
// frame.
enum : UINT { kInView = 40001, kInFrame = 40002, kInBoth = 40003, kNowhere = 40004, kUpdated = 40005 };

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    BOOL OnNewDocument() override
    {
        g_log.push_back("doc-new");
        return TRUE;
    }
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CListView {
    DECLARE_DYNCREATE(TestView)
public:
    // The template builds the view, so this is how a test gets at it. The constructor sets it and
    // the destructor clears it, which holds for one view at a time.
    static TestView* last;
    TestView() { last = this; }
    ~TestView() override { last = nullptr; }
    void OnInitialUpdate() override { g_log.push_back("view-initial-update"); }

protected:
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override
    {
        cs.style |= LVS_REPORT;
        return CListView::PreCreateWindow(cs);
    }
    afx_msg void OnInView() { g_log.push_back("view:inview"); }
    afx_msg void OnInBoth() { g_log.push_back("view:inboth"); }
    DECLARE_MESSAGE_MAP()
};
TestView* TestView::last = nullptr;
IMPLEMENT_DYNCREATE(TestView, CListView)
BEGIN_MESSAGE_MAP(TestView, CListView)
    ON_COMMAND(kInView, OnInView)
    ON_COMMAND(kInBoth, OnInBoth)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)
public:
    static TestFrame* last;
    TestFrame() { last = this; }
    ~TestFrame() override { last = nullptr; }
    CToolBar toolBar;
    CStatusBar statusBar;
    int count = 0;

protected:
    // Runs the base first: by its return the view already exists, which the logged tag records.
    // Returning -1 at any step makes creation of the frame fail.
    afx_msg int OnCreate(LPCREATESTRUCTA cs)
    {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        g_log.push_back(GetActiveView() ? "frame-created-with-view" : "frame-created");
        if (!toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS))
            return -1;
        TBBUTTON buttons[3] = {};
        const UINT ids[3] = {kInView, kNowhere, kInFrame};
        for (int i = 0; i < 3; ++i) {
            buttons[i].iBitmap = i;
            buttons[i].idCommand = static_cast<int>(ids[i]);
            // All three buttons start enabled, so a disabled kNowhere button in the idle test can
            // come from the update pass alone.
            buttons[i].fsState = TBSTATE_ENABLED;
            buttons[i].fsStyle = TBSTYLE_BUTTON;
        }
        toolBar.SendMessage(TB_ADDBUTTONSA, 3, reinterpret_cast<LPARAM>(buttons));
        static const UINT panes[] = {ID_SEPARATOR, kUpdated};
        if (!statusBar.Create(this) || !statusBar.SetIndicators(panes, 2))
            return -1;
        statusBar.SetPaneInfo(1, kUpdated, SBPS_NORMAL, 100);
        return 0;
    }
    afx_msg void OnInFrame() { g_log.push_back("frame:inframe"); }
    afx_msg void OnInBoth() { g_log.push_back("frame:inboth"); }
    // Knows nothing of its target: with a status bar pane behind ui the text is shown there, with
    // a RecordingUI it is recorded. It never calls Enable, so the recorded list holds the text
    // alone.
    afx_msg void OnUpdateCount(CCmdUI* ui)
    {
        CString s;
        s.Format("Count:%d", count);
        ui->SetText(s);
    }
    DECLARE_MESSAGE_MAP()
};
TestFrame* TestFrame::last = nullptr;
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_COMMAND(kInFrame, OnInFrame)
    ON_COMMAND(kInBoth, OnInBoth)
    ON_UPDATE_COMMAND_UI(kUpdated, OnUpdateCount)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("docview test") {}
};
TestApp g_app;

// Makes the program's shell once, the way a program's InitInstance does.
class Shell : public ::testing::Test {
protected:
    // Runs once for the suite, so the Shell tests share one frame and one view, and what a test
    // changes stays for the next. The empty command line leaves the command at FileNew, which
    // makes ProcessShellCommand build the document, frame and view.
    static void SetUpTestSuite()
    {
        g_log.clear();
        g_app.AddDocTemplate(
            new CSingleDocTemplate(128, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView)));
        CCommandLineInfo info;
        g_app.m_lpCmdLine = const_cast<char*>("");
        g_app.ParseCommandLine(info);
        ASSERT_TRUE(g_app.ProcessShellCommand(info));
    }
    // A zero lParam and a zero high word mark the command as coming from a menu, not from a
    // control. IDs such as 40001 fit in the low word.
    void Command(UINT id) { TestFrame::last->SendMessage(WM_COMMAND, id, 0); }
};

TEST_F(Shell, TheTemplateMakesDocumentFrameAndViewInOrder)
{
    ASSERT_NE(TestFrame::last, nullptr);
    ASSERT_NE(TestView::last, nullptr);
    EXPECT_EQ(g_app.m_pMainWnd, TestFrame::last);
    EXPECT_EQ(TestFrame::last->GetActiveView(), TestView::last);
    EXPECT_EQ(TestView::last->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_NE(dynamic_cast<TestDoc*>(TestView::last->GetDocument()), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"doc-new", "frame-created-with-view", "view-initial-update"}));
    char cls[64];
    ::GetClassNameA(TestView::last->m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, WC_LISTVIEWA);
    EXPECT_EQ(TestView::last->GetListCtrl().m_hWnd, TestView::last->m_hWnd);
}

TEST_F(Shell, CommandsGoToTheViewFirstThenTheFrame)
{
    g_log.clear();
    for (UINT id : {kInView, kInFrame, kInBoth, kNowhere})
        Command(id);
    EXPECT_EQ(g_log, (std::vector<std::string>{"view:inview", "frame:inframe", "view:inboth"}));
}

// Takes the place of a menu item or pane and writes down the calls it receives, in order, so a
// test can see what an update would do without touching a control.
class RecordingUI : public CCmdUI {
public:
    std::vector<std::string> calls;
    void Enable(BOOL on) override { calls.push_back(on ? "enable" : "disable"); }
    void SetCheck(int c) override { calls.push_back("check " + std::to_string(c)); }
    void SetText(const char* t) override { calls.push_back(std::string("text ") + t); }
};

TEST_F(Shell, UpdateUiAndAutoDisable)
{
    // The Count:0 row needs count still at zero, and the idle test sets it to 3 without setting it
    // back, so this test has to run first. In the last row the base frame's own handler answers,
    // with check 1 for a visible bar.
    struct {
        UINT id;
        BOOL disableIfNoHandler;
        std::vector<std::string> calls;
    } cases[] = {
        {kInView, TRUE, {"enable"}},         // a handler in the view
        {kInFrame, TRUE, {"enable"}},        // in the frame
        {kNowhere, TRUE, {"disable"}},       // none on the route
        {kNowhere, FALSE, {}},               // left as it is
        {kUpdated, TRUE, {"text Count:0"}},  // its update handler decides
        {ID_VIEW_STATUS_BAR, TRUE, {"enable", "check 1"}},
    };
    for (auto& c : cases) {
        RecordingUI ui;
        ui.m_nID = c.id;
        ui.DoUpdate(TestFrame::last, c.disableIfNoHandler);
        EXPECT_EQ(ui.calls, c.calls) << c.id;
    }
}

TEST_F(Shell, IdleUpdateSetsPanesAndButtons)
{
    TestFrame* f = TestFrame::last;
    f->count = 3;
    // No message loop runs here, so the idle pass is called directly. The text is then read both
    // from the wrapper and from the control, which must agree.
    g_app.OnIdle(0);
    EXPECT_EQ(f->statusBar.GetPaneText(1), "Count:3");
    char text[64] = "";
    f->statusBar.SendMessage(SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Count:3");
    EXPECT_TRUE(f->toolBar.SendMessage(TB_ISBUTTONENABLED, kInView));
    EXPECT_FALSE(f->toolBar.SendMessage(TB_ISBUTTONENABLED, kNowhere));
    EXPECT_TRUE(f->toolBar.SendMessage(TB_ISBUTTONENABLED, kInFrame));
}

// GetWindowRect answers in screen coordinates. Converting both corners to the parent's client area
// makes the result comparable with GetClientRect.
CRect ChildRect(CWnd* parent, CWnd* child)
{
    CRect r;
    child->GetWindowRect(&r);
    parent->ScreenToClient(&r);
    return r;
}

TEST_F(Shell, BarsTakeTheEdgesAndTheViewTheRest)
{
    TestFrame* f = TestFrame::last;
    f->SetWindowPos(nullptr, 0, 0, 600, 400, SWP_NOZORDER);
    CRect client, tool, status, view;
    f->GetClientRect(&client);
    tool = ChildRect(f, &f->toolBar);
    status = ChildRect(f, &f->statusBar);
    view = ChildRect(f, TestView::last);
    EXPECT_EQ(tool.top, 0);
    EXPECT_GT(tool.Height(), 0);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(view, CRect(0, tool.bottom, client.right, status.top));
    // View > Status Bar hides it; the view takes its place.
    Command(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(f->statusBar.IsWindowVisible());
    EXPECT_EQ(ChildRect(f, TestView::last), CRect(0, tool.bottom, client.right, client.bottom));
    RecordingUI ui;
    ui.m_nID = ID_VIEW_STATUS_BAR;
    ui.DoUpdate(f, TRUE);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"enable", "check 0"}));
    // The second toggle brings the bar back for the later tests on the same frame, and the view
    // must return to exactly its earlier rectangle.
    Command(ID_VIEW_STATUS_BAR);
    EXPECT_EQ(ChildRect(f, TestView::last), view);
}

TEST_F(Shell, MenuItemsWithoutAHandlerAreGreyed)
{
    HMENU popup = ::CreatePopupMenu();
    ::AppendMenuA(popup, MF_STRING, kInView, "in view");
    ::AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(popup, MF_STRING, kNowhere, "nowhere");
    ::AppendMenuA(popup, MF_STRING, ID_VIEW_TOOLBAR, "toolbar");
    // Sent by hand, as the system would just before showing the pop-up. The frame then runs an
    // update for the items, which is where the grey and check marks come from.
    TestFrame::last->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    EXPECT_FALSE(::GetMenuState(popup, kInView, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(popup, kNowhere, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(popup, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED);
    ::DestroyMenu(popup);
}

TEST_F(Shell, MenuPromptsGoToTheFirstPane)
{
    TestFrame* f = TestFrame::last;
    f->SetMessageText("prompt");
    EXPECT_EQ(f->statusBar.GetPaneText(0), "prompt");
    // The menu closed: the idle text (empty without a string resource).
    f->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(f->statusBar.GetPaneText(0), "");
}

// a and b are the rows' item data, which the list test sets to indexes into texts, so the vector
// must not be reordered. With "b", "c", "a" the row data goes from 0, 1, 2 to 2, 0, 1.
int CALLBACK ByText(LPARAM a, LPARAM b, LPARAM context)
{
    auto* texts = reinterpret_cast<std::vector<std::string>*>(context);
    return (*texts)[a].compare((*texts)[b]);
}

TEST_F(Shell, ListControl)
{
    CListCtrl& list = TestView::last->GetListCtrl();
    list.DeleteAllItems();
    EXPECT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertColumn(1, "Address", LVCFMT_LEFT, 80), 1);
    EXPECT_EQ(list.GetColumnWidth(0), 120);
    std::vector<std::string> texts = {"b", "c", "a"};
    for (int i = 0; i < 3; ++i) {
        int item = list.InsertItem(list.GetItemCount(), texts[i].c_str());
        EXPECT_EQ(item, i);
        list.SetItemData(item, static_cast<DWORD_PTR>(i));
        list.SetItemText(item, 1, ("10.0.0." + std::to_string(i)).c_str());
    }
    // Needs a buffer of 701 bytes with the terminator. The control cuts text to the buffer it is
    // given, so a full match shows that GetItemText makes room for the whole text.
    std::string longText(700, 'x');
    list.SetItemText(0, 1, longText.c_str());
    EXPECT_EQ(std::string(list.GetItemText(0, 1)), longText);
    // LVFI_PARAM matches item data, not text. The same search gives row 2 before the sort and row
    // 0 after it, because the data moves with its row.
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = 2;
    EXPECT_EQ(list.FindItem(&find), 2);
    ASSERT_TRUE(list.SortItems(ByText, reinterpret_cast<DWORD_PTR>(&texts)));
    EXPECT_EQ(list.GetItemText(0, 0), "a");
    EXPECT_EQ(list.GetItemData(0), 2u);
    EXPECT_EQ(list.FindItem(&find), 0);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(list.EnsureVisible(2, FALSE));
}

TEST_F(Shell, EditAddressAndProgressControls)
{
    CWnd* parent = TestFrame::last;
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 100, 20), parent, 1));
    edit.SetLimitText(15);
    EXPECT_EQ(edit.GetLimitText(), 15u);
    edit.SetWindowText("abcdef");
    // Selects characters 1 and 2, as the end is exclusive: "bc" is replaced, so "abcdef" becomes
    // "aXYdef".
    edit.SetSel(1, 3);
    int a = -1, b = -1;
    edit.GetSel(a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
    edit.ReplaceSel("XY");
    EXPECT_EQ(edit.GetWindowText(), "aXYdef");

    CIPAddressCtrl ip;
    ASSERT_TRUE(ip.Create(WS_CHILD, CRect(0, 30, 150, 50), parent, 2));
    EXPECT_TRUE(ip.IsBlank());
    ip.SetAddress(192, 0, 2, 50);
    DWORD v = 0;
    // The result counts the filled fields. The first field goes in the highest byte: 192, 0, 2 and
    // 50 are C0, 00, 02 and 32 in hexadecimal.
    EXPECT_EQ(ip.GetAddress(v), 4);
    EXPECT_EQ(v, 0xC0000232u);
    EXPECT_FALSE(ip.IsBlank());
    ip.ClearAddress();
    EXPECT_TRUE(ip.IsBlank());

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD, CRect(0, 60, 150, 70), parent, 3));
    progress.SetRange(0, 400);
    progress.SetPos(7);
    EXPECT_EQ(progress.GetPos(), 7);
    progress.SetPos(900);
    EXPECT_EQ(progress.GetPos(), 400);  // held to the range
}

TEST(CommandLine, ArgumentsAndFlags)
{
    struct Recorder : CCommandLineInfo {
        std::vector<std::string> seen;
        // Writes down kind, text and a "!" for the last argument, then hands on to the base, which
        // must run for the command and file name to be set.
        void ParseParam(const char* p, BOOL flag, BOOL last) override
        {
            seen.push_back(std::string(flag ? "flag:" : "arg:") + p + (last ? "!" : ""));
            CCommandLineInfo::ParseParam(p, flag, last);
        }
    };
    // Both / and - start a flag. In the last row the quotes are dropped and keep a path with
    // spaces in one piece, and the trailing space adds no argument, so the path still carries the
    // "!".
    struct {
        const char* line;
        std::vector<std::string> seen;
        int command;
        const char* file;
    } cases[] = {
        {"", {}, CCommandLineInfo::FileNew, ""},
        {"/elevated", {"flag:elevated!"}, CCommandLineInfo::FileNew, ""},
        {"  -x  \"C:\\My Files\\a.txt\" ",
         {"flag:x", "arg:C:\\My Files\\a.txt!"},
         CCommandLineInfo::FileOpen,
         "C:\\My Files\\a.txt"},
    };
    CWinApp* app = AfxGetApp();
    // The application object is shared with the Shell tests, so its command line is put back at
    // the end. The cases are string literals, which parsing must not write to.
    char* saved = app->m_lpCmdLine;
    for (auto& c : cases) {
        Recorder info;
        app->m_lpCmdLine = const_cast<char*>(c.line);
        app->ParseCommandLine(info);
        EXPECT_EQ(info.seen, c.seen) << c.line;
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.line;
        EXPECT_EQ(info.m_strFileName, c.file) << c.line;
    }
    app->m_lpCmdLine = saved;
}

TEST(Template, RefusesFiles)
{
    CSingleDocTemplate t(128, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    EXPECT_EQ(t.OpenDocumentFile("C:\\some.doc"), nullptr);
}

TEST(MenuObject, LoadedPopupsAndOwnership)
{
    // Without a menu resource nothing loads; a built menu wrapped by a
    // pop-up wrapper is never destroyed by it.
    CMenu none;
    EXPECT_FALSE(none.LoadMenu(999));
    HMENU bar = ::CreateMenu();
    HMENU popup = ::CreatePopupMenu();
    ::AppendMenuA(popup, MF_STRING, 1, "one");
    ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "File");
    {
        CMenu wrapper;
        wrapper.m_hMenu = bar;
        // Asking twice gives the same pointer, so the wrapper keeps the object it hands out and
        // the test does not delete sub.
        CMenu* sub = wrapper.GetSubMenu(0);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->m_hMenu, popup);
        EXPECT_EQ(wrapper.GetSubMenu(0), sub);
        EXPECT_EQ(sub->GetMenuItemCount(), 1);
        EXPECT_EQ(sub->GetMenuItemID(0), 1u);
        wrapper.m_hMenu = nullptr;  // not loaded by it: left to its maker
    }
    EXPECT_TRUE(::IsMenu(bar));
    EXPECT_TRUE(::IsMenu(popup));
    ::DestroyMenu(bar);
}

}  // namespace
