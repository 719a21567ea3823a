// Speed of setup mode under Wine, each against a reference measured in the
// same run:
//  - the storage page's reload over the drives of the prefix, against the
//    bare drive queries it makes;
//  - a repaint of the schedule grid's 216 custom-drawn cells, against the
//    same list drawn by the control itself, and a paint stroke's step,
//    which repaints only the rectangle it covers, against the full repaint;
//  - the save of 16 cameras with full schedules through the setup
//    session (one section write per camera), against the same keys written
//    one by one.
// Prints times and ratios. Run from a folder of its own with the skin
// beside the program (setup_bench.py maps the drives first).
#include "ui/setup/config_wnd.h"
#include "ui/setup/storage_drives_win32.h"
#include "viewer_services/config/config_format.h"

#include <cstdio>
#include <string>

namespace cf = config_format;

namespace {

// Counter ticks divided by ticks per second, in milliseconds. The value has no meaning of its own,
// only the difference of two calls: at 10,000,000 ticks a second, 25,000 ticks are 2.5 ms.
double NowMs()
{
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

class NoRecordings : public storage::RecordedBytes {
public:
    int64_t Recorded(int) override { return 0; }
};

// What the pages need, without a setup window.
class BenchPageHost : public SetupPageHost {
public:
    ConfigWorkingCopy copy;
    NoRecordings none;
    ConfigWorkingCopy& WorkingCopy() override { return copy; }
    int FillCameraTree(CameraTree&) override { return -1; }
    storage::RecordedBytes* Recordings() override { return &none; }
    storage::DriveQuery* Drives() override { return SystemDrives(); }
    std::string GetLangString(const char*, const char*, const char* def) override { return def; }
};

// Empties the message queue and returns instead of waiting for more. Paint messages come last in
// it, so pending paints are done too.
void Pump()
{
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
}

void BenchStorageReload(CWnd* top, BenchPageHost* host)
{
    CFrmSetupStorage page(host);
    page.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 720, 540), top, IDD_SETUP_STORAGE);
    // No frame window sets this page up, so the first update is called by hand before anything is
    // timed.
    page.OnInitialUpdate();
    const int rounds = 50;
    int listed = 0;
    double t0 = NowMs();
    for (int i = 0; i < rounds; ++i) {
        page.Reload();
        // Painting is forced inside the timed loop; otherwise it would wait for a message loop
        // that does not run here.
        page.UpdateWindow();
        listed = page.DriveList().GetItemCount();
    }
    const double reload = (NowMs() - t0) / rounds;
    t0 = NowMs();
    for (int i = 0; i < rounds; ++i) {
        const uint32_t mask = ::GetLogicalDrives();
        // Bit 0 of the mask is drive A, so starting at 1 leaves that drive out; bit 2 is drive C.
        for (int d = 1; d < 26; ++d) {
            if (!(mask & (1u << d)))
                continue;
            char root[4] = {static_cast<char>('A' + d), ':', '\\', 0};
            ULARGE_INTEGER a, b, c;
            // Types below DRIVE_REMOVABLE mean an unknown drive or a root that does not exist. The
            // sizes are thrown away, as only the time of the call counts.
            if (::GetDriveTypeA(root) >= DRIVE_REMOVABLE)
                ::GetDiskFreeSpaceExA(root, &a, &b, &c);
        }
    }
    const double queries = (NowMs() - t0) / rounds;
    std::printf("storage reload (%d drives listed): %.2f ms; bare drive queries %.2f ms; ratio %.2f\n", listed, reload,
                queries, queries > 0 ? reload / queries : 0.0);
    page.DestroyWindow();
}

// The same rows and columns as the grid, drawn by the control itself.
void FillPlainList(CListCtrl& list, const CRect& r, CWnd* top)
{
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | WS_BORDER, r, top, 2);
    list.SetExtendedStyle(LVS_EX_GRIDLINES);
    for (int c = 0; c < 9; ++c)
        list.InsertColumn(c, c ? "Day" : "", LVCFMT_CENTER, r.Width() / 9);
    for (int row = 0; row < kGridRows; ++row) {
        char label[8];
        std::snprintf(label, sizeof label, "%.2d~%.2d", row, row + 1);
        list.InsertItem(row, label);
        for (int c = 1; c < 9; ++c)
            list.SetItemText(row, c, "x");
    }
}

// Mean time of one full repaint. RDW_INVALIDATE marks the whole window and RDW_UPDATENOW paints it
// before the call returns, so the paint falls inside the timed span. rounds must be above 0.
double RepaintMs(CWnd& w, int rounds)
{
    const double t0 = NowMs();
    for (int i = 0; i < rounds; ++i)
        w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return (NowMs() - t0) / rounds;
}

// Measures the grid against a plain list of the same size in the same window, then one step of a
// mouse stroke against the grid's own full repaint. The grid is driven by sent messages, which run
// its handlers before SendMessage returns.
void BenchGrid(CWnd* top, BenchPageHost* host)
{
    CFrmSetupSchedule page(host);
    page.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 720, 540), top, IDD_SETUP_SCHEDULE);
    page.OnInitialUpdate();
    ScheduleGridCtrl& grid = page.Grid();
    CRect gr;
    grid.GetWindowRect(&gr);
    // The list is created in coordinates of top's client area. It starts at x 730, right of the
    // 720 pixel wide page, so neither window covers the other.
    top->ScreenToClient(&gr);
    CListCtrl plain;
    FillPlainList(plain, CRect(730, gr.top, 730 + gr.Width(), gr.bottom), top);
    Pump();
    const int rounds = 200;
    const double custom = RepaintMs(grid, rounds);
    const double reference = RepaintMs(plain, rounds);
    std::printf("grid repaint of %d custom-drawn cells (%d day cells, %d labels): %.3f ms; the list drawn by itself "
                "%.3f ms; ratio %.2f\n",
                kGridRows * (kGridDayColumns + 1), kGridRows * kGridDayColumns, kGridRows, custom, reference,
                reference > 0 ? custom / reference : 0.0);

    // One step of a stroke from 02-03 Monday to 05-06 Wednesday: what it
    // leaves to repaint, and how long that takes.
    grid.SetPaintColour(kGridRed);
    // Rows 2 to 5 and columns 2 to 4, that is the 4 x 3 cells named in the printed text; a change
    // here must be made there too.
    const CRect from = grid.CellRect(2, 2), to = grid.CellRect(5, 4);
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.CenterPoint().x, from.CenterPoint().y));
    // Paints what the press left invalid, so the first update rectangle below holds the move
    // alone.
    grid.UpdateWindow();
    double step = 0;
    CRect dirty;
    for (int i = 0; i < rounds; ++i) {
        grid.SetPaintColour(i % 2 ? kGridRed : kGridBlue);  // every step changes the cells
        grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.CenterPoint().x, to.CenterPoint().y));
        ::GetUpdateRect(grid.m_hWnd, &dirty, FALSE);
        // The rectangle has been read before this point because painting empties it, and the clock
        // starts after the move, so only the painting is timed. dirty keeps the rectangle of the
        // last round.
        const double t0 = NowMs();
        grid.UpdateWindow();
        step += NowMs() - t0;
    }
    grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.CenterPoint().x, to.CenterPoint().y));
    step /= rounds;
    CRect covered;
    covered.UnionRect(from, to);
    std::printf("stroke step over 4 x 3 cells: left %dx%d to repaint (the cells cover %dx%d); %.3f ms; ratio to the "
                "full repaint %.2f\n",
                dirty.Width(), dirty.Height(), covered.Width(), covered.Height(), step,
                custom > 0 ? step / custom : 0.0);
    plain.DestroyWindow();
    page.DestroyWindow();
}

// ---------------------------------------------------------------- save

class BenchFrame : public SetupFrame {
public:
    void SetMode(int) override {}
    // Answers at once, so no box waits for a click during the timed loop.
    int ShowMessageBox(const std::string&, int, unsigned) override { return IDOK; }
    void HideVideoWindow() override {}
    void RepaintVideoArea() override {}
};

// Keeps the live configuration in memory and passes a save on to it, while quotas and the log do
// nothing. What is timed is then the session and its save.
class BenchServices : public SetupServices {
public:
    ViewerConfig live;
    NVRConfigData* LiveConfig() override { return &live; }
    int SaveConfig() override { return live.SaveConfig(-1); }
    void ApplyQuotas() override {}
    int64_t RecordedBytes(int) override { return 0; }
    void WriteLog(int, int, int32_t) override {}
    std::string GetLangString(const char*, const char*, const char* def) override { return def; }
};

void SaveKeyByKey(const NVRConfigData& s, const char* ini)
{
    for (int i = 0; i < s.GetCameraCount(); ++i) {
        const CameraRecord* c = s.GetCameraAt(i);
        const std::string sec = "Cam " + std::to_string(c->Key);
        ::WritePrivateProfileStringA(sec.c_str(), "IP", c->IP.c_str(), ini);
        ::WritePrivateProfileStringA(sec.c_str(), "MAC", c->MAC.c_str(), ini);
        ::WritePrivateProfileStringA(sec.c_str(), "Port", std::to_string(c->Port).c_str(), ini);
        ::WritePrivateProfileStringA(sec.c_str(), "HTTPPort", std::to_string(c->HTTPPort).c_str(), ini);
        ::WritePrivateProfileStringA(sec.c_str(), "Name", c->Name.c_str(), ini);
        for (int r = 0; r < kScheduleRows; ++r) {
            const auto runs = cf::RowToRuns(c->Schedule[r]);
            for (size_t k = 0; k < runs.size(); ++k) {
                // Six bytes: the type, a zero, then first and end with the low byte first. An end
                // of 300 (0x012C) is stored as 2C 01.
                const uint8_t b[6] = {runs[k].type,
                                      0,
                                      static_cast<uint8_t>(runs[k].first),
                                      static_cast<uint8_t>(runs[k].first >> 8),
                                      static_cast<uint8_t>(runs[k].end),
                                      static_cast<uint8_t>(runs[k].end >> 8)};
                char key[32];
                std::snprintf(key, sizeof key, "%d Rec %.2d", r, static_cast<int>(k));
                ::WritePrivateProfileStructA(sec.c_str(), key, const_cast<uint8_t*>(b), sizeof b, ini);
            }
            char key[32];
            std::snprintf(key, sizeof key, "%d RecCount", r);
            ::WritePrivateProfileStringA(sec.c_str(), key, std::to_string(runs.size()).c_str(), ini);
        }
        ::WritePrivateProfileStringA(sec.c_str(), "PreRectime", std::to_string(c->PreRectime).c_str(), ini);
        ::WritePrivateProfileStringA(sec.c_str(), "PostRectime", std::to_string(c->PostRectime).c_str(), ini);
    }
}

void BenchSave()
{
    BenchFrame frame;
    BenchServices services;
    const std::string dir = GetProgramDir();
    services.live.IniPath = dir + "bench_session.ini";
    for (int i = 0; i < kMaxCameras; ++i) {
        CameraRecord c;
        char mac[16];
        // Twelve hex digits and the end zero fit in 16 bytes; the last two digits keep the cameras
        // distinct, as camera 10 ends in 0A.
        std::snprintf(mac, sizeof mac, "00AABBCCDD%02X", i);
        c.MAC = mac;
        c.IP = "127.0.0." + std::to_string(20 + i);
        c.Name = "Camera " + std::to_string(i);
        // Neighbouring hours differ in type, so no two can join into one run, which gives the
        // highest number of runs to save.
        for (int r = 0; r < kScheduleRows; ++r)
            for (int h = 0; h < kScheduleHours; ++h)
                c.Schedule[r][h] = (h + r) % 2 ? RecordMotion : RecordContinuous;
        services.live.AddConnectedCamera(c);
    }
    services.live.Quotas[2] = 5000000000ULL;
    SetupSession session(&frame, &services);
    const int rounds = 5;
    double t0 = NowMs();
    for (int i = 0; i < rounds; ++i) {
        session.EnterSetup();
        session.WorkingCopy().AlarmInterval = 10 + i;  // a change to save
        session.ApplyConfiguration();
    }
    const double sections = (NowMs() - t0) / rounds;
    const std::string keys = dir + "bench_keys.ini";
    t0 = NowMs();
    for (int i = 0; i < rounds; ++i)
        SaveKeyByKey(services.live, keys.c_str());
    const double byKey = (NowMs() - t0) / rounds;
    // This ratio is turned round against the others: above 1 the session is the faster way. The 16
    // and 192 are fixed text and do not follow the constants.
    std::printf("save of 16 cameras x 192 runs: %.1f ms through the setup session; key by key %.1f ms; %.1fx faster\n",
                sections, byKey, sections > 0 ? byKey / sections : 0.0);
}

}  // namespace

int main()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    CWnd top;
    // The window is visible because a hidden one gets no paint to measure, and 1280 wide to hold
    // the page and the list side by side.
    if (!top.CreateEx(0, nullptr, "setup bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1280, 600), nullptr, 0))
        return 1;
    BenchPageHost host;
    BenchStorageReload(&top, &host);
    BenchGrid(&top, &host);
    top.DestroyWindow();
    BenchSave();
    return 0;
}
