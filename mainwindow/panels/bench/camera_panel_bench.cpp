// camera_panel_bench: the camera status panel's Rebuild of 16 configured
// cameras (half of them connected, with their detail lines) and 100
// available ones, on the real tree control, against emptying and filling a
// plain tree control with the same number of items appended without sorting
// (the ratio is the price of the panel's sorted inserts and lookups; the aim
// is a Rebuild under 100 ms). Run it under winerun --exec; not run by ctest.
//
// usage: camera_panel_bench [ROUNDS]
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "mainwindow/panels/camera_status_wnd.h"

namespace {

double Now()
{
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER v;
        QueryPerformanceFrequency(&v);
        return v;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The frame's side of the panel, inert: the bench presses no button.
class BenchHost : public CameraPanelHost {
public:
    void ShowMessage(const std::string&) override {}
    bool Confirm(const std::string&) override { return false; }
    void CloseCamera(int, int) override {}
    void InvalidatePane(int) override {}
    int OpenCamera(int, const std::string&, uint16_t, const std::string&) override { return 2; }
    int CloseLiveCamera(int, int) override { return 2; }
    bool IsRecording(int key) override { return key % 4 == 0; }
    void RecordEnd(int, int) override {}
    void SetCameraWaiter(FrameCameraWaiter*) override {}
    void SelectCamera(int) override {}
};

void Fill(ViewerConfig& config)
{
    for (int i = 0; i < 16; ++i) {
        CameraRecord c;
        char text[32];
        std::snprintf(text, sizeof text, "02A5C3%06X", i + 1);
        c.MAC = text;
        std::snprintf(text, sizeof text, "10.0.0.%d", i + 2);
        c.IP = text;
        std::snprintf(text, sizeof text, "Camera %02d", 16 - i);
        c.Name = text;
        const int key = config.AddConnectedCamera(c);
        CameraRecord* cam = config.FindCameraByKey(key);
        cam->Connected = i % 2;
        cam->CurRecordType = RecordContinuous;
        cam->Flags = i % 3 == 0 ? 0x80 : 0;
        cam->StatusText = cam->Connected ? "" : "Connection close";
    }
    for (int i = 0; i < 100; ++i) {
        DiscoveredCamera d;
        std::snprintf(d.MAC, sizeof d.MAC, "02B6D4%06X", i + 1);
        std::snprintf(d.IP, sizeof d.IP, "10.0.%d.%d", 1 + i / 50, 200 - i);
        config.OnCameraDiscovered(d);
    }
}

// The same number of items appended to a plain tree, no sorting.
void FillPlain(CTreeCtrl& tree, int configured, int lines, int available)
{
    tree.DeleteAllItems();
    HTREEITEM connected = tree.InsertItem("Connected Cameras", 2, 2);
    HTREEITEM other = tree.InsertItem("Available Cameras", 3, 3);
    for (int i = 0; i < configured; ++i) {
        HTREEITEM cam = tree.InsertItem("Camera", 4, 7, connected);
        for (int l = 0; l < lines; ++l)
            tree.InsertItem("line", 9, 9, cam);
    }
    for (int i = 0; i < available; ++i)
        tree.InsertItem("10.0.0.1", 6, 6, other);
    tree.Expand(connected, TVE_EXPAND);
    tree.Expand(other, TVE_EXPAND);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    ViewerConfig config;
    Fill(config);
    CWnd top;
    if (!top.CreateEx(0, nullptr, "camera panel bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 600), nullptr, 0))
        return 1;
    BenchHost host;
    CameraStatusWnd panel;
    panel.Attach(&config, &host);
    if (!panel.Create(&top, 301))
        return 1;
    panel.MoveWindow(0, 0, 180, 404);
    panel.Tree().MoveWindow(4, 24, 172, 336);
    CTreeCtrl plain;
    if (!plain.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS, CRect(200, 24, 372, 360), &top, 2))
        return 1;

    panel.Rebuild();
    const int items = static_cast<int>(panel.Tree().GetCount());
    FillPlain(plain, 16, 2, 100);
    double t0 = Now();
    for (int i = 0; i < rounds; ++i)
        panel.Rebuild();
    const double rebuild = (Now() - t0) / rounds;
    t0 = Now();
    for (int i = 0; i < rounds; ++i)
        FillPlain(plain, 16, (items - 2 - 100 - 16) / 16, 100);
    const double reference = (Now() - t0) / rounds;
    std::printf("camera panel Rebuild, 16 configured + 100 available cameras (%d items): %.2f ms\n", items,
                rebuild * 1000.0);
    std::printf("plain tree filled with as many items, unsorted:                   %.2f ms\n", reference * 1000.0);
    std::printf("ratio %.2f; aim: Rebuild under 100 ms (%s)\n", rebuild / reference, rebuild < 0.1 ? "met" : "missed");
    return 0;
}
