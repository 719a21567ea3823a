// The live slots over the real engine and the real key client, without a
// window, for the end-to-end tests against the camera simulator: the tool's
// main thread is the user-interface thread (posted messages wait in a queue
// it drains), and it plays the main frame's part as far as the tests need
// it: its reconnect tick with the watchdog (connecting the cameras that are
// not connected and whose status is neither "Authentication failed" nor
// "Another user login"), marking cameras on and off, closing lost cameras,
// starting recordings on its recording tick while one is wanted.
//
// Every event is printed as one JSON object a line:
//   {"t": ms since start, "ev": ..., "key": ..., ...}
// and at the end what each kind of message cost the user-interface thread
// ("cost") and how long the engines took to close and go ("destroyed").
// Options (times in seconds from the start, keys 0..15):
//   --cam KEY:IP:MAC:USER:PASSWORD   a configured camera (repeatable)
//   --seconds S                       how long to run
//   --reconnect-ms M                  the reconnect tick (default 2000)
//   --layout KEY                      the camera sits in a layout slot
//   --move-at S:KEY:IP                the camera's address changes; it is connected there
//   --record KEY:TYPE:PRE:FOLDER      keep a recording of TYPE (2 motion: only while
//                                     motion is on) in FOLDER, PRE pre-record seconds
//   --stop-at S:KEY                   stop the recording and record no more
//   --close-at S:KEY                  close the camera (its recording ends first);
//                                     a --move-at connects it again
//   --show-at S:KEY                   show the camera's video
//   --report-at S                     print the pictures drawn and frames notified per key
//   --search-at S                     start a camera search
//   --event-log FOLDER                the events also go to the event log under
//                                     FOLDER\Info\Logs
//   --window 1                        (Windows) post to a hidden window and run a
//                                     message loop, as the live window does
//   --manager DRIVE:FOLDER            recordings go through the recording manager: a
//                                     quota on DRIVE (0 A, 2 C ...), its camera table in
//                                     FOLDER; it names, indexes and locks the files
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mainwindow/video/live_stream_core.h"
#include "mainwindow/video/live_system_seams.h"
#ifdef LUMIVEX_WIN32
#include "mainwindow/video/live_platform_win32.h"
#endif
#include "media_engine/syslayer/syslayer.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_manager.h"

namespace {

uint64_t g_start = 0;

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c > 0x7E) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

void Emit(const std::string& ev, int key, const std::string& rest)
{
    printf("{\"t\": %llu, \"ev\": \"%s\", \"key\": %d%s}\n", (unsigned long long)(SysGetTickMs() - g_start), ev.c_str(),
           key, rest.c_str());
    fflush(stdout);
}

// Runs one posted message through the core, counting what it cost the
// user-interface thread per message kind.
class Dispatcher {
public:
    LiveStreamCore* core = nullptr;
    std::atomic<uint32_t> alarms[16];
    Dispatcher()
    {
        for (auto& a : alarms)
            a = 0;
    }
    void Run(uint32_t msg, uintptr_t w, intptr_t l)
    {
        if (msg == WM_ACK_ALARM)
            ++alarms[LiveAckSlot(w) & 15];
        auto t0 = std::chrono::steady_clock::now();
        core->Dispatch(msg, w, l);
        uint64_t ns =
            (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        Cost& c = costs_[msg];
        ++c.count;
        c.totalNs += ns;
        if (ns > c.maxNs)
            c.maxNs = ns;
    }
    void PrintCosts()
    {
        for (auto& kv : costs_)
            Emit("cost", -1,
                 ", \"msg\": " + std::to_string(kv.first) + ", \"count\": " + std::to_string(kv.second.count) +
                     ", \"mean_ns\": " + std::to_string(kv.second.totalNs / kv.second.count) +
                     ", \"max_ns\": " + std::to_string(kv.second.maxNs));
    }

private:
    struct Cost {
        uint64_t count = 0, totalNs = 0, maxNs = 0;
    };
    std::map<uint32_t, Cost> costs_;
};

Dispatcher g_dispatch;

// Without a window: posted messages wait in a queue the main thread drains.
class QueuePlatform : public LivePlatform {
public:
    struct Msg {
        uint32_t msg;
        uintptr_t w;
        intptr_t l;
    };
    void Post(uint32_t msg, uintptr_t w, intptr_t l) override
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back({msg, w, l});
        cv_.notify_one();
    }
    uint64_t TickMs() override { return SysGetTickMs(); }
    time_t Now() override { return (time_t)SysTime(); }
    void Sleep(uint32_t ms) override { SysSleep(ms); }
    void Debug(const char* text) override { fprintf(stderr, "%s", text); }
    // Runs the messages that arrive within ms.
    void PumpFor(uint32_t ms)
    {
        uint64_t until = SysGetTickMs() + ms;
        for (;;) {
            Msg m;
            {
                std::unique_lock<std::mutex> g(lock_);
                while (queue_.empty()) {
                    uint64_t now = SysGetTickMs();
                    if (now >= until)
                        return;
                    cv_.wait_for(g, std::chrono::milliseconds(until - now));
                }
                m = queue_.front();
                queue_.pop_front();
            }
            g_dispatch.Run(m.msg, m.w, m.l);
        }
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<Msg> queue_;
};

#ifdef LUMIVEX_WIN32
// With a window: the Windows program's platform posts to a hidden window,
// whose procedure hands the live messages to the core.
LRESULT CALLBACK LiveWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (LiveWin32Platform::IsLiveMessage(msg) && g_dispatch.core) {
        g_dispatch.Run(msg, (uintptr_t)w, (intptr_t)l);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

HWND MakeLiveWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LiveWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "LiveCamsimTool";
    RegisterClassA(&wc);
    return CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void WindowPumpFor(uint32_t ms)
{
    uint64_t until = SysGetTickMs() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        uint64_t now = SysGetTickMs();
        if (now >= until)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(until - now), QS_ALLINPUT);
    }
}
#endif

std::atomic<uint32_t> g_pictures[16];

void OnPicture(uintptr_t key, uint16_t, uint16_t, const I420Picture*, uintptr_t, uint32_t)
{
    if (key < 16)
        ++g_pictures[key];
}

class Display : public LiveDisplay {
public:
    int DisplayMode() override { return 1; }
    void SetDisplayMode(int) override {}
    void SetLayoutCode(int) override {}
    void InvalidatePane(int) override {}
    void DrawCameraStateIcon(int key, int icon) override { Emit("icon", key, ", \"icon\": " + std::to_string(icon)); }
    ZRVMME_DisplayCallback LiveFrameCallback() override { return &OnPicture; }
    uintptr_t LiveFrameParameter() override { return 0; }
};

struct Wanted {
    int key = -1;
    uint8_t type = 0;
    std::string folder;
    int pre = 0;
    int files = 0;
    bool stopped = false;
};

// The event log's view of the cameras: the configuration store.
class LogHost : public EventLogHost {
public:
    explicit LogHost(ViewerConfig* config) : config_(config) {}
    bool FindCamera(int key, LogCamera* out) override
    {
        CameraRecord* cam = config_->FindCameraByKey(key);
        if (!cam)
            return false;
        out->mac = cam->MAC;
        out->name = cam->Name;
        out->ip = cam->IP;
        return true;
    }
    std::string GetText(const char*, const char*, const char* def) override { return def; }
    time_t Now() override { return time(nullptr); }

private:
    ViewerConfig* config_;
};

class ManagerHost : public RecordManagerHost {
public:
    time_t Now() override { return (time_t)SysTime(); }
    void PostToUiThread(std::function<void()> fn) override { fn(); }
    uint32_t PlaybackDay() override { return 0; }
    void ReleaseDeletionDay(int) override {}
    void OnRecordingsDeleted() override {}
    void SetUsageBar(int) override {}
    void WriteLog(int type, int key, int value) override
    {
        Emit("log", key, ", \"type\": " + std::to_string(type) + ", \"value\": " + std::to_string(value));
    }
};

class Frame : public LiveStreamEvents {
public:
    ViewerConfig* config = nullptr;
    LiveStreamCore* core = nullptr;
    RecordManager* manager = nullptr;
    EventLog* eventLog = nullptr;
    void OnCameraConnected(const LiveSlot& s, int result) override
    {
        CameraRecord* cam = config->FindCameraByKey(s.key);
        Emit("connected", s.key,
             ", \"result\": " + std::to_string(result) + ", \"status\": " + Quote(s.statusText) +
                 ", \"serial\": " + Quote(s.info.serial ? s.info.serial : ""));
        if (!cam)
            return;
        cam->StatusText = s.statusText;
        if (result != 0)
            return;
        cam->Connected = 1;
        WriteLog(kEventCameraOn, s.key, 0);
    }
    void OnCameraRecordStarted(const LiveSlot& s, int result) override
    {
        Emit("record_started", s.key,
             ", \"result\": " + std::to_string(result) + ", \"type\": " + std::to_string(s.recordType) +
                 ", \"path\": " + Quote(s.recordPath) + ", \"start\": " + std::to_string((long long)s.recordStartTime));
        if (manager)
            manager->OnRecordStartResult(s.key, result);
    }
    void OnCameraRecordStopped(const LiveSlot& s, time_t end) override
    {
        Emit("record_stopped", s.key,
             ", \"path\": " + Quote(s.recordPath) + ", \"type\": " + std::to_string(s.recordType) + ", \"start\": " +
                 std::to_string((long long)s.recordStartTime) + ", \"end\": " + std::to_string((long long)end));
        if (manager)
            manager->OnRecordFileDone(s.key, s.recordPath, s.recordStartTime, end, s.recordType);
    }
    void OnCameraException(const LiveSlot& s, int result) override
    {
        Emit("exception", s.key, ", \"result\": " + std::to_string(result) + ", \"status\": " + Quote(s.statusText));
        CameraRecord* cam = config->FindCameraByKey(s.key);
        if (!cam || cam->StatusText == s.statusText)
            return;
        cam->StatusText = s.statusText;
        if (!cam->Connected)
            return;
        WriteLog(kEventCameraOff, s.key, result);
        cam->Connected = 0;
        // As the main frame closes a lost camera: a recording ends first and
        // its end closes the stream.
        if (core->IsRecording(s.key) && core->StopRecording(s.key, kLiveCloseStream))
            return;
        core->CloseCamera(s.key, s.closeReason);
    }
    void OnIPCamSearchResult(const IPCamSearchResult* list, int count) override
    {
        std::string ids;
        for (int i = 0; i < count; ++i)
            ids += std::string(i ? ", " : "") + Quote(list[i].cameraId);
        Emit("search", -1, ", \"count\": " + std::to_string(count) + ", \"ids\": [" + ids + "]");
    }
    int RecordEnd(int key, int reason) override
    {
        int r = manager ? manager->RecordEnd(key, reason) : core->StopRecording(key, reason);
        Emit("record_end", key, ", \"reason\": " + std::to_string(reason) + ", \"answer\": " + std::to_string(r));
        return r;
    }
    void UpdateCameraItem(int) override {}
    void RemoveCameraItem(int) override {}
    void UpdateItemByMac(const std::string&) override {}
    void WriteLog(int type, int key, int value) override
    {
        Emit("log", key, ", \"type\": " + std::to_string(type) + ", \"value\": " + std::to_string(value));
        if (eventLog)
            eventLog->WriteLog(type, key, value);
    }
    std::string GetLangString(const char*, const char*, const char* def) override { return def; }
};

struct Timed {
    double at;
    std::string what;
    int key;
    std::string arg;
    bool done = false;
};

std::vector<std::string> Split(const std::string& s, char sep, size_t max)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (out.size() + 1 < max) {
        size_t q = s.find(sep, p);
        if (q == std::string::npos)
            break;
        out.push_back(s.substr(p, q - p));
        p = q + 1;
    }
    out.push_back(s.substr(p));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    ViewerConfig config;
    config.LogItems = 0x1F;
    double seconds = 10;
    uint32_t reconnectMs = 2000;
    std::vector<int> layouts;
    std::vector<Timed> timed;
    std::vector<Wanted> wanted;
    int managerDrive = -1;
    bool useWindow = false;
    std::string eventLogFolder;
    std::string managerFolder;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i], v = argv[i + 1];
        if (o == "--cam") {
            std::vector<std::string> p = Split(v, ':', 5);
            if (p.size() != 5)
                return 2;
            CameraRecord c;
            c.IP = p[1];
            c.MAC = p[2];
            c.ID = p[3];
            c.PWD = p[4];
            while (config.GetCameraCount() < atoi(p[0].c_str())) {
                CameraRecord filler;
                filler.IP = "127.0.0.250";
                config.AddConnectedCamera(filler);
                config.FindCameraByKey(config.GetCameraCount() - 1)->StatusText = "Another user login";
            }
            if (config.AddConnectedCamera(c) != atoi(p[0].c_str()))
                return 2;
        } else if (o == "--seconds") {
            seconds = atof(v.c_str());
        } else if (o == "--reconnect-ms") {
            reconnectMs = (uint32_t)atoi(v.c_str());
        } else if (o == "--manager") {
            std::vector<std::string> p = Split(v, ':', 2);
            if (p.size() != 2)
                return 2;
            managerDrive = atoi(p[0].c_str());
            managerFolder = p[1];
        } else if (o == "--event-log") {
            eventLogFolder = v;
        } else if (o == "--window") {
            useWindow = atoi(v.c_str()) != 0;
        } else if (o == "--layout") {
            layouts.push_back(atoi(v.c_str()));
        } else if (o == "--record") {
            std::vector<std::string> p = Split(v, ':', 4);
            if (p.size() != 4)
                return 2;
            Wanted w;
            w.key = atoi(p[0].c_str());
            w.type = (uint8_t)atoi(p[1].c_str());
            w.pre = atoi(p[2].c_str());
            w.folder = p[3];
            wanted.push_back(w);
        } else {
            std::vector<std::string> p = Split(v, ':', 3);
            Timed t;
            t.at = atof(p[0].c_str());
            t.what = o;
            t.key = p.size() > 1 ? atoi(p[1].c_str()) : -1;
            t.arg = p.size() > 2 ? p[2] : "";
            timed.push_back(t);
        }
    }
    // Windows paths of folders given from the Unix side ("Z:\..." under Wine).
    for (Wanted& w : wanted)
        if (!w.folder.empty() && w.folder.back() != '\\' && w.folder.back() != '/')
            w.folder += w.folder[0] == '/' ? "/" : "\\";

    ZrvmmeLiveEngine engine;
    AuthHttpKeyClient keys;
    Frame frame;
    Display display;
    QueuePlatform queue;
    LivePlatform* platform = &queue;
#ifndef LUMIVEX_WIN32
    if (useWindow)
        return 2;  // a window exists only in the Windows program
#else
    LiveWin32Platform windowPlatform;
    if (useWindow) {
        HWND window = MakeLiveWindow();
        if (!window)
            return 3;
        windowPlatform.SetWindow(window);
        platform = &windowPlatform;
    }
#endif
    LiveStreamCore core(&config, {&engine, &keys, &frame, &display, platform});
    g_dispatch.core = &core;
    frame.config = &config;
    frame.core = &core;
    LogHost logHost(&config);
    EventLog eventLog(&logHost);
    if (!eventLogFolder.empty()) {
        eventLog.Init(eventLogFolder);
        frame.eventLog = &eventLog;
    }
    ManagerHost managerHost;
    std::unique_ptr<RecordManager> manager;
    if (managerDrive >= 0 && managerDrive < kQuotaSlots) {
        config.Quotas[managerDrive] = 20000000000ull;
        manager.reset(new RecordManager(&config, &core, &managerHost, managerFolder));
        manager->Init(false);
        frame.manager = manager.get();
    }
    for (size_t i = 0; i < layouts.size(); ++i)
        if (CameraRecord* c = config.FindCameraByKey(layouts[i]))
            config.AssignLayoutSlot((int)i, c->MAC);
    g_start = SysGetTickMs();
    if (!core.Create())
        return 3;
    core.StopIPCamSearch();  // searches only when told

    std::atomic<uint32_t>* alarms = g_dispatch.alarms;
    uint64_t lastReconnect = 0, lastMotion = SysGetTickMs(), lastRecordTick = 0;
    bool first = true;
    while (SysGetTickMs() - g_start < (uint64_t)(seconds * 1000)) {
        uint64_t now = SysGetTickMs();
        double t = (now - g_start) / 1000.0;
        for (Timed& x : timed) {
            if (x.done || t < x.at)
                continue;
            x.done = true;
            CameraRecord* cam = config.FindCameraByKey(x.key);
            if (x.what == "--move-at" && cam) {
                cam->IP = x.arg;
                Emit("move", x.key, ", \"ip\": " + Quote(x.arg));
                int r = core.ConnectCamera(x.key, cam->IP.c_str(), (uint16_t)cam->Port, cam->ID, cam->PWD,
                                           (uint16_t)cam->HTTPPort);
                Emit("connect", x.key, ", \"answer\": " + std::to_string(r));
            } else if (x.what == "--stop-at") {
                for (Wanted& w : wanted)
                    if (w.key == x.key)
                        w.stopped = true;
                frame.RecordEnd(x.key, 0);
            } else if (x.what == "--close-at") {
                Emit("close", x.key, ", \"answer\": " + std::to_string(core.CloseCamera(x.key, 0)));
            } else if (x.what == "--show-at") {
                Emit("show", x.key, ", \"answer\": " + std::to_string(core.SetVideoShown(x.key, true)));
            } else if (x.what == "--report-at") {
                for (int k = 0; k < 16; ++k) {
                    if (!config.FindCameraByKey(k))
                        continue;
                    Emit("report", k,
                         ", \"pictures\": " + std::to_string(g_pictures[k].load()) + ", \"frames\": " +
                             std::to_string(
                                 alarms[core.FindSlot(k) ? (int)(core.FindSlot(k) - &core.Slot(0)) : 0].load()));
                }
            } else if (x.what == "--search-at") {
                Emit("search_start", -1, ", \"answer\": " + std::to_string(core.StartIPCamSearch()));
            }
        }
        if (first || now - lastReconnect >= reconnectMs) {
            first = false;
            lastReconnect = now;
            core.Watchdog();
            for (int i = 0; i < config.GetCameraCount(); ++i) {
                CameraRecord* cam = config.GetCameraAt(i);
                if (!cam || cam->Connected || cam->StatusText == "Authentication failed" ||
                    cam->StatusText == "Another user login" || core.IsOpen(cam->Key))
                    continue;
                int r = core.ConnectCamera(cam->Key, cam->IP.c_str(), (uint16_t)cam->Port, cam->ID, cam->PWD,
                                           (uint16_t)cam->HTTPPort);
                Emit("connect", cam->Key, ", \"answer\": " + std::to_string(r));
            }
        }
        if (now - lastRecordTick >= 250) {
            // The recording decision of the main frame's timer 2.
            lastRecordTick = now;
            for (Wanted& w : wanted) {
                CameraRecord* cam = config.FindCameraByKey(w.key);
                if (!cam)
                    continue;
                uint8_t want = w.stopped ? 0 : (w.type == 2 && !(cam->Flags & kCameraFlagMotion)) ? 0 : w.type;
                int action = core.GetRecordAction(w.key, want);
                if (w.pre)
                    core.SetPreRecordTime(w.key, w.pre);  // as the schedule tick does, every tick
                if (action == 1 && manager) {
                    Emit("record_start", w.key, ", \"answer\": " + std::to_string(manager->RecordStart(w.key, want)));
                } else if (action == 1) {
                    char name[32];
                    snprintf(name, sizeof name, "%05d.mp4", w.files++);
                    int r = core.StartRecording(w.key, w.folder + name, want, 200000000u, 1800);
                    Emit("record_start", w.key, ", \"answer\": " + std::to_string(r));
                } else if (action == 2 && w.type != 2) {
                    frame.RecordEnd(w.key, 0);
                }
            }
        }
        if (now - lastMotion >= 1500) {
            lastMotion = now;
            core.OnMotionTick();
        }
#ifdef LUMIVEX_WIN32
        if (useWindow) {
            WindowPumpFor(50);
            continue;
        }
#endif
        queue.PumpFor(50);
    }
    g_dispatch.PrintCosts();
    uint64_t t0 = SysGetTickMs();
    core.Destroy();
    Emit("destroyed", -1, ", \"ms\": " + std::to_string((unsigned long long)(SysGetTickMs() - t0)));
    return 0;
}
