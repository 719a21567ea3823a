// The main frame's clock with a fake one: the start-up sweep in groups of
// four, the reconnect divider, the close wait that ends when idle or after
// ten ticks, the mode-change wait that ends within six, the refusals while
// either runs or a box is up, and the display checks.
#include <gtest/gtest.h>

#include <cstdio>

#include "frame_fakes.h"
#include "mainwindow/frame/mode_table.h"

namespace {

// A distinct address for each index, so no two test cameras share one: 10 gives "00112233440A".
// Two hex digits keep the length at twelve up to index 255.
std::string Mac(int i)
{
    char b[24];
    std::snprintf(b, sizeof b, "0011223344%02X", i);
    return b;
}

// Wires one core to a full set of fakes. The order of the members matters: the log comes first
// because each fake stores its address, and the core comes last because it takes the addresses of
// the others. Destruction runs the other way round, so the core goes before what it points to.
struct Frame {
    CallLog log;
    FakeHost host{&log};
    FakeLive live{&log};
    FakeDisplay display{&log};
    FakeRecordings recordings{&log, &live};
    FakePlayback playback{&log};
    FakePanels panels{&log};
    ViewerConfig config;
    FrameCore core{&config, {&host, &live, &display, &recordings, &playback}};

    Frame()
    {
        config.SetProfileFile(nullptr);
        // Closes the circle between host and core; without it the first timer would call through a
        // null pointer.
        host.core = &core;
        playback.Init();
        // The same object is registered for all five roles, so every panel call lands in the one
        // log.
        core.SetSetupPanel(&panels);
        core.SetSearchPanel(&panels);
        core.SetLayoutMenu(&panels);
        core.SetModeMenu(&panels);
        core.SetCameraPanel(&panels);
    }
    // Returns void because ASSERT_EQ leaves the function with a plain return.
    void AddCameras(int n)
    {
        for (int i = 0; i < n; ++i) {
            CameraRecord c;
            c.MAC = Mac(i);
            c.IP = "127.0.0." + std::to_string(2 + i);
            // The tests use the loop index as the camera's key, so the key handed out must equal
            // it.
            ASSERT_EQ(i, config.AddConnectedCamera(c));
        }
    }
    // The key must belong to a camera already added, as the lookup result is dereferenced
    // unchecked.
    CameraRecord& Cam(int key) { return *config.FindCameraByKey(key); }
    // Through the sweep to the steady state, with a clean log.
    void Running()
    {
        core.StartUp(32);
        // Eleven sweep ticks of 1000 ms: ten count up to 100 % and the eleventh starts the steady
        // timer.
        host.Advance(11000);
        ASSERT_TRUE(host.Running(kTimerSteady));
        log.Clear();
    }
    // The cameras opened in the log, in order.
    std::vector<int> Connects() const
    {
        std::vector<int> keys;
        for (const auto& l : log.lines) {
            int key = -1;
            // sscanf returns 1 only if the line begins with "connect" and a number follows, so
            // other lines that mention cameras are passed over.
            if (std::sscanf(l.c_str(), "connect %d", &key) == 1)
                keys.push_back(key);
        }
        return keys;
    }
};

TEST(StartupSweep, OpensFourCamerasATickAndShowsTheFrameOnTheEleventh)
{
    Frame f;
    f.AddCameras(10);
    // 0x10 is bit 4, the one that lets the System On entry be written.
    f.config.LogItems = 0x10;
    f.core.StartUp(32);
    EXPECT_EQ(1, f.log.Count("splash Searching Cameras...0%"));
    EXPECT_TRUE(f.host.Running(kTimerSweep));

    // Ten cameras in fours: two full groups, a rest of two, then an empty tick. The empty one
    // shows that the sweep goes on counting its ticks after the last camera.
    const std::vector<std::vector<int>> groups = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}, {}};
    for (size_t tick = 0; tick < groups.size(); ++tick) {
        f.log.Clear();
        f.host.Advance(1000);
        EXPECT_EQ(groups[tick], f.Connects()) << "tick " << tick + 1;
        // `tick` starts at 0, so the first pass expects 10 % and the fourth 40 %.
        EXPECT_EQ(1, f.log.Count("splash Searching Cameras..." + std::to_string(10 * (tick + 1)) + "%"));
    }
    f.log.Clear();
    f.host.Advance(6000);  // ticks 5 to 10: 50 % .. 100 %
    EXPECT_EQ(1, f.log.Count("splash Searching Cameras...100%"));
    EXPECT_EQ(0, f.log.Count("frame shown")) << "shown only after the 11th tick";
    f.host.Advance(1000);
    EXPECT_EQ(1, f.log.Count("frame shown"));
    EXPECT_EQ(1, f.log.Count("splash closed"));
    EXPECT_EQ(1, f.log.Count("log 0 -1 0")) << "System On with LogItems bit 4";
    EXPECT_FALSE(f.host.Running(kTimerSweep));
    EXPECT_TRUE(f.host.Running(kTimerSteady));
    // The eleventh tick ends the sweep and must not report a further step of ten.
    EXPECT_EQ(0, f.log.CountPrefix("splash Searching Cameras...110"));
}

TEST(StartupSweep, ConnectedCamerasArePassedOverWithoutCounting)
{
    Frame f;
    f.AddCameras(7);
    f.Cam(1).Connected = 1;
    f.Cam(2).Connected = 1;
    f.core.StartUp(32);
    f.host.Advance(1000);
    // Cameras 1 and 2 take no place in the group of four, so the first tick reaches as far as
    // camera 5.
    EXPECT_EQ((std::vector<int>{0, 3, 4, 5}), f.Connects());
    // The index of the next camera to look at, not the number opened: four were opened, but the
    // sweep stands at 6.
    EXPECT_EQ(6, f.live.sweep);
    f.log.Clear();
    f.host.Advance(1000);
    EXPECT_EQ((std::vector<int>{6}), f.Connects());
}

TEST(StartupSweep, NoSystemOnWithoutItsLogItem)
{
    Frame f;
    // The four lower bits are set and bit 4 is not, so it is bit 4 alone that decides.
    f.config.LogItems = 0x0F;
    f.core.StartUp(32);
    f.host.Advance(11000);
    EXPECT_EQ(0, f.log.CountPrefix("log 0"));
    EXPECT_EQ(1, f.log.Count("frame shown"));
}

// Twelve ticks with one attempt in four give three connects, or none where the status, the mode, a
// pending dialog or an open slot holds the camera back.
TEST(SteadyTick, ReconnectsOnEveryFourthTickUnlessTheStatusForbids)
{
    struct Case {
        const char* status;
        int mode;
        bool pending;
        bool open;
        int expectedConnects;  // over 12 ticks
    } cases[] = {
        {"", LiveMode, false, false, 3},
        {"Connection close", PlaybackMode, false, false, 3},
        {"Authentication failed", LiveMode, false, false, 0},
        {"Another user login", LiveMode, false, false, 0},
        {"", SetupMode, false, false, 0},
        {"", LiveMode, true, false, 0},  // the add-camera dialog connects it
        {"", LiveMode, false, true, 0},  // the live window is opening it
    };
    for (const Case& c : cases) {
        Frame f;
        f.AddCameras(1);
        // The sweep itself opens the camera, so the case's conditions are set only after it has
        // ended and the log was cleared.
        f.Running();
        f.Cam(0).StatusText = c.status;
        if (c.pending)
            f.config.PendingCameraKey = 0;
        if (c.open)
            f.live.open.insert(0);
        if (c.mode != LiveMode) {
            ASSERT_TRUE(f.core.SetMode(c.mode));
        }
        f.log.Clear();
        std::vector<int> reconnectTicks;
        for (int tick = 1; tick <= 12; ++tick) {
            // Cleared before each tick, so Connects reports this tick alone.
            f.log.Clear();
            f.host.Advance(1000);
            if (!f.Connects().empty())
                reconnectTicks.push_back(tick);
        }
        EXPECT_EQ(c.expectedConnects, static_cast<int>(reconnectTicks.size())) << c.status << " mode " << c.mode;
        // Checks the distance between attempts, not which tick comes first. With no attempts the
        // loop doesn't run.
        for (size_t i = 1; i < reconnectTicks.size(); ++i)
            EXPECT_EQ(4, reconnectTicks[i] - reconnectTicks[i - 1]) << c.status;
    }
}

TEST(SteadyTick, ATickThatReconnectsACameraMakesNoRecordingDecisionForIt)
{
    Frame f;
    f.AddCameras(2);
    // Camera 1 is connected and camera 0 is not, so a single tick shows both paths: a reconnect
    // for one, a recording decision for the other.
    f.Cam(1).Connected = 1;
    f.live.recordAction[0] = 1;
    f.live.recordAction[1] = 1;
    f.Cam(0).CurRecordType = RecordContinuous;
    f.Cam(1).CurRecordType = RecordMotion;
    f.core.StartUp(32);
    // Stops one tick short of the sweep's end, so the next two steps can be told apart.
    f.host.Advance(10000);
    f.log.Clear();
    f.host.Advance(1000);  // the last sweep tick starts timer 2
    f.log.Clear();
    f.host.Advance(1000);  // timer 2's first tick: a reconnect tick
    EXPECT_EQ((std::vector<int>{0}), f.Connects());
    EXPECT_EQ(0, f.log.Count("action? 0"));
    // The second number is the camera's CurRecordType: 2 for the motion type set on camera 1, and
    // 4 further down for the continuous type on camera 0.
    EXPECT_EQ(1, f.log.Count("record start 1 2"));
    EXPECT_EQ(1, f.log.Count("watchdog"));
    f.log.Clear();
    f.host.Advance(1000);  // not a reconnect tick: camera 0 gets its decision
    EXPECT_EQ(1, f.log.Count("record start 0 4"));
    // The watchdog ran on the reconnect tick and doesn't run on the one after it.
    EXPECT_EQ(0, f.log.Count("watchdog"));
    EXPECT_LT(f.log.Find("schedule tick"), f.log.Find("action? 0")) << "the schedule decides first";
}

TEST(CloseWait, EndsAtOnceWhenIdleAndAfterTenTicksWhenARecordingNeverEnds)
{
    // Both runs start the same; they differ only in whether the recording and the slots go away
    // before the first tick of the wait.
    for (bool stuck : {false, true}) {
        Frame f;
        f.AddCameras(3);
        f.Running();
        // Differs from the fake's starting value of 8, so the saved layout can only have come from
        // the live window.
        f.live.layout = 5;
        // Three kinds of camera at once: 0 has no slot, 1 is recording and 2 is idle. The close is
        // sent to 0 and 2, while 1 first gets a record end.
        f.live.recording.insert(1);
        f.live.slotState[1] = kSlotIdle;
        f.live.slotState[2] = kSlotIdle;
        ASSERT_TRUE(f.core.CloseSystem(CloseFromOutside));
        EXPECT_EQ(5, f.config.Layout) << "the layout in use is saved";
        EXPECT_LT(f.log.Find("save"), f.log.Find("record end 1 4"));
        // The 4 is the reason sent when the system closes; a mode change sends 0.
        EXPECT_EQ(1, f.log.Count("record end 1 4"));
        EXPECT_EQ(1, f.log.Count("close 0 0"));
        EXPECT_EQ(1, f.log.Count("close 2 0"));
        EXPECT_EQ(0, f.log.Count("close 1 0")) << "a recording camera closes after its file";
        EXPECT_FALSE(f.host.Running(kTimerSteady));
        EXPECT_EQ(0, f.log.CountPrefix("box")) << "no question for an outside close";
        if (!stuck) {
            f.live.recording.clear();  // the record end came
            f.live.slotState.clear();  // and the closes
        }
        // The limit of 20 lies well above the ten expected, so a wait that ran too long would show
        // its real length.
        const int ticks = f.host.TicksUntil(
            kTimerCloseWait, [&] { return f.host.windowCloses > 0; }, 20);
        EXPECT_EQ(stuck ? 10 : 1, ticks);
        EXPECT_EQ(1, f.host.windowCloses);
        EXPECT_FALSE(f.host.Running(kTimerCloseWait));
        EXPECT_EQ(FrameCore::kClosing, f.core.Phase());
    }
}

TEST(CloseWait, ASlotStillClosingOrAPlaybackJobKeepsItGoing)
{
    Frame f;
    f.Running();
    f.live.slotState[4] = kSlotClosing;
    // The close comes from playback mode here, which is why the playback side must be told to
    // close everything.
    ASSERT_TRUE(f.core.SetMode(PlaybackMode));
    f.playback.jobs = true;
    ASSERT_TRUE(f.core.CloseSystem(CloseFromOutside));
    EXPECT_EQ(1, f.log.Count("playback close all"));
    // Three ticks of 500 ms with both hindrances present. They are then removed one at a time, to
    // prove that each alone is enough to hold the window open.
    f.host.Advance(1500);
    EXPECT_EQ(0, f.host.windowCloses);
    f.live.slotState.clear();
    f.host.Advance(500);
    EXPECT_EQ(0, f.host.windowCloses) << "the playback job still runs";
    f.playback.jobs = false;
    f.host.Advance(500);
    EXPECT_EQ(1, f.host.windowCloses);
}

TEST(CloseSystem, TheUsersCloseAsksAndCancelChangesNothing)
{
    Frame f;
    f.Running();
    // 2 is Cancel. Nothing may be saved or stopped before the answer is known, so the steady timer
    // must still run.
    f.host.answers = {2};
    EXPECT_FALSE(f.core.CloseSystem(CloseByUser));
    EXPECT_EQ(1, f.log.Count("box 1 Do you want to close system?"));
    EXPECT_EQ(0, f.log.Count("save"));
    EXPECT_TRUE(f.host.Running(kTimerSteady));
    EXPECT_FALSE(f.host.Running(kTimerCloseWait));
    EXPECT_EQ(FrameCore::kRunning, f.core.Phase());
    // The same core is asked again with OK, which shows that the cancelled question left nothing
    // behind.
    f.host.answers = {1};
    EXPECT_TRUE(f.core.CloseSystem(CloseByUser));
    EXPECT_TRUE(f.host.Running(kTimerCloseWait));
}

TEST(CloseSystem, DuringTheSweepTheSweepStops)
{
    Frame f;
    f.AddCameras(8);
    f.core.StartUp(32);
    // One tick opens cameras 0 to 3, so four are still due when the close comes.
    f.host.Advance(1000);
    ASSERT_TRUE(f.core.CloseSystem(CloseFromOutside));
    EXPECT_FALSE(f.host.Running(kTimerSweep));
    f.log.Clear();
    // Longer than the whole sweep, so any leftover sweep tick would have opened the remaining
    // cameras and shown the frame.
    f.host.Advance(20000);
    EXPECT_TRUE(f.Connects().empty());
    EXPECT_EQ(0, f.log.Count("frame shown"));
    EXPECT_FALSE(f.host.Running(kTimerSteady));
}

TEST(ModeChangeWait, EndsWhenTheRecordingsStoppedOrWithinSixTicks)
{
    for (bool stuck : {false, true}) {
        Frame f;
        f.AddCameras(2);
        f.Running();
        f.live.recording.insert(0);
        // A second reason to wait besides the recording itself: camera 1's slot is still finishing
        // one.
        f.live.slotState[1] = kSlotRecordStopping;
        ASSERT_TRUE(f.core.ChangeToPlayback());
        // The mode switches at once; what waits is the entry into the playback panel.
        EXPECT_EQ(PlaybackMode, f.core.Mode());
        EXPECT_FALSE(f.host.Running(kTimerSteady));
        EXPECT_TRUE(f.host.Running(kTimerModeChange));
        f.host.Advance(500);
        EXPECT_EQ(1, f.log.Count("record end 0 0"));
        if (!stuck) {
            f.live.recording.clear();
            f.live.slotState.clear();
        }
        // The first tick was spent above, so five more make the limit of six, and one more is
        // enough once all is idle.
        const int ticks = f.host.TicksUntil(
            kTimerModeChange, [&] { return !f.host.Running(kTimerModeChange); }, 10);
        EXPECT_EQ(stuck ? 5 : 1, ticks) << "ticks after the first";
        EXPECT_TRUE(f.host.Running(kTimerSteady));
        EXPECT_EQ(1, f.log.Count("enter playback"));
        EXPECT_LT(f.log.Find("enter playback"), f.log.Find("present all"));
        // The tick count is back at zero, ready for the next change.
        EXPECT_EQ(0, f.core.ChangeModeTime());
    }
}

TEST(Refusals, NoModeChangeOrCloseWhileAWaitOrABoxRuns)
{
    // Each situation, then SetMode and the user's close.
    enum Situation { kCloseWait, kModeChange, kCloseQuestion, kDisplayMessage };
    for (Situation s : {kCloseWait, kModeChange, kCloseQuestion, kDisplayMessage}) {
        Frame f;
        f.Running();
        f.live.recording.insert(0);  // keeps either wait going
        // They start as true so that the checks below also fail if `tryBoth` never ran.
        bool setMode = true, close = true, playback = true;
        auto tryBoth = [&] {
            setMode = f.core.SetMode(SetupMode);
            close = f.core.CloseSystem(CloseByUser);
            playback = f.core.ChangeToPlayback();
        };
        switch (s) {
        case kCloseWait:
            f.core.CloseSystem(CloseFromOutside);
            tryBoth();
            break;
        case kModeChange:
            f.core.ChangeToPlayback();
            tryBoth();
            break;
        case kCloseQuestion:
            // The attempts have to be made from inside the box, because CloseSystem doesn't return
            // until it is answered.
            f.host.whileBoxIsUp = tryBoth;
            f.host.answers = {2};
            f.core.CloseSystem(CloseByUser);
            break;
        case kDisplayMessage:
            // A screen of 800x600 is too small for the frame, which brings up the display message.
            f.host.display = {800, 600, 32};
            f.host.whileBoxIsUp = tryBoth;
            f.core.OnDisplayChange();
            break;
        }
        EXPECT_FALSE(setMode) << s;
        EXPECT_FALSE(close) << s;
        EXPECT_FALSE(playback) << s;
        const bool boxed = s == kCloseQuestion || s == kDisplayMessage;
        // The two waits show no box at all; the other two show just their own, as a refused user
        // close must not ask its question.
        EXPECT_EQ(boxed ? 1 : 0, f.log.CountPrefix("box")) << "no second box, situation " << s;
        EXPECT_NE(SetupMode, f.core.Mode()) << s;
    }
}

TEST(Refusals, AnOutsideCloseDuringTheQuestionEndsItAndCloses)
{
    Frame f;
    f.Running();
    // Left unused: ending the box from the program makes it return OK, so the outer call goes on
    // to close.
    f.host.answers = {2};  // the user would have cancelled
    // The inner call returns false because it doesn't do the closing itself. It only ends the
    // question, and the outer call then carries the close out.
    f.host.whileBoxIsUp = [&] { EXPECT_FALSE(f.core.CloseSystem(CloseFromOutside)); };
    EXPECT_TRUE(f.core.CloseSystem(CloseByUser));
    EXPECT_EQ(1, f.log.Count("end box"));
    EXPECT_EQ(FrameCore::kWaiting, f.core.Phase());
    EXPECT_EQ(1, f.log.Count("save"));
}

TEST(Refusals, APanelsBoxHoldsModeAndCloseAndAnOutsideCloseRunsAfterIt)
{
    Frame f;
    f.Running();
    ASSERT_TRUE(f.core.SetMode(SetupMode));
    f.log.Clear();
    // A close wait lasts at most ten ticks of 500 ms, 5000 ms in all. Had it started under the
    // box, the window would be gone before the box returned.
    f.host.boxMs = 6000;  // longer than a whole close wait
    f.host.whileBoxIsUp = [&] {
        EXPECT_FALSE(f.core.SetMode(LiveMode));
        EXPECT_FALSE(f.core.CloseSystem(CloseByUser));
        // Refused for now but remembered: it ends the panel's box, and the close starts after
        // that.
        EXPECT_FALSE(f.core.CloseSystem(CloseFromOutside));
    };
    EXPECT_EQ(1, f.core.ShowPanelMessageBox("Do you want to save Configuration?", 1, 0)) << "ended with OK";
    EXPECT_EQ(1, f.log.Count("end box"));
    EXPECT_EQ(1, f.log.CountPrefix("box")) << "no close question";
    EXPECT_EQ(0, f.host.windowCloses) << "the window went while the panel's box was up";
    EXPECT_EQ(FrameCore::kWaiting, f.core.Phase()) << "the outside close runs once the box returned";
    EXPECT_EQ(1, f.log.Count("save"));
    // No recording, slot or playback job is left, so the first tick of the wait closes the window.
    f.host.Advance(500);
    EXPECT_EQ(1, f.host.windowCloses);

    // Without a close, the mode changes again once the box is closed.
    Frame g;
    g.Running();
    ASSERT_TRUE(g.core.SetMode(SetupMode));
    g.host.answers = {2};
    // The user's answer passes through to the panel unchanged when nothing ended the box.
    EXPECT_EQ(2, g.core.ShowPanelMessageBox("Do you want to save Configuration?", 1, 0));
    EXPECT_TRUE(g.core.SetMode(LiveMode));
    EXPECT_EQ(FrameCore::kRunning, g.core.Phase());
}

TEST(Refusals, AnOutsideCloseDuringTheModeChangeRunsWhenItEnds)
{
    Frame f;
    f.Running();
    f.live.recording.insert(0);
    ASSERT_TRUE(f.core.ChangeToPlayback());
    // The close isn't started yet, which is why nothing has been saved on the next line.
    EXPECT_FALSE(f.core.CloseSystem(CloseFromOutside));
    EXPECT_EQ(0, f.log.Count("save"));
    f.live.recording.clear();
    // One tick ends the mode change and, in the same step, starts the close that was held back.
    // The close wait then needs a tick of its own.
    f.host.Advance(500);
    EXPECT_EQ(1, f.log.Count("save"));
    EXPECT_EQ(FrameCore::kWaiting, f.core.Phase());
    EXPECT_FALSE(f.host.Running(kTimerSteady)) << "the close stopped it again";
    f.host.Advance(500);
    EXPECT_EQ(1, f.host.windowCloses);
}

// Unlike an outside close, the session end doesn't let the wait run out: its timer stops within
// the call, with the recording still going.
TEST(Refusals, TheSessionEndCutsTheModeChangeShortAndCloses)
{
    Frame f;
    f.Running();
    f.live.recording.insert(0);
    ASSERT_TRUE(f.core.ChangeToPlayback());
    f.core.OnSessionEnd();
    EXPECT_FALSE(f.host.Running(kTimerModeChange));
    EXPECT_EQ(FrameCore::kWaiting, f.core.Phase());
    EXPECT_EQ(1, f.log.Count("record end 0 4"));
    // The change was given up, so the playback panel is never entered.
    EXPECT_EQ(0, f.log.Count("enter playback"));
}

TEST(Modes, TheFrameToldTheLiveWindowAndThePanelsInOrder)
{
    Frame f;
    f.Running();
    ASSERT_TRUE(f.core.SetMode(SetupMode));
    // Into setup the display stops presenting before its window shrinks to
    // nothing (a picture presented in between lands on the frame's corner);
    // out of setup the window is in place before the display presents.
    const std::vector<std::string> order = {"live mode 0", "windows 0", "enter setup", "layout menu mode 0",
                                            "mode menu 0"};
    int at = 0;
    for (const auto& step : order) {
        // Each search begins where the last step was found, so a step logged too early is not
        // accepted.
        int i = f.log.Find(step, at);
        EXPECT_GE(i, at) << step;
        at = i;
    }
    f.log.Clear();
    ASSERT_TRUE(f.core.SetMode(LiveMode));
    // Checked on its own first, since a missing line gives -1 and would satisfy the comparison
    // that follows.
    EXPECT_GE(f.log.Find("windows 1"), 0);
    EXPECT_LT(f.log.Find("windows 1"), f.log.Find("live mode 1"));
    f.log.Clear();
    ASSERT_TRUE(f.core.SetMode(PlaybackMode));
    ASSERT_TRUE(f.core.SetMode(LiveMode));
    EXPECT_EQ(1, f.log.Count("playback close all")) << "leaving playback closes it";
    EXPECT_LT(f.log.Find("playback close all"), f.log.Find("windows 1"));
    // 7 is no mode; it is refused and the current mode stays.
    EXPECT_FALSE(f.core.SetMode(7));
    EXPECT_EQ(LiveMode, f.core.Mode());
}

TEST(Modes, SearchCamerasStopsTheSearchUnlessTheBarEndsWithOk)
{
    // 1 is OK and 2 is Cancel. One stop is logged in either case, and Cancel adds a second.
    for (int result : {1, 2}) {
        Frame f;
        f.host.searchResult = result;
        EXPECT_EQ(1, f.core.SearchCameras(true));
        EXPECT_EQ(result == 1 ? 1 : 2, f.log.Count("search stop"));
        EXPECT_EQ(1, f.log.Count("progress Searching cameras."));
    }
}

TEST(DisplayCheck, EveryChangeOfSizeOrDepthRebuilds)
{
    // Each case is held against a recorded screen of 1280x1024 at 32 bits. Size counts in both
    // directions: 1024x600 is wide enough but too low. 16 bits are too shallow only with an
    // overlay; without one they lead to a rebuild.
    struct Case {
        DisplayModeInfo now;
        bool overlay;
        DisplayCheckResult expected;
    } cases[] = {
        {{1280, 1024, 32}, false, kDisplayUnchanged}, {{800, 600, 32}, false, kDisplayTooSmall},
        {{1024, 600, 32}, true, kDisplayTooSmall},    {{1280, 1024, 16}, true, kDisplayTooShallow},
        {{1280, 1024, 16}, false, kDisplayRebuild},  // depth only: the back buffer's format changed
        {{1024, 768, 32}, false, kDisplayRebuild},    {{1024, 768, 32}, true, kDisplayRebuild},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CheckDisplayMode(c.now, 1280, 1024, 32, c.overlay))
            << c.now.width << "x" << c.now.height << "x" << c.now.bitsPerPixel << " overlay " << c.overlay;
}

TEST(DisplayCheck, TooSmallRestoresTheRecordedSizeAndTooShallowClosesWithoutAQuestion)
{
    Frame f;
    f.Running();
    // Width and height are both below the frame's 1024x768, while the depth is unchanged.
    f.host.display = {800, 600, 32};
    f.core.OnDisplayChange();
    EXPECT_EQ(1, f.log.CountPrefix("box 0 You must be running in 32 bit color mode or higher."));
    EXPECT_LT(f.log.FindPrefix("box 0"), f.log.Find("display mode 1280x1024")) << "after the OK";
    // A screen that is too small doesn't close the system; it goes on once the old size was asked
    // for.
    EXPECT_EQ(FrameCore::kRunning, f.core.Phase());

    f.log.Clear();
    // The overlay turns the same 16 bits from a rebuild into a reason to close.
    f.display.overlay = true;
    f.host.display = {1280, 1024, 16};
    f.core.OnDisplayChange();
    EXPECT_EQ(1, f.log.CountPrefix("box 0"));
    EXPECT_EQ(0, f.log.CountPrefix("box 1")) << "the display error closes without asking";
    EXPECT_EQ(FrameCore::kWaiting, f.core.Phase());

    Frame g;
    g.Running();
    // Size and depth change together without an overlay, so one rebuild covers both and the new
    // size is recorded.
    g.host.display = {1024, 768, 16};
    g.core.OnDisplayChange();
    EXPECT_EQ(1, g.log.Count("rebuild forced"));
    EXPECT_EQ(1024, g.host.recordedWidth);
    // The second call compares with the values recorded by the first and finds no difference.
    g.core.OnDisplayChange();
    EXPECT_EQ(1, g.log.Count("rebuild forced")) << "the same mode again changes nothing";
}

TEST(Geometry, TheFrameIsCentredWithDivisionsTowardZero)
{
    // The frame is 1024x768 and its offset is half the difference: (1280 - 1024) / 2 = 128, and
    // for a smaller screen (800 - 1024) / 2 = -112, with the right edge at -112 + 1024 = 912. The
    // odd sizes settle the rounding: -1 / 2 is 0 in C++, where rounding down would give -1.
    struct Case {
        int w, h;
        WindowBox r;
    } cases[] = {
        {1280, 1024, {128, 128, 1152, 896}}, {1024, 768, {0, 0, 1024, 768}}, {800, 600, {-112, -84, 912, 684}},
        {1023, 767, {0, 0, 1024, 768}},      {1025, 769, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        WindowBox r = FramePlacement(c.w, c.h);
        EXPECT_EQ(c.r.left, r.left) << c.w;
        EXPECT_EQ(c.r.top, r.top) << c.h;
        EXPECT_EQ(c.r.right, r.right) << c.w;
        EXPECT_EQ(c.r.bottom, r.bottom) << c.h;
    }
    // Dragging needs room in both directions: 1280x768 is wider than the frame but no higher, so
    // it is refused.
    EXPECT_FALSE(CaptionDragAllowed(1024, 768));
    EXPECT_FALSE(CaptionDragAllowed(1280, 768));
    EXPECT_TRUE(CaptionDragAllowed(1280, 1024));
}

}  // namespace
