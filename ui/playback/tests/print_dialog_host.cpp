// Test program for the print dialog: the real dialog with the shipped skin
// over stand-in playback cells whose pictures are known. In RGB mode (the
// display's presentation mode 0) each cell's picture is a pattern of
// 4:2:0 samples converted by the display's converter into 32-bit RGB;
// that RGB is written to OUTDIR\slot<cell>.rgb (rows top first, B G R x)
// for the test to compare. In 422 mode every picture is flat 4:2:2 white
// of video range (Y 235, U = V = 128), as in presentation modes 1 and 2.
// In place of the main frame a stand-in logs the messages it is asked to
// show.
//
// usage: print_dialog_host LOGFILE OUTDIR MODE CELLS
//   MODE rgb | rgbd1 (every picture 720 x 480) | 422; CELLS the marked
//   cells, "0,1,2,3,5" ("-" none); a cell
//   given as "7x" is marked but shows no store.
// Cell c shows size code SIZES[c % 5] and the time 2009-06-03 12:05:07.250
// UTC plus c seconds; its camera is "Cam c".
// Log lines: DIALOG/PREVIEW/PRINT/SETUP/PREV/NEXT/L1X2/L2X4/L4X8 rects
// (screen), READY; "MSG text"; "RESULT n" when the dialog ended; F12 logs
// "STATE PRINT n SETUP n PREV n NEXT n CHECKS a b c PREVIEW w h".
#include "ui/playback/print_dialog.h"

#include "decoders/picture/picture_convert.h"
#include "mainwindow/skin/tests/demo_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kSizes[5] = {1, 0, 4, 3, 2};
constexpr time_t kTime = 1244030707;  // 2009-06-03 12:05:07 UTC

struct Cell {
    int slot = -1;
    PrintPicture picture;
};

class Sources : public PrintSources {
public:
    Cell cells[16];
    int SlotOfCell(int cell) override { return cell >= 0 && cell < 16 ? cells[cell].slot : -1; }
    bool SlotPicture(int slot, PrintPicture* out) override
    {
        for (const Cell& c : cells)
            if (c.slot == slot && slot >= 0) {
                *out = c.picture;
                return true;
            }
        return false;
    }
    std::string CameraName(int cell) override { return "Cam " + std::to_string(cell); }
};

class Frame : public PrintFrame {
public:
    void ShowMessageBox(const std::string& text) override { Log("MSG %s", text.c_str()); }
    int FontAdjust() override { return 2; }
};

void MakePicture(int cell, bool rgb, bool d1, const char* outDir, PrintPicture* p)
{
    p->sizeCode = d1 ? 4 : kSizes[cell % 5];
    p->time = kTime + cell;
    p->milliseconds = 250;
    const PixelSize s = PrintPictureSize(p->sizeCode);
    const int w = s.width, h = s.height;
    if (!rgb) {
        p->format = PrintPicture::kPacked422;
        for (int i = 0; i < w * h / 2; ++i)
            p->pixels.insert(p->pixels.end(), {235, 128, 235, 128});
        return;
    }
    std::vector<uint8_t> i420(static_cast<size_t>(w * h * 3 / 2));
    uint8_t *y = i420.data(), *u = y + w * h, *v = u + w * h / 4;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            y[r * w + x] = static_cast<uint8_t>(16 + (x * 3 + r * 2 + cell * 37) % 220);
    for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < w / 2; ++x) {
            u[r * w / 2 + x] = static_cast<uint8_t>(64 + (x * 5 + cell * 11) % 128);
            v[r * w / 2 + x] = static_cast<uint8_t>(64 + (r * 3 + cell * 23) % 128);
        }
    p->format = PrintPicture::kRgb32;
    p->pixels.assign(static_cast<size_t>(w * h * 4), 0);
    YuvToRgb32(y, w, u, v, w / 2, p->pixels.data(), w, h);
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\slot%d.rgb", outDir, cell);
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(p->pixels.data(), 1, p->pixels.size(), f);
        std::fclose(f);
    }
}

const UINT WM_REPORT = WM_APP + 7;

class InspectedPrint : public CDlgPrint {
public:
    using CDlgPrint::CDlgPrint;

protected:
    BOOL OnInitDialog() override
    {
        BOOL r = CDlgPrint::OnInitDialog();
        PostMessage(WM_REPORT);
        return r;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        if (msg != WM_REPORT)
            return CDlgPrint::OnWndMsg(msg, wp, lp, result);
        const struct {
            const char* name;
            int id;
        } items[] = {{"PREVIEW", 1300},        {"PRINT", IDC_PRINT_PRINT}, {"SETUP", IDC_PRINT_SETUP},
                     {"PREV", IDC_PRINT_PREV}, {"NEXT", IDC_PRINT_NEXT},   {"L1X2", IDC_PRINT_1X2},
                     {"L2X4", IDC_PRINT_2X4},  {"L4X8", IDC_PRINT_4X8}};
        LogRect("DIALOG", m_hWnd);
        for (const auto& i : items)
            LogRect(i.name, ::GetDlgItem(m_hWnd, i.id));
        Log("READY");
        *result = 0;
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F12) {
            auto on = [this](int id) { return ::IsWindowEnabled(::GetDlgItem(m_hWnd, id)) ? 1 : 0; };
            auto checked = [this](int id) {
                return static_cast<int>(::SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0));
            };
            RECT r{};
            ::GetClientRect(::GetDlgItem(m_hWnd, 1300), &r);
            Log("STATE PRINT %d SETUP %d PREV %d NEXT %d CHECKS %d %d %d PREVIEW %ld %ld", on(IDC_PRINT_PRINT),
                on(IDC_PRINT_SETUP), on(IDC_PRINT_PREV), on(IDC_PRINT_NEXT), checked(IDC_PRINT_1X2),
                checked(IDC_PRINT_2X4), checked(IDC_PRINT_4X8), r.right, r.bottom);
            return TRUE;
        }
        return CDlgPrint::PreTranslateMessage(msg);
    }
};

class HostApp : public CWinApp {
public:
    HostApp() : CWinApp("Print host") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "", out[MAX_PATH] = "", mode[16] = "", cells[128] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %259s %15s %127s", log, out, mode, cells) != 4 || !OpenDemoLog(log))
            return FALSE;
        _putenv("TZ=UTC0");
        _tzset();
        Sources sources;
        Frame frame;
        InspectedPrint dialog(&sources, &frame);
        for (const char* p = cells; *p && *p != '-';) {
            const int c = std::atoi(p);
            const char* next = std::strchr(p, ',');
            const bool noStore = std::strchr(p, 'x') && (!next || std::strchr(p, 'x') < next);
            if (c >= 0 && c < 16) {
                dialog.MarkCell(c);
                if (!noStore) {
                    sources.cells[c].slot = 15 - c;  // slots need not follow cells
                    MakePicture(c, std::strncmp(mode, "rgb", 3) == 0, std::strcmp(mode, "rgbd1") == 0, out,
                                &sources.cells[c].picture);
                }
            }
            p = next ? next + 1 : p + std::strlen(p);
        }
        Log("RESULT %d", static_cast<int>(dialog.DoModal()));
        return FALSE;
    }
};

HostApp theApp;

}  // namespace
