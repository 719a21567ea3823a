// Test program for the logs view: the real dialog over a real event log in
// PROGRAM_FOLDER\Info\Logs, with the shipped skin. In place of the main
// frame it has a stand-in that logs the messages it is asked to show.
//
// usage: logs_view_host LOGFILE PROGRAM_FOLDER
// Log lines: "name x y w h visible" (screen) for DIALOG, CAL, LIST, PREV,
// NEXT, EXPORT, PAGE, PAGES and "HEADER column x y w h", then READY;
// "MSG text" (newlines as \n) for every message of the frame; "TOPLEVEL
// class" for every top-level window made while the program runs (the
// loading bar, message boxes, the save dialog); "BOX title | texts" when a
// system dialog or message box is activated; CLOSED when the dialog
// ended. Key F12 logs the state: "STATE PREV n NEXT n EXPORT n PAGE text
// PAGES text ROWS n", "CAL year month day marks", one "ROW data\ttexts..."
// per list item in the list's order, the HEADER lines, then END.
#include "ui/logs/logs_view_dlg.h"

#include "mainwindow/skin/tests/demo_log.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

class Host : public EventLogHost {
public:
    bool FindCamera(int, LogCamera*) override { return false; }
    std::string GetText(const char*, const char*, const char* def) override { return def; }
    time_t Now() override { return std::time(nullptr); }
};

class Frame : public LogsViewFrame {
public:
    void ShowMessageBox(const std::string& text) override
    {
        std::string flat;
        for (char c : text)
            flat += c == '\n' ? std::string("\\n") : std::string(1, c);
        Log("MSG %s", flat.c_str());
    }
};

HHOOK g_hook = nullptr;

LRESULT CALLBACK WatchCreation(int code, WPARAM wp, LPARAM lp)
{
    if (code == HCBT_ACTIVATE && !CWnd::FromHandlePermanent(reinterpret_cast<HWND>(wp))) {
        // A system box: its title and texts.
        HWND box = reinterpret_cast<HWND>(wp);
        char cls[64] = "", title[128] = "";
        ::GetClassNameA(box, cls, sizeof cls);
        ::GetWindowTextA(box, title, sizeof title);
        std::string texts;
        for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            char ccls[32] = "", text[512] = "";
            ::GetClassNameA(c, ccls, sizeof ccls);
            ::GetWindowTextA(c, text, sizeof text);
            if (lstrcmpiA(ccls, "Static") != 0 || !text[0])
                continue;
            texts += " |";
            for (const char* t = text; *t; ++t)
                texts += *t == '\n' ? ' ' : *t;
        }
        if (lstrcmpiA(cls, "#32770") == 0)
            Log("BOX %s%s", title, texts.c_str());  // texts: " |text" each, line breaks as blanks
    }
    if (code == HCBT_CREATEWND) {
        auto* cw = reinterpret_cast<CBT_CREATEWNDA*>(lp);
        if (!(cw->lpcs->style & WS_CHILD)) {
            char cls[64] = "";
            ::GetClassNameA(reinterpret_cast<HWND>(wp), cls, sizeof cls);
            Log("TOPLEVEL %s", cls);
        }
    }
    return ::CallNextHookEx(g_hook, code, wp, lp);
}

const UINT WM_REPORT = WM_APP + 7;

class InspectedLogsView : public CDlgLogsView {
public:
    using CDlgLogsView::CDlgLogsView;

protected:
    BOOL OnInitDialog() override
    {
        BOOL r = CDlgLogsView::OnInitDialog();
        PostMessage(WM_REPORT);
        return r;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        if (msg != WM_REPORT)
            return CDlgLogsView::OnWndMsg(msg, wp, lp, result);
        Report();
        *result = 0;
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F12) {
            Dump();
            return TRUE;
        }
        return CDlgLogsView::PreTranslateMessage(msg);
    }

private:
    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

    void Report()
    {
        LogRect("DIALOG", m_hWnd);
        LogRect("CAL", ::FindWindowExA(m_hWnd, nullptr, nullptr, "CalendarWnd"));
        LogRect("LIST", Item(IDC_LOGS_LIST));
        LogRect("PREV", Item(IDC_LOGS_PREVIOUS));
        LogRect("NEXT", Item(IDC_LOGS_NEXT));
        LogRect("EXPORT", Item(IDC_LOGS_EXPORT));
        LogRect("PAGE", Item(IDC_LOGS_PAGE));
        LogRect("PAGES", Item(IDC_LOGS_PAGES));
        LogHeaders();
        Log("READY");
    }

    // Where the column captions are now (the list scrolls sideways).
    void LogHeaders()
    {
        HWND header = reinterpret_cast<HWND>(::SendMessageA(Item(IDC_LOGS_LIST), LVM_GETHEADER, 0, 0));
        for (int c = 0; c < 5; ++c) {
            RECT r{};
            ::SendMessageA(header, HDM_GETITEMRECT, c, reinterpret_cast<LPARAM>(&r));
            ::MapWindowPoints(header, nullptr, reinterpret_cast<POINT*>(&r), 2);
            Log("HEADER %d %ld %ld %ld %ld", c, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }

    void Dump()
    {
        CListCtrl* list = static_cast<CListCtrl*>(CWnd::FromHandle(Item(IDC_LOGS_LIST)));
        const int rows = list->GetItemCount();
        Log("STATE PREV %d NEXT %d EXPORT %d PAGE %s PAGES %s ROWS %d",
            ::IsWindowEnabled(Item(IDC_LOGS_PREVIOUS)) ? 1 : 0, ::IsWindowEnabled(Item(IDC_LOGS_NEXT)) ? 1 : 0,
            ::IsWindowEnabled(Item(IDC_LOGS_EXPORT)) ? 1 : 0,
            static_cast<const char*>(CWnd::FromHandle(Item(IDC_LOGS_PAGE))->GetWindowText()),
            static_cast<const char*>(CWnd::FromHandle(Item(IDC_LOGS_PAGES))->GetWindowText()), rows);
        CalendarWnd* cal = static_cast<CalendarWnd*>(
            CWnd::FromHandlePermanent(::FindWindowExA(m_hWnd, nullptr, nullptr, "CalendarWnd")));
        std::string marks;
        for (int d = 1; cal && d <= 31; ++d)
            if (cal->GetDayState(d))
                marks += (marks.empty() ? "" : ".") + std::to_string(d);
        if (cal)
            Log("CAL %d %d %d %s", cal->GetYear(), cal->GetMonth(), cal->GetDay(), marks.empty() ? "-" : marks.c_str());
        for (int i = 0; i < rows; ++i) {
            std::string line = std::to_string(static_cast<long>(list->GetItemData(i)));
            for (int c = 0; c < 5; ++c)
                line += "\t" + list->GetItemText(i, c).str();
            Log("ROW %s", line.c_str());
        }
        LogHeaders();
        Log("END");
    }
};

class HostApp : public CWinApp {
public:
    HostApp() : CWinApp("Logs view host") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "", folder[MAX_PATH] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %259s", log, folder) != 2 || !OpenDemoLog(log))
            return FALSE;
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        g_hook = ::SetWindowsHookExA(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
        Host host;
        EventLog eventLog(&host);
        eventLog.Init(folder);
        Frame frame;
        InspectedLogsView dialog(&eventLog, &frame);
        dialog.DoModal();
        Log("CLOSED");
        ::UnhookWindowsHookEx(g_hook);
        return FALSE;
    }
};

HostApp theApp;

}  // namespace
