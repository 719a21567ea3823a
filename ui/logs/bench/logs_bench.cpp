// The logs view's speed under Wine, as figures: loading a day of the event
// log with the loading bar pumped before every entry, putting a page of
// 1000 rows into a real list view (with and without repainting after each
// row) and writing the day's CSV export. logs_bench.py runs it over its
// own fixtures and does the same work in Python for the ratios.
//
// usage: logs_bench PROGRAM_FOLDER YYYYMMDD OUTFILE
// Prints "load_ms n", "entries n", "fill_ms n", "fill_redraw_ms n",
// "export_ms n", "export_bytes n".
#include "ui/logs/logs_view_model.h"

#include "mainwindow/skin/skin_dialogs.h"
#include "viewer_services/recording/record_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

class Host : public EventLogHost {
public:
    bool FindCamera(int, LogCamera*) override { return false; }
    std::string GetText(const char*, const char*, const char* def) override { return def; }
    time_t Now() override { return std::time(nullptr); }
};

class Bar : public LogLoadProgress {
public:
    explicit Bar(CWnd* parent)
    {
        m_bar.SetTiming(250, 1 << 30);
        m_bar.Create(IDD_SKIN_LOADINGBAR, parent);
        m_bar.ShowWindow(SW_SHOW);
    }
    ~Bar() override { m_bar.DestroyWindow(); }
    bool PumpMessages() override { return !m_bar.PumpMessages(); }

private:
    CDlgLoadingBar m_bar;
};

double Ms(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f)
{
    return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

class BenchApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        char folder[MAX_PATH] = "", day[16] = "", out[MAX_PATH] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %15s %259s", folder, day, out) != 3)
            return FALSE;
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        CFrameWnd* frame = new CFrameWnd;
        frame->Create(nullptr, "Logs bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600));
        m_pMainWnd = frame;
        CListCtrl list;
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 780, 580), frame, 1178);
        list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
        for (int c = 0; c < kLogRowTexts; ++c)
            list.InsertColumn(c, "c", LVCFMT_LEFT, 100);

        Host host;
        EventLog log(&host);
        log.Init(folder);
        PackedDate d;
        const long v = std::atol(day);
        d.year = static_cast<uint16_t>(v / 10000);
        d.month = static_cast<uint8_t>(v / 100 % 100);
        d.day = static_cast<uint8_t>(v % 100);
        LARGE_INTEGER f, t0, t1, t2, t3, t4, t5;
        ::QueryPerformanceFrequency(&f);
        ::QueryPerformanceCounter(&t0);
        {
            Bar bar(frame);
            log.LoadDay(static_cast<uint32_t>(DayOfPackedDate(d)), 0xFFFFFFFFu, &bar);
        }
        ::QueryPerformanceCounter(&t1);
        ListViewRowSink sink(list.m_hWnd);
        int previous = 0, next = 0;
        list.SetRedraw(FALSE);
        log.FillListPage(&sink, &previous, &next, 2);
        list.SetRedraw(TRUE);
        list.Invalidate();
        list.UpdateWindow();
        ::QueryPerformanceCounter(&t2);
        log.FillListPage(&sink, &previous, &next, 3);
        list.UpdateWindow();
        ::QueryPerformanceCounter(&t3);
        size_t bytes = 0;
        {
            CStdioFile file;
            if (!file.Open(out, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
                return FALSE;
            ::QueryPerformanceCounter(&t4);
            const std::string head = LogsCsvText::TitleLine("Zarvo View", "Logs", 2026, 1, 1) +
                LogsCsvText::HeaderLine({"Time", "Logs", "Camera Name", "IP", "Mac Address"});
            const std::string lines = LogsCsvText::EntryLines(log);
            file.WriteString(head.c_str());
            file.Write(lines.data(), static_cast<UINT>(lines.size()));
            file.Close();
            bytes = head.size() + lines.size();
        }
        ::QueryPerformanceCounter(&t5);
        std::printf("load_ms %.1f\nentries %d\nfill_ms %.1f\nfill_redraw_ms %.1f\nexport_ms %.1f\nexport_bytes %zu\n",
                    Ms(t0, t1, f), log.GetEntryCount(), Ms(t1, t2, f), Ms(t2, t3, f), Ms(t4, t5, f), bytes);
        std::fflush(stdout);
        frame->DestroyWindow();
        return FALSE;
    }
};

BenchApp theApp;

}  // namespace
