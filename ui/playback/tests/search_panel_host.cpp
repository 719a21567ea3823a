// Test program for the playback search panel and the recorded-cameras tree:
// both windows at their skin places in a 1024 x 768 window, over recordings
// on C: listed by a recorded-camera table, played by the real playback and
// stream controllers through the media engine. In place of the main frame
// and the video display it has small stand-ins that log what they are
// asked; the stand-in display decodes the bar code each picture carries
// (bit b: columns 20b..20b+19 bright) and logs it per cell when it changes.
//
// usage: search_panel_host LOGFILE ZRVREC_TI
// Stores 0..3 are shown in display cells 0..3, all visible.
// Log lines: "RECT name x y w h visible" for the panel and the tree, READY;
// "FRAME cell code"; "MSG text" (newlines as \n); "PRINT cells"; "FRAMES"
// per pane-frame repaint; "TRYLOCK store 0|1", "UNLOCK store", "SNAPSHOT
// path result", "DELETED store"; key D logs the state:
//   "CAL year month day marks", "FOCUS store", "MAPS hour minute second",
//   "HOURS/MINUTES/SECONDS flags..." (one hex digit a cell),
//   "ITEM depth image selectedImage data text" per tree item, "SELECTED data",
//   "STORE index mark open_record", then "END".
// Key X plays the storage thread for the focused store's day: it makes it
// the deletion target, asks the panel to release it, and once the gate is
// free deletes the day from the index and the disk and reports the
// deletion to the panel.
#include "ui/playback/search_camera_wnd.h"
#include "ui/playback/search_menu.h"

#include "mainwindow/skin/tests/demo_log.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/stream_controller.h"
#include "viewer_services/recording/record_manager.h"
#include "viewer_services/recording/record_store.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr UINT WM_HOST_FRAME = WM_APP + 1;  // wParam cell, lParam code
constexpr UINT_PTR kDeleteTimer = 7;

class Recordings : public PlaybackRecordings, public SearchPanelRecordings {
public:
    std::vector<std::unique_ptr<RecordStore>> stores;
    int target = -1;
    uint32_t targetDay = 0;
    bool gateHeld = false;
    int gateStore = -1;

    int StoreCount() override { return static_cast<int>(stores.size()); }
    RecordStore* GetStore(int i) override
    {
        return i >= 0 && i < StoreCount() ? stores[static_cast<size_t>(i)].get() : nullptr;
    }
    int FindStore(const std::string& key) override
    {
        for (size_t i = 0; i < stores.size(); ++i)
            if (key == stores[i]->info.key)
                return static_cast<int>(i);
        return -1;
    }
    bool IsDeletionTarget(int store, uint32_t day) override { return store == target && day == targetDay; }
    bool TryLockPlayDay(int store) override
    {
        const bool took = !gateHeld && store == target;
        if (took) {
            gateHeld = true;
            gateStore = store;
        }
        Log("TRYLOCK %d %d", store, took ? 1 : 0);
        return took;
    }
    void UnlockPlayDay(int store) override
    {
        Log("UNLOCK %d", store);
        if (gateHeld && gateStore == store)
            gateHeld = false;
    }
    int SaveSnapshot(const std::string& path, const uint8_t* picture, size_t bytes, int width, int height, int layout,
                     time_t t, const std::string& name) override
    {
        const int r = RecordManager::SaveSnapshot(path, picture, bytes, width, height, layout, t, 0, name);
        Log("SNAPSHOT %s %d", path.c_str(), r);
        return r;
    }
};

class Frame : public SearchPanelFrame {
public:
    void GetVisibleCells(int* first, int* last) override
    {
        *first = 0;
        *last = 3;
    }
    void ShowMessageBox(const std::string& text) override
    {
        std::string flat;
        for (char c : text)
            flat += c == '\n' ? std::string("\\n") : std::string(1, c);
        Log("MSG %s", flat.c_str());
    }
    void RunPrintDialog(const std::vector<int>& cells) override
    {
        std::string list;
        for (int c : cells)
            list += (list.empty() ? "" : ",") + std::to_string(c);
        Log("PRINT %s", list.c_str());
    }
};

// The stand-in display: the last picture of each cell, kept by the
// presenter threads' callback.
class Display : public SearchPanelDisplay {
public:
    HWND notify = nullptr;
    StreamController* stream = nullptr;
    PlaybackController* playback = nullptr;

    static void OnFrame(uintptr_t cell, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t param, uint32_t)
    {
        auto* d = reinterpret_cast<Display*>(param);
        const int c = static_cast<int>(static_cast<intptr_t>(cell));
        if (c < 0 || c >= kPlaybackCells)
            return;
        int code = 0;
        for (int b = 0; b < 16 && b * 20 + 10 < w; ++b)
            if (pic[(h / 2) * w + b * 20 + 10] > 128)
                code |= 1 << b;
        bool changed;
        {
            std::lock_guard<std::mutex> g(d->m_lock);
            Cell& k = d->m_cells[c];
            k.pixels.assign(pic, pic + I420PictureBytes(w, h));
            k.width = w;
            k.height = h;
            changed = k.code != code;
            k.code = code;
        }
        if (changed)
            ::PostMessageA(d->notify, WM_HOST_FRAME, static_cast<WPARAM>(c), code);
    }

    void InvalidatePane(int) override {}
    void DrawPaneFrames() override { Log("FRAMES"); }
    bool CopySlotPicture(int slot, PanePicture* out) override
    {
        const int cell = playback->FindCellOfStore(stream->GetCellCamera(slot, true));
        if (cell < 0)
            return false;
        std::lock_guard<std::mutex> g(m_lock);
        const Cell& k = m_cells[cell];
        static const int kWidths[5] = {176, 352, 320, 640, 720};
        out->sizeCode = -1;
        for (int i = 0; i < 5; ++i)
            if (kWidths[i] == k.width)
                out->sizeCode = i;
        if (k.pixels.empty() || out->sizeCode < 0)
            return false;
        out->pixels = k.pixels;
        out->layout = 1;  // planar 4:2:0, as the engine hands it over
        out->time = playback->GetCellStore(cell) ? playback->GetCellStore(cell)->playback_time : 0;
        return true;
    }

private:
    struct Cell {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        int code = -1;
    };
    std::mutex m_lock;
    Cell m_cells[kPlaybackCells];
};

std::string Hex(const TimeMapModel& m)
{
    std::string s;
    for (int c = 0; c < m.CellCount(); ++c)
        s += "0123456789abcdef"[m.CellFlag(c) & 15];
    return s;
}

class HostFrame : public CFrameWnd {
public:
    BOOL Build(const char* table);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg LRESULT OnHostFrame(WPARAM wp, LPARAM lp)
    {
        Log("FRAME %d %d", static_cast<int>(wp), static_cast<int>(lp));
        return 0;
    }
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void Dump();
    void DumpTree(HTREEITEM item, int depth);

    Recordings m_rec;
    Frame m_frame;
    Display m_display;
    // Destroyed in reverse: the controller first (it closes its streams and
    // stops its timer, telling its view, the panel), the stream controller
    // last.
    StreamController m_stream;
    std::unique_ptr<PlayTimer> m_timer;
    SearchCameraWnd m_tree;
    SearchMenu m_menu;
    PlaybackController m_playback;
    int m_deleting = -1;
};
BEGIN_MESSAGE_MAP(HostFrame, CFrameWnd)
    ON_MESSAGE(WM_HOST_FRAME, OnHostFrame)
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL HostFrame::Build(const char* table)
{
    for (const RecordedCameraInfo& info : ReadRecordedCameras(table)) {
        m_rec.stores.emplace_back(new RecordStore);
        m_rec.stores.back()->info = info;
        if (!m_rec.stores.back()->Open())
            return FALSE;
    }
    if (!m_stream.Create(m_hWnd, &m_playback))
        return FALSE;
    m_display.notify = m_hWnd;
    m_display.stream = &m_stream;
    m_display.playback = &m_playback;
    m_stream.SetDisplayWnd(reinterpret_cast<uintptr_t>(&m_display), &Display::OnFrame);
    m_timer.reset(CreateMultimediaPlayTimer(&m_stream));
    m_playback.Attach(&m_rec, &m_stream, &m_menu.Panel(), m_timer.get());
    m_menu.Bind(&m_playback, &m_stream, &m_rec, &m_frame, &m_display, &m_tree);
    SkinInfo* skin = GetSkinHost()->Skin();
    if (!m_tree.Create(CRect(0, 0, 0, 0), this) || !m_menu.Create(CRect(0, 0, 0, 0), this))
        return FALSE;
    skin->PlaceWindow("CameraStatusWnd", &m_tree);
    skin->PlaceWindow("SearchMenu", &m_menu);
    for (int c = 0; c < 4 && c < m_rec.StoreCount(); ++c)
        m_playback.SetCellStore(c, c);
    m_menu.EnterPlayback();
    LogRect("PANEL", m_menu.m_hWnd);
    LogRect("TREE", m_tree.Tree().m_hWnd);
    return TRUE;
}

void HostFrame::DumpTree(HTREEITEM item, int depth)
{
    for (; item; item = m_tree.Tree().GetNextSiblingItem(item)) {
        int image = 0, selected = 0;
        m_tree.Tree().GetItemImage(item, image, selected);
        Log("ITEM %d %d %d %d %s", depth, image, selected,
            static_cast<int>(static_cast<intptr_t>(m_tree.Tree().GetItemData(item))),
            static_cast<const char*>(m_tree.Tree().GetItemText(item)));
        DumpTree(m_tree.Tree().GetChildItem(item), depth + 1);
    }
}

void HostFrame::Dump()
{
    SearchPanel& p = m_menu.Panel();
    CalendarWnd& cal = m_menu.Calendar();
    std::string marks;
    for (int d = 1; d <= 31; ++d)
        if (cal.GetDayState(d))
            marks += (marks.empty() ? "" : ".") + std::to_string(d);
    Log("CAL %d %d %d %s", cal.GetYear(), cal.GetMonth(), cal.GetDay(), marks.empty() ? "-" : marks.c_str());
    Log("FOCUS %d", p.FocusedStore());
    Log("MAPS %d %d %d", p.SelectedHour(), p.SelectedMinute(), p.SelectedSecond());
    const char* names[3] = {"HOURS", "MINUTES", "SECONDS"};
    for (int i = 0; i < 3; ++i)
        Log("%s %s", names[i], Hex(m_menu.Map(i).Model()).c_str());
    DumpTree(m_tree.Tree().GetRootItem(), 0);
    HTREEITEM sel = m_tree.Tree().GetSelectedItem();
    Log("SELECTED %d", sel ? static_cast<int>(static_cast<intptr_t>(m_tree.Tree().GetItemData(sel))) : -2);
    for (int s = 0; s < m_rec.StoreCount(); ++s) {
        RecordStore* st = m_rec.GetStore(s);
        Log("STORE %d %u %d", s, st->selected_day_mark, st->open_record);
    }
    Log("END");
}

void HostFrame::OnTimer(UINT_PTR id)
{
    if (id != kDeleteTimer || m_rec.gateHeld)
        return;
    // The gate is free: the storage thread deletes the day.
    KillTimer(kDeleteTimer);
    RecordStore* st = m_rec.GetStore(m_deleting);
    const uint32_t day = m_rec.targetDay;
    if (st)
        st->DeleteDay(day);
    m_rec.target = -1;
    m_rec.targetDay = 0;
    Log("DELETED %d", m_deleting);
    m_menu.OnRecordingsDeleted();
    m_deleting = -1;
}

BOOL HostFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == 'D') {
        Dump();
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == 'X' && m_deleting < 0) {
        m_deleting = m_menu.Panel().FocusedStore();
        m_rec.target = m_deleting;
        m_rec.targetDay = m_playback.PlaybackDay();
        m_menu.ReleaseDeletionDay(m_deleting);
        SetTimer(kDeleteTimer, 50);
        return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(msg);
}

class HostApp : public CWinApp {
public:
    HostApp() : CWinApp("Search panel") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "", table[MAX_PATH] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %259s", log, table) != 2 || !OpenDemoLog(log))
            return FALSE;
        auto* frame = new HostFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Search panel", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 1024, 768)) ||
            !frame->Build(table))
            return FALSE;
        Log("READY");
        return TRUE;
    }
};

HostApp theApp;

}  // namespace
