// Stand-ins for the seams of the main frame's core: a host with a fake
// clock that fires the window timers in time order, a live window whose
// slots a test sets, a display, a recording manager and a playback side
// that log what they are asked. Each logs one line per call into a shared
// list, so a test can check what happened and in which order.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mainwindow/frame/frame_core.h"

// Lines are kept in call order, so comparing the indexes of two lines tells which call came first.
// A search that finds nothing gives -1, which is less than any real index, so whether a line is
// there at all is a matter for Count.
struct CallLog {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    int Count(const std::string& s) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l == s;
        return n;
    }
    // Matches on the start of a line when the rest varies: "box" counts both "box 0 ..." and "box
    // 1 ...". compare clips to the length of the line, so a line shorter than the prefix is simply
    // unequal.
    int CountPrefix(const std::string& p) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l.compare(0, p.size(), p) == 0;
        return n;
    }
    // Index of the first line equal to s at or after `from`, -1 none.
    int Find(const std::string& s, int from = 0) const
    {
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[i] == s)
                return i;
        return -1;
    }
    int FindPrefix(const std::string& p) const
    {
        for (int i = 0; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].compare(0, p.size(), p) == 0)
                return i;
        return -1;
    }
    void Clear() { lines.clear(); }
};

class FakeHost : public FrameHost {
public:
    explicit FakeHost(CallLog* log) : log_(log) {}
    // Must be set before a timer can fire, because Advance calls OnTimer through it. It can't be a
    // constructor argument: the core is itself built with a pointer to this host.
    FrameCore* core = nullptr;

    // ---- the clock
    struct Timer {
        unsigned period;
        // A point in time on the same scale as `now`, not the time left.
        long due;
    };
    long now = 0;
    std::map<int, Timer> timers;
    bool Running(int id) const { return timers.count(id) != 0; }
    // Fires every timer that falls due within ms, in time order (a timer
    // started by a handler counts from the moment it was started).
    void Advance(long ms)
    {
        // Fixed on entry, because `now` moves forward inside the loop with each timer that fires.
        const long end = now + ms;
        for (;;) {
            int id = -1;
            // One past the end, so a timer due exactly at the end still fires: at time 0 with a
            // due time of 1000, Advance(1000) compares 1000 < 1001 and fires it once.
            long due = end + 1;
            // The whole map is searched again on each pass because a handler may start or stop
            // timers. The comparison is strict and the map is sorted by id, so of two timers due
            // together the lower id fires first.
            for (const auto& t : timers)
                if (t.second.due < due) {
                    due = t.second.due;
                    id = t.first;
                }
            if (id < 0)
                break;
            now = due;
            // The next due time is set before the handler runs. A handler can then stop its own
            // timer or start it afresh and have the last word; done afterwards, the [] would bring
            // a stopped timer back into the map.
            timers[id].due += timers[id].period;
            core->OnTimer(id);
        }
        // Time passes even if no timer was due.
        now = end;
    }
    // Ticks of one timer until `done` holds or `limit` ticks passed; the
    // number of ticks it took.
    int TicksUntil(int id, const std::function<bool()>& done, int limit)
    {
        for (int n = 1; n <= limit; ++n) {
            // Checked before each tick, so -1 means the timer stopped without `done` ever holding
            // after a tick. A timer that stops in the very tick that fulfils `done` still returns
            // its count.
            if (!Running(id))
                return -1;
            // Moves exactly to this timer's next due time. Other timers due by then fire too.
            Advance(timers[id].due - now);
            if (done())
                return n;
        }
        // One more than the limit, so giving up can't be mistaken for success on the last
        // permitted tick.
        return limit + 1;
    }

    void StartTimer(int id, unsigned periodMs) override
    {
        // Starting an id that already runs replaces its period and counts anew from now.
        timers[id] = {periodMs, now + static_cast<long>(periodMs)};
        log_->Add("start timer " + std::to_string(id));
    }
    void StopTimer(int id) override
    {
        // erase returns 0 for a timer that isn't running, so only a real stop leaves a line.
        if (timers.erase(id))
            log_->Add("stop timer " + std::to_string(id));
    }

    // ---- boxes: the answer, and what happens while the box is up
    std::vector<int> answers;            // IDOK 1 / IDCANCEL 2, in order; OK when empty
    std::function<void()> whileBoxIsUp;  // runs once inside the next box
    long boxMs = 0;                      // time the box stays up (timers tick meanwhile)
    bool boxEnded = false;
    // Plays out one box in a fixed order: the line is logged, the callback runs, the box time
    // passes, and only then is the answer chosen. Calls made by the callback or by timers can
    // therefore still end the box and decide its result.
    int ShowMessageBox(const std::string& text, int type, unsigned) override
    {
        log_->Add("box " + std::to_string(type) + " " + text);
        boxEnded = false;
        if (whileBoxIsUp) {
            // Copied and cleared before the call, so a second box opened from inside the callback
            // doesn't run it again.
            auto f = whileBoxIsUp;
            whileBoxIsUp = nullptr;
            f();
        }
        if (boxMs)
            Advance(boxMs);
        // A box ended from the program returns OK and leaves `answers` untouched: with answers =
        // {2} the queued Cancel is not used.
        if (boxEnded)
            return 1;
        int a = 1;
        if (!answers.empty()) {
            a = answers.front();
            answers.erase(answers.begin());
        }
        return a;
    }
    void EndMessageBox() override
    {
        boxEnded = true;
        log_->Add("end box");
    }
    // Cancel by default; a test sets 1 for a progress bar that ends with OK.
    int searchResult = 2;
    int ShowSearchProgress(const std::string& text) override
    {
        log_->Add("progress " + text);
        return searchResult;
    }
    std::map<std::string, std::string> texts;  // "Section/Key" -> translated text
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        auto it = texts.find(std::string(section) + "/" + key);
        // With no entry the caller's default comes back, so tests can compare with the English
        // text without filling the map.
        return it == texts.end() ? def : it->second;
    }
    // The prefix marks text that went through this conversion, so it shows up in whatever line is
    // logged later.
    std::string CameraText(const std::string& text) override { return "ansi:" + text; }
    void SplashStatus(const std::string& text) override { log_->Add("splash " + text); }
    void CloseSplash() override { log_->Add("splash closed"); }
    void ShowFrame() override { log_->Add("frame shown"); }
    void ApplyModeWindows(int mode) override { log_->Add("windows " + std::to_string(mode)); }
    void KeepAwake() override {}
    void RunScheduleTick() override { log_->Add("schedule tick"); }
    void SaveConfiguration() override { log_->Add("save"); }
    void WriteLog(int type, int key, int value) override
    {
        log_->Add("log " + std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(value));
    }
    // Same size as the recorded screen below and 32 bits deep, which the display check takes as
    // unchanged until a test sets something else.
    DisplayModeInfo display{1280, 1024, 32};
    DisplayModeInfo CurrentDisplayMode() override { return display; }
    int recordedWidth = 1280, recordedHeight = 1024;
    void GetRecordedScreenSize(int* w, int* h) override
    {
        *w = recordedWidth;
        *h = recordedHeight;
    }
    void SetRecordedScreenSize(int w, int h) override
    {
        recordedWidth = w;
        recordedHeight = h;
    }
    // Only logs. `display` keeps its value, so a test that wants the new mode to take effect has
    // to set it itself.
    void ChangeDisplayMode(int w, int h) override
    {
        log_->Add("display mode " + std::to_string(w) + "x" + std::to_string(h));
    }
    int windowCloses = 0;
    void CloseWindow() override
    {
        ++windowCloses;
        log_->Add("window closed");
    }
    int video[4] = {188, 57, 908, 597};
    int panel[4] = {4, 98, 184, 502};
    void VideoWindowRect(int r[4]) override
    {
        for (int i = 0; i < 4; ++i)
            r[i] = video[i];
    }
    void CameraPanelRect(int r[4]) override
    {
        for (int i = 0; i < 4; ++i)
            r[i] = panel[i];
    }
    // Lets a test change state at the moment the core yields; nothing happens when it is empty.
    std::function<void()> onYield;
    void LetPresentersRun() override
    {
        if (onYield)
            onYield();
    }
    void Debug(const std::string&) override {}

private:
    CallLog* log_;
};

class FakeLive : public FrameLiveWindow {
public:
    explicit FakeLive(CallLog* log) : log_(log) {}
    std::map<int, int> slotState;  // key -> LiveSlotPhase; no entry: no slot
    std::set<int> recording;
    std::map<int, int> recordAction;
    std::set<int> open;
    int closeAnswer = 0;
    int layout = 8;
    int sweep = 0;

    // Opening changes neither `open` nor any slot, so a camera stays unconnected after the call
    // and the core's later attempts can be counted.
    int ConnectCamera(int key, const std::string& ip, uint16_t port, const std::string& user,
                      const std::string& password, uint16_t web) override
    {
        log_->Add("connect " + std::to_string(key) + " " + ip);
        return 0;
    }
    // Answers 2 for a key without a slot, otherwise `closeAnswer`. The slot stays in the map: a
    // close is finished only when the test removes the entry, which is how a wait is kept going.
    int CloseCamera(int key, int reason) override
    {
        log_->Add("close " + std::to_string(key) + " " + std::to_string(reason));
        return slotState.count(key) ? closeAnswer : 2;
    }
    int IsOpen(int key) override { return open.count(key) ? 1 : 0; }
    // Looks with count first, because [] alone would insert a slot for the key asked about.
    int SlotState(int key) override { return slotState.count(key) ? slotState[key] : -1; }
    bool IsRecording(int key) override { return recording.count(key) != 0; }
    // The wanted type is ignored; the answer depends on the key alone and is 0 unless the test set
    // one.
    int GetRecordAction(int key, uint8_t wanted) override
    {
        log_->Add("action? " + std::to_string(key));
        return recordAction.count(key) ? recordAction[key] : 0;
    }
    int SetVideoShown(int key, bool shown) override
    {
        log_->Add("video " + std::to_string(key) + (shown ? " shown" : " hidden"));
        return shown ? 0 : 2;
    }
    int StartIPCamSearch() override
    {
        log_->Add("search start");
        return 1;
    }
    void StopIPCamSearch() override { log_->Add("search stop"); }
    void OnModeChanged(int mode) override { log_->Add("live mode " + std::to_string(mode)); }
    // Kept as well as logged, so CurrentLayout gives back what was set last.
    void SetLayout(int code) override
    {
        layout = code;
        log_->Add("live layout " + std::to_string(code));
    }
    int CurrentLayout() override { return layout; }
    // The position the core's start-up sweep leaves between ticks is held here, where a test can
    // read it.
    int SweepIndex() override { return sweep; }
    void SetSweepIndex(int i) override { sweep = i; }
    void Watchdog() override { log_->Add("watchdog"); }

private:
    CallLog* log_;
};

class FakeDisplay : public FrameVideoDisplay {
public:
    explicit FakeDisplay(CallLog* log) : log_(log) {}
    bool overlay = false;
    int paneAtPoint = 0;
    bool HasOverlay() override { return overlay; }
    void OnDisplayChanged(bool forced) override { log_->Add(forced ? "rebuild forced" : "rebuild"); }
    void PresentAll() override { log_->Add("present all"); }
    void InvalidatePane(int pane) override { log_->Add("invalidate " + std::to_string(pane)); }
    void ClearPane(int pane) override { log_->Add("clear " + std::to_string(pane)); }
    int PaneFromPoint(int x, int y) override
    {
        log_->Add("pane at " + std::to_string(x) + "," + std::to_string(y));
        return paneAtPoint;
    }
    void DrawCameraTitles(int) override { log_->Add("titles"); }
    void DrawCameraStateIcon(int key, int type, int) override
    {
        log_->Add("icon " + std::to_string(key) + " " + std::to_string(type));
    }

private:
    CallLog* log_;
};

// The recording manager's side as the live window answers it: a stop of a
// recording camera is started (the test ends the recording itself).
class FakeRecordings : public FrameRecordings {
public:
    // Keeps both pointers without owning them, so the log and the live window must outlive it.
    FakeRecordings(CallLog* log, FakeLive* live) : log_(log), live_(live) {}
    // Asks the live window's own set, so the two sides can't disagree about which camera records.
    bool IsRecording(int key) override { return live_->IsRecording(key); }
    int RecordStart(int key, uint8_t type) override
    {
        log_->Add("record start " + std::to_string(key) + " " + std::to_string(type));
        return 1;
    }
    // Logged even if the camera isn't recording; the result, 1 or 0, tells whether there was a
    // recording to stop.
    int RecordEnd(int key, int reason) override
    {
        log_->Add("record end " + std::to_string(key) + " " + std::to_string(reason));
        return live_->IsRecording(key) ? 1 : 0;
    }
    void OnRecordStartResult(int key, int result) override
    {
        log_->Add("start result " + std::to_string(key) + " " + std::to_string(result));
    }
    void OnRecordFileDone(int key, const std::string& path, time_t start, time_t end, uint8_t type) override
    {
        log_->Add("file done " + std::to_string(key) + " " + path + " " + std::to_string(start) + " " +
                  std::to_string(end) + " " + std::to_string(type));
    }

private:
    CallLog* log_;
    FakeLive* live_;
};

class FakePlayback : public FramePlayback {
public:
    explicit FakePlayback(CallLog* log) : log_(log) {}
    // Store shown in each cell, -1 for none. The array has no defined contents until Init has run,
    // so Init comes before any lookup.
    int cells[16];
    std::set<int> openStores;
    bool jobs = false;
    bool imageAtPosition = true;
    FakePlayback& Init()
    {
        for (int& c : cells)
            c = -1;
        return *this;
    }
    void CloseAll() override { log_->Add("playback close all"); }
    bool AnyJobUnderWay() override { return jobs; }
    // Returns the lowest cell holding the store. Asked for -1, it finds the first empty cell.
    int FindCellOfStore(int store) override
    {
        for (int c = 0; c < 16; ++c)
            if (cells[c] == store)
                return c;
        return -1;
    }
    // A cell outside 0 to 15 answers -1, the same as an empty one.
    int GetCellStoreIndex(int cell) override { return cell >= 0 && cell < 16 ? cells[cell] : -1; }
    void SetCellStore(int cell, int store) override
    {
        log_->Add("cell " + std::to_string(cell) + " store " + std::to_string(store));
        cells[cell] = store;
    }
    // Leaves `cells` and `openStores` alone, so a closed store still counts as open until the test
    // removes it.
    void CloseStore(int store) override { log_->Add("close store " + std::to_string(store)); }
    bool IsStoreOpen(int store) override { return openStores.count(store) != 0; }
    bool GoToImage(int cell) override
    {
        log_->Add("go to image " + std::to_string(cell));
        return imageAtPosition;
    }
    void GoToFirstImage(int cell) override { log_->Add("first image " + std::to_string(cell)); }

private:
    CallLog* log_;
};

// The panels, each logging what the frame tells it.
class FakePanels : public FrameSetupPanel,
                   public FrameSearchPanel,
                   public FrameLayoutMenu,
                   public FrameModeMenu,
                   public FrameCameraPanel,
                   public FrameCameraWaiter {
public:
    explicit FakePanels(CallLog* log) : log_(log) {}
    // Null until a test supplies a configuration; WorkingCopy hands out this pointer as it is.
    NVRConfigData* copy = nullptr;
    void EnterSetup() override { log_->Add("enter setup"); }
    NVRConfigData* WorkingCopy() override { return copy; }
    void EnterPlayback() override { log_->Add("enter playback"); }
    void ReleaseDeletionDay(int store) override { log_->Add("release day " + std::to_string(store)); }
    void OnRecordingsDeleted() override { log_->Add("deleted"); }
    void SelectLayout(int id, int on) override
    {
        log_->Add("layout button " + std::to_string(id) + " " + std::to_string(on));
    }
    // One object plays several panels, so the wording has to tell them apart: "layout menu mode"
    // here, "mode menu" from UpdateButtons, and "live mode" from the live window.
    void OnModeChanged(int mode) override { log_->Add("layout menu mode " + std::to_string(mode)); }
    void UpdateButtons(int mode) override { log_->Add("mode menu " + std::to_string(mode)); }
    void UpdateCameraItem(int key) override { log_->Add("item " + std::to_string(key)); }
    void RemoveCameraItem(int key) override { log_->Add("remove item " + std::to_string(key)); }
    void Rebuild() override { log_->Add("tree rebuilt"); }
    void PostCameraConnected(int key) override { log_->Add("camera connected " + std::to_string(key)); }

private:
    CallLog* log_;
};
