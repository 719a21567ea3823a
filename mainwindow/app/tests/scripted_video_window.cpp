/*
 * Plays the live video window for tests, without cameras, pictures or engines. The SCRIPTED_VIDEO
 * environment variable chooses the behaviour, and calls are written to the file named by
 * SCRIPTED_VIDEO_LOG for a test to read. Connecting, starting and stopping a recording set a slot
 * to a waiting state and start a timer; OnScriptTimer later completes the step and tells the
 * frame, so that answers arrive asynchronously through the message loop. The slots are shared by
 * these calls and the timers, and a timer acts only if its slot is still in the state it expects.
 */
#include "scripted_video_window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "viewer_services/config/viewer_config.h"

namespace {

constexpr int kSlots = 16;
// A timer's id is its base plus the camera key: key 5 uses 105, 205 and 305. The bases are 100
// apart, so keys must stay below 100 for the ranges not to overlap.
constexpr UINT_PTR kConnectTimer = 100;  // + key
constexpr UINT_PTR kStartTimer = 200;    // + key
constexpr UINT_PTR kStopTimer = 300;     // + key

// With the defaults a camera stays in the opening state for good, since neither connect nor refuse
// starts the timer that answers.
struct Options {
    bool connect = false;
    bool refuse = false;
    bool stopNever = false;
    bool ddrawFails = false;
    bool createFails = false;
    bool overlay = false;
    int stopMs = 300;
};

// Splits the variable at commas and sets one option per item; unknown items are ignored. For
// "connect,stop-ms=50" the first item ends at 7, the second runs from 8 to 18, and at becomes 19,
// which ends the loop. An unset variable gives one empty item and so the defaults.
Options ReadOptions()
{
    Options o;
    const char* s = std::getenv("SCRIPTED_VIDEO");
    std::string text = s ? s : "";
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        if (item == "connect")
            o.connect = true;
        else if (item == "refuse")
            o.refuse = true;
        else if (item == "stop-never")
            o.stopNever = true;
        else if (item == "ddraw-fail")
            o.ddrawFails = true;
        else if (item == "create-fail")
            o.createFails = true;
        else if (item == "overlay")
            o.overlay = true;
        else if (item.compare(0, 8, "stop-ms=") == 0)
            o.stopMs = std::atoi(item.c_str() + 8);
        at = end + 1;
    }
    return o;
}

class ScriptedVideoWindow : public FrameVideoWindow, public CWnd {
public:
    ScriptedVideoWindow(ViewerConfig* config, FrameVideoEvents* events)
        : m_config(config), m_events(events), m_options(ReadOptions())
    {
        // Appends, so that several windows or runs can share one log. Without the variable, or if
        // the file cannot be opened, m_log stays null and Log does nothing.
        if (const char* path = std::getenv("SCRIPTED_VIDEO_LOG"))
            m_log = std::fopen(path, "a");
        // A key of -1 marks a free slot; Free searches for it, so it must be set before the first
        // camera is opened.
        for (Slot& s : m_slots)
            s.view.key = -1;
    }
    ~ScriptedVideoWindow() override
    {
        if (m_log)
            std::fclose(m_log);
    }

    // ---- FrameVideoWindow
    bool CreateVideoWindow(CWnd* parent, const RECT& rect, UINT id) override
    {
        Log("create %ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
        // The saved layout holds until the frame's first SetLayout.
        m_layout = m_config->Layout;
        if (m_options.createFails)
            return false;
        return CWnd::CreateEx(0, AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH))),
                              "ZRVMMEWND", WS_CHILD | WS_VISIBLE, rect, parent, id) != FALSE;
    }
    bool InitDirectDraw() override
    {
        Log("init directdraw");
        return !m_options.ddrawFails;
    }
    CWnd* Window() override { return this; }
    RECT MonitorRect() override
    {
        RECT r = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        return r;
    }
    bool GetPreRecordTime(int key, int* seconds) override
    {
        Slot* s = Find(key);
        if (s)
            *seconds = s->preRecord;
        return s != nullptr;
    }
    int SetPreRecordTime(int key, int seconds) override
    {
        Slot* s = Find(key);
        if (s)
            s->preRecord = seconds;
        return s ? 1 : 0;
    }
    // No pictures: the stand-in shows none.
    void ToggleRotation() override
    {
        m_rotating = !m_rotating;
        Log("rotation %d", m_rotating ? 1 : 0);
    }
    bool RotationOn() override { return m_rotating; }
    bool CopySlotPicture(int, std::vector<uint8_t>*, int*, int*, int*) override { return false; }
    bool CopyLivePicture(int, std::vector<uint8_t>*, int*, int*) override { return false; }
    int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string&) override
    {
        Log("open %d %s %u", key, ip.c_str(), port);
        Slot* s = Find(key);
        if (!s)
            s = Free();
        if (!s)
            return 2;
        s->view = LiveSlotView();
        s->view.key = key;
        s->view.state = kSlotOpening;
        // The answer comes 200 ms later from OnScriptTimer; until then the slot is in the opening
        // state and refuses recording and closing.
        if (m_options.connect || m_options.refuse)
            SetTimer(kConnectTimer + key, 200);
        return 0;
    }
    // No playback pictures: the frame's window tests play nothing.
    void AttachPlaybackStream(StreamController*) override {}
    void VisiblePlaybackCells(int* first, int* last) override
    {
        *first = 0;
        *last = 15;
    }
    void DrawPaneFrames() override {}
    bool CopyPlaybackPicture(int, PanePicture*) override { return false; }
    void DestroyVideoWindow() override
    {
        Log("destroy");
        // A recording still running ends with the stream; its file is
        // reported before the window goes.
        for (Slot& s : m_slots) {
            // This also ends a recording whose stop was asked for but never completed, as with
            // "stop-never", because the flag is cleared only in FinishRecording. It must come
            // before DestroyWindow, after which no timer can report the file.
            if (s.view.key >= 0 && s.recording)
                FinishRecording(s);
        }
        DestroyWindow();
    }

    // ---- FrameLiveWindow
    int ConnectCamera(int key, const std::string& ip, uint16_t port, const std::string& user, const std::string&,
                      uint16_t webPort) override
    {
        Log("connect %d %s %u %s %u", key, ip.c_str(), port, user.c_str(), webPort);
        // A camera that already has a slot is turned away with 3, whereas OpenCamera reuses that
        // slot.
        if (Find(key))
            return 3;
        Slot* s = Free();
        if (!s)
            return 0;
        s->view = LiveSlotView();
        s->view.key = key;
        s->view.state = kSlotOpening;
        if (m_options.connect || m_options.refuse)
            SetTimer(kConnectTimer + key, 200);
        return 0;
    }
    int CloseCamera(int key, int reason) override
    {
        Slot* s = Find(key);
        Log("close %d %d", key, reason);
        // The checks go from the key to the slot to its state, each with its own code: 1 for a key
        // out of range, 2 for a camera without a slot, 3 for one that is opening or whose
        // recording is starting or stopping.
        if (key < 0 || key > 16)
            return 1;
        if (!s)
            return 2;
        if (s->view.state != kSlotIdle)
            return 3;
        FreeSlot(*s);
        return 0;
    }
    int IsOpen(int key) override
    {
        Slot* s = Find(key);
        return s ? 1 : 0;
    }
    int SlotState(int key) override
    {
        Slot* s = Find(key);
        return s ? s->view.state : -1;
    }
    bool IsRecording(int key) override
    {
        Slot* s = Find(key);
        // The two waiting states count as recording, so the answer is true from the accepted start
        // to the reported end, not only while the flag is set.
        return s && (s->recording || s->view.state == kSlotRecordStarting || s->view.state == kSlotRecordStopping);
    }
    // Answers 1 to start, 2 to stop and 0 to leave things alone. A change of type takes two
    // rounds: while type 1 runs and 2 is wanted the answer is 2, and once that recording has ended
    // the next call gives 1. In a waiting state it is 0, so that no second order overlaps the
    // first.
    int GetRecordAction(int key, uint8_t wanted) override
    {
        Slot* s = Find(key);
        if (!s || s->view.state != kSlotIdle)
            return 0;
        if (wanted && !s->recording)
            return 1;
        if (s->recording && (wanted == 0 || wanted != s->view.recordType))
            return 2;
        return 0;
    }
    int SetVideoShown(int key, bool shown) override
    {
        Log("video %d %d", key, shown ? 1 : 0);
        return shown ? 0 : 2;
    }
    int StartIPCamSearch() override
    {
        Log("search start");
        return 1;
    }
    void StopIPCamSearch() override { Log("search stop"); }
    void OnModeChanged(int mode) override { Log("mode %d", mode); }
    void SetLayout(int code) override
    {
        m_layout = code;
        Log("layout %d", code);
    }
    int CurrentLayout() override { return m_layout; }
    int SweepIndex() override { return m_sweep; }
    void SetSweepIndex(int index) override { m_sweep = index; }
    void Watchdog() override {}

    // ---- FrameVideoDisplay
    bool HasOverlay() override { return m_options.overlay; }
    void OnDisplayChanged(bool forced) override { Log("display changed %d", forced ? 1 : 0); }
    void PresentAll() override { Log("present all"); }
    void InvalidatePane(int pane) override { Log("invalidate %d", pane); }
    void ClearPane(int pane) override { Log("clear %d", pane); }
    // The window behaves as a single pane: a point with no negative coordinate is in pane 0.
    int PaneFromPoint(int x, int y) override { return x >= 0 && y >= 0 ? 0 : -1; }
    void DrawCameraTitles(int) override {}
    void DrawCameraStateIcon(int key, int type, int) override { Log("icon %d %d", key, type); }

    // ---- RecordingLiveWindow
    int StartRecording(int key, const std::string& path, uint8_t type, uint32_t maxBytes, uint32_t maxSeconds) override
    {
        Slot* s = Find(key);
        Log("record start %d %s %u", key, path.c_str(), type);
        if (!s || s->view.state != kSlotIdle)
            return 0;
        // Leaves a real file at the path, for code that looks for it afterwards. Its text is 9
        // bytes long, the size GetRecordFileSize reports, so the two must change together.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs("recording", f);
            std::fclose(f);
        }
        s->view.state = kSlotRecordStarting;
        s->view.recordPath = path;
        s->view.recordType = type;
        // The recording flag is set only when this timer fires, 50 ms later; the starting state
        // bars a second start or a stop until then.
        SetTimer(kStartTimer + key, 50);
        return 1;
    }
    int StopRecording(int key, int reason) override
    {
        Slot* s = Find(key);
        Log("record stop %d %d", key, reason);
        if (!s || s->view.state != kSlotIdle || !s->recording)
            return 0;
        s->view.state = kSlotRecordStopping;
        // Kept for the timer, which frees the slot after a stop with reason 4.
        s->view.closeReason = reason;
        // With "stop-never" no timer is set and the slot stays in the stopping state, which lets a
        // test see how the frame copes with a stop that is not answered.
        if (!m_options.stopNever)
            SetTimer(kStopTimer + key, static_cast<UINT>(m_options.stopMs));
        return 1;
    }
    uint64_t GetRecordFileSize(int) override { return 9; }

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override
    {
        // Timers are caught here, ahead of the message map, and reported as handled; other
        // messages go on to CWnd.
        if (msg != WM_TIMER)
            return CWnd::OnWndMsg(msg, wp, lp, result);
        OnScriptTimer(static_cast<UINT_PTR>(wp));
        *result = 0;
        return TRUE;
    }

private:
    struct Slot {
        LiveSlotView view;
        // Needed beside the state, because a slot with a running recording is in kSlotIdle just
        // like a connected one without. The state tells only whether a step is pending.
        bool recording = false;
        int preRecord = 0;
    };

    // The format attribute counts the hidden object pointer as argument 1, so the format is 2 and
    // the values begin at 3.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_log)
            return;
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(m_log, fmt, ap);
        va_end(ap);
        std::fputc('\n', m_log);
        // Flushed line by line, so that a test can read the log while the program runs and nothing
        // is lost if it is killed.
        std::fflush(m_log);
    }
    Slot* Find(int key)
    {
        for (Slot& s : m_slots)
            if (key >= 0 && s.view.key == key)
                return &s;
        return nullptr;
    }
    Slot* Free()
    {
        for (Slot& s : m_slots)
            if (s.view.key < 0)
                return &s;
        return nullptr;
    }
    void FreeSlot(Slot& s)
    {
        // Resets the recording flag and the pre-record time too, so the next camera inherits
        // nothing.
        s = Slot();
        s.view.key = -1;
    }
    void FinishRecording(Slot& s)
    {
        // The event needs the path, type and start time, so they are copied before the slot is
        // cleared. The slot is idle again before the frame is called, which lets its handler start
        // the next recording at once.
        LiveSlotView done = s.view;
        s.recording = false;
        s.view.state = kSlotIdle;
        s.view.recordPath.clear();
        s.view.recordType = 0;
        Log("record end %d %s", done.key, done.recordPath.c_str());
        m_events->OnCameraRecordStopped(done, std::time(nullptr));
    }
    void OnScriptTimer(UINT_PTR id)
    {
        // Windows timers repeat; killing this one first makes it fire once, even if a handler
        // below runs a message loop.
        KillTimer(id);
        // The ranges are tested from the highest base down, since an id of 305 would also pass the
        // two lower tests.
        if (id >= kStopTimer) {
            Slot* s = Find(static_cast<int>(id - kStopTimer));
            if (!s || s->view.state != kSlotRecordStopping)
                return;
            // Read before FinishRecording, whose event runs the frame's code and may change the
            // slot.
            const int reason = s->view.closeReason;
            FinishRecording(*s);
            if (reason == 4)
                FreeSlot(*s);
        } else if (id >= kStartTimer) {
            Slot* s = Find(static_cast<int>(id - kStartTimer));
            if (!s || s->view.state != kSlotRecordStarting)
                return;
            s->view.state = kSlotIdle;
            s->recording = true;
            // The start time is when the recording begins to run, not when it was asked for.
            s->view.recordStartTime = std::time(nullptr);
            m_events->OnCameraRecordStarted(s->view, 0);
        } else if (id >= kConnectTimer) {
            const int key = static_cast<int>(id - kConnectTimer);
            Slot* s = Find(key);
            const CameraRecord* cam = m_config->FindCameraByKey(key);
            if (!s || !cam)
                return;
            // Refusal is tested first and so wins if both options are set. The slot is freed
            // before the event, so a frame that tries again from its handler finds room; the
            // copied view still carries the key.
            if (m_options.refuse) {
                LiveSlotView failed = s->view;
                failed.statusText = "Not connected";
                FreeSlot(*s);
                Log("refused %d", key);
                m_events->OnCameraConnected(failed, 11);
                return;
            }
            s->view.state = kSlotIdle;
            s->view.statusText = "Success";
            s->view.serial = cam->MAC;
            char name[32];
            // Names count from 1: key 0 becomes "Cam-01".
            std::snprintf(name, sizeof name, "Cam-%02d", key + 1);
            s->view.name = name;
            Log("connected %d", key);
            m_events->OnCameraConnected(s->view, 0);
        }
    }

    // Both pointers are borrowed and must outlive the window.
    ViewerConfig* m_config;
    FrameVideoEvents* m_events;
    Options m_options;
    FILE* m_log = nullptr;
    Slot m_slots[kSlots];
    int m_layout = 1;
    int m_sweep = 0;
    bool m_rotating = false;
};

}  // namespace

// Has the same signature as MakeLiveVideoWindow, so either can serve as the window factory.
std::unique_ptr<FrameVideoWindow> MakeScriptedVideoWindow(ViewerConfig* config, FrameVideoEvents* events)
{
    return std::make_unique<ScriptedVideoWindow>(config, events);
}
