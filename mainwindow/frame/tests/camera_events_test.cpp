// The camera events of the live stream window over the real configuration
// store: connect results and losses in every mode, the stream's serial
// number against the configured MAC, closes with removal, camera search
// answers, and cameras dropped onto panes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "frame_fakes.h"

namespace {

// The index fills the last two hex digits, so Mac(10) is 00AABBCCDD0A. The letters are upper case,
// which lets tests pass the same MAC in lower case to check that case is ignored.
std::string Mac(int i)
{
    char b[16];
    std::snprintf(b, sizeof b, "00AABBCCDD%02X", i);
    return b;
}

// Panes a presenter thread holds for a number of tries.
class BusyPanes : public PaneLockSet {
public:
    // The number of tries still to fail: with 3, three calls of TryLock fail and the fourth
    // succeeds. After that the counter is negative and the lock keeps succeeding until a test sets
    // it again.
    int busyTries = 0;
    bool TryLock(int) override { return busyTries-- <= 0; }
    void Unlock(int) override {}
};

// A FrameCore wired to fakes that write their calls as text lines into one shared log, over a real
// ViewerConfig. The member order matters: the log comes first because the fakes take its address,
// and the core comes last, so it is built after what it points to and destroyed before it.
struct Frame {
    CallLog log;
    FakeHost host{&log};
    FakeLive live{&log};
    FakeDisplay display{&log};
    FakeRecordings recordings{&log, &live};
    FakePlayback playback{&log};
    FakePanels panels{&log};
    ViewerConfig config;
    BusyPanes panes;
    FrameCore core{&config, {&host, &live, &display, &recordings, &playback}};

    explicit Frame(int cameras = 0)
    {
        config.SetProfileFile(nullptr);
        config.SetPaneLocks(&panes);
        // The host is built before the core, so the link back to the core can only be set here.
        host.core = &core;
        playback.Init();
        core.SetCameraPanel(&panels);
        core.SetCameraWaiter(&panels);
        // Camera i gets key i, which the tests rely on when they write keys as plain numbers.
        // Camera 1, for example, has key 1, a MAC ending in 01 and the address 127.0.0.3.
        for (int i = 0; i < cameras; ++i) {
            CameraRecord c;
            c.MAC = Mac(i);
            c.IP = "127.0.0." + std::to_string(2 + i);
            c.Name = "Cam " + std::to_string(i);
            EXPECT_EQ(i, config.AddConnectedCamera(c));
        }
    }
    // Dereferences the lookup unchecked, so the key must belong to a configured camera. Tests of
    // removed or unknown keys call FindCameraByKey themselves.
    CameraRecord& Cam(int key) { return *config.FindCameraByKey(key); }
    // Describes a stream whose serial number equals the configured MAC, so that the identity check
    // passes unless a test overwrites it. An unknown key gets an empty serial instead of a null
    // dereference. The name Gate differs from the configured "Cam 0", which makes the renaming
    // visible.
    LiveSlotView Slot(int key, const std::string& status = "Success")
    {
        LiveSlotView s;
        s.key = key;
        s.statusText = status;
        s.serial = key >= 0 && config.FindCameraByKey(key) ? Cam(key).MAC : "";
        s.name = "Gate";
        s.firmware = "2.0";
        s.authType = 0;
        return s;
    }
};

TEST(ConnectResults, MarkTheCameraInEveryMode)
{
    for (int mode : {SetupMode, LiveMode, PlaybackMode}) {
        Frame f(1);
        f.config.LogItems = 0x02;
        f.config.AssignLayoutSlot(3, Mac(0));
        ASSERT_TRUE(f.core.SetMode(mode));
        // Changing the mode logs calls of its own; clearing them here leaves the counts below to
        // the connect event alone.
        f.log.Clear();
        f.core.OnCameraConnected(f.Slot(0), 0);
        EXPECT_EQ(1, f.Cam(0).Connected) << mode;
        EXPECT_EQ("Success", f.Cam(0).StatusText);
        EXPECT_EQ("ansi:Gate", f.Cam(0).Name) << "the name goes through the camera-text conversion";
        EXPECT_EQ("2.0", f.Cam(0).Firmware);
        EXPECT_EQ(0, f.Cam(0).UserLevel);
        EXPECT_EQ(1, f.log.Count("log 4 0 0")) << "Camera On once";
        EXPECT_EQ(1, f.log.Count("item 0"));
        EXPECT_EQ(mode == LiveMode ? 1 : 0, f.log.Count("invalidate 3")) << "the pane only in live mode";

        // A loss afterwards, in the same mode.
        f.core.OnCameraException(f.Slot(0, "Connection close"), 12);
        EXPECT_EQ(0, f.Cam(0).Connected) << mode;
        EXPECT_EQ("Connection close", f.Cam(0).StatusText);
    }
}

// The status text is what holds back the retry, so the test checks both that the text is stored
// and that no connect follows once time passes.
TEST(ConnectResults, AFailureIsKeptSoAWrongPasswordIsNotRetried)
{
    Frame f(1);
    f.core.StartUp(32);
    f.host.Advance(11000);
    ASSERT_TRUE(f.core.SetMode(PlaybackMode));
    f.config.AlarmType = 0x02;
    f.config.AlarmInterval = 10;
    f.config.AlarmDuration = 5;
    f.core.OnCameraConnected(f.Slot(0, "Authentication failed"), 10);
    EXPECT_EQ("Authentication failed", f.Cam(0).StatusText);
    // Interval 10 plus duration 5 gives 15.
    EXPECT_EQ(15, f.config.AlarmCountdown) << "the camera-off alarm";
    // 3 is a value no fresh start of the countdown would give, so a restart to 15 would show.
    f.config.AlarmCountdown = 3;
    f.core.OnCameraConnected(f.Slot(0, "connect timeout"), 4);
    EXPECT_EQ(3, f.config.AlarmCountdown) << "a running countdown is not prolonged";
    // The time-out before this replaced the status text; the refusal has to be the last result
    // again before the clock moves on.
    f.core.OnCameraConnected(f.Slot(0, "Authentication failed"), 10);
    f.log.Clear();
    f.host.Advance(20000);
    EXPECT_EQ(0, f.log.CountPrefix("connect 0")) << "no retry of a wrong password";
}

// Each row is one pairing of configured MAC and reported serial. Only a valid serial that differs
// from a configured MAC, ignoring case, refuses the connection; an empty or malformed one proves
// nothing and is let through. A camera without a MAC adopts a valid serial.
TEST(ConnectResults, TheStreamsSerialNumberNeverRenamesAConfiguredCamera)
{
    struct Case {
        const char* configured;
        const char* serial;
        bool connected;
        const char* macAfter;
    } cases[] = {
        {"00AABBCCDD00", "00aabbccdd00", true, "00AABBCCDD00"},
        {"00AABBCCDD00", "0011223344FF", false, "00AABBCCDD00"},  // another camera at the address
        {"00AABBCCDD00", "", true, "00AABBCCDD00"},
        {"00AABBCCDD00", "..\\..\\x", true, "00AABBCCDD00"},  // not a MAC: the engine's refusal
        {"", "0011223344FF", true, "0011223344FF"},           // added by its address: takes it
        {"", "", true, ""},
    };
    for (const Case& c : cases) {
        Frame f;
        CameraRecord r;
        r.MAC = c.configured;
        r.IP = "127.0.0.9";
        ASSERT_EQ(0, f.config.AddConnectedCamera(r));
        // Layout slots name cameras by MAC and an empty text means a free slot, so the rows
        // without a MAC have nothing to place.
        if (*c.configured)
            f.config.AssignLayoutSlot(2, c.configured);
        LiveSlotView s = f.Slot(0);
        s.serial = c.serial;
        f.core.OnCameraConnected(s, 0);
        EXPECT_EQ(c.connected ? 1 : 0, f.Cam(0).Connected) << c.configured << " / " << c.serial;
        EXPECT_EQ(c.macAfter, f.Cam(0).MAC) << c.serial;
        if (!c.connected) {
            EXPECT_EQ(1, f.log.Count("close 0 0")) << "the other camera's stream is closed";
            EXPECT_EQ("Open failed", f.Cam(0).StatusText);
            EXPECT_EQ(c.configured, f.config.GetLayoutSlot(2)) << "the layout stays with the configured MAC";
            EXPECT_EQ(0, f.log.Count("camera connected 0"));
        }
    }
}

// PendingCameraKey selects the one camera whose result is passed on: with 1 set, the connect of
// camera 0 goes unreported.
TEST(ConnectResults, TheWaitingDialogHearsOfItsCamera)
{
    Frame f(2);
    f.config.PendingCameraKey = 1;
    f.core.OnCameraConnected(f.Slot(0), 0);
    f.core.OnCameraConnected(f.Slot(1), 0);
    EXPECT_EQ(0, f.log.Count("camera connected 0"));
    EXPECT_EQ(1, f.log.Count("camera connected 1"));
    f.core.OnCameraConnected(f.Slot(5), 0);  // no such camera
    EXPECT_EQ(0, f.log.CountPrefix("item 5"));
}

// Since 0 is a valid key, a caller has to compare with -1 and not test for zero. The status text
// of a camera in use by another user blocks the open before the live window is asked.
TEST(ConnectCamera, AnswersTheKeyOrMinusOneWhenNothingWasOpened)
{
    Frame f(2);
    EXPECT_EQ(0, f.core.ConnectCamera(Mac(0))) << "key 0 is a key";
    EXPECT_EQ(1, f.core.ConnectCamera("00aabbccdd01"));
    EXPECT_EQ(-1, f.core.ConnectCamera(Mac(9)));
    EXPECT_EQ(-1, f.core.ConnectCamera(""));
    f.Cam(1).StatusText = "Another user login";
    EXPECT_EQ(-1, f.core.ConnectCamera(Mac(1)));
    // Comparing the whole log proves that the three refused calls opened nothing.
    EXPECT_EQ((std::vector<std::string>{"connect 0 127.0.0.2", "connect 1 127.0.0.3"}), f.log.lines);
}

TEST(Recording, StartResultsReachTheManagerAndFinishedFilesTheIndex)
{
    Frame f(1);
    LiveSlotView s = f.Slot(0);
    s.recordType = RecordMotion;
    f.core.OnCameraRecordStarted(s, 6);
    EXPECT_EQ(1, f.log.Count("start result 0 6")) << "a failed start releases the record lock";
    EXPECT_EQ(1, f.log.Count("icon 0 2"));
    s.recordPath = "C:\\__ZRVREC__\\00AABBCCDD00\\20240102\\00000.mp4";
    s.recordStartTime = 1000;
    // The path and the start time come from the slot, the end time from the argument; together
    // they make the 1000 and 1060 in the logged line.
    f.core.OnCameraRecordStopped(s, 1060);
    EXPECT_EQ(1, f.log.Count("file done 0 C:\\__ZRVREC__\\00AABBCCDD00\\20240102\\00000.mp4 1000 1060 2"));
    EXPECT_EQ(1, f.log.Count("icon 0 0"));
}

TEST(ConnectionLost, LogsOnceClosesWithTheSlotsReasonAndArmsTheAlarm)
{
    Frame f(1);
    f.config.LogItems = 0x02;
    f.config.AlarmType = 0x02;
    f.config.AlarmInterval = 4;
    f.Cam(0).Connected = 1;
    f.Cam(0).StatusText = "Success";
    // Gives the camera a live slot, so there is a stream to close; without one the close would
    // take the immediate path tested further down.
    f.live.slotState[0] = kSlotIdle;
    LiveSlotView s = f.Slot(0, "Timeout error");
    s.closeReason = 0;
    f.core.OnCameraException(s, 13);
    EXPECT_EQ(1, f.log.Count("log 5 0 13"));
    EXPECT_EQ(1, f.log.Count("close 0 0")) << "reason + 1, then the live window's reason";
    EXPECT_EQ(0, f.Cam(0).Connected);
    EXPECT_EQ(4, f.config.AlarmCountdown);
    f.log.Clear();
    // The camera is now unconnected and its text is already "Timeout error", so this event brings
    // no change: no second log entry, close or alarm.
    f.core.OnCameraException(s, 13);
    EXPECT_TRUE(f.log.lines.empty()) << "a repeat with the same text changes nothing";
    // A camera that was not connected only has its item refreshed.
    f.core.OnCameraException(f.Slot(0, "Unknown error"), 0);
    EXPECT_EQ((std::vector<std::string>{"item 0"}), f.log.lines);
}

// Both reasons take the camera out of the configuration and free its layout slot. Reason 8 puts it
// back on the discovered list, while 7 drops it and removes its tree item. With busy at 3 the
// first three lock tries fail, and the slot must still end up empty.
TEST(CloseCamera, WithoutALiveSlotRemovalHappensAtOnceEvenPastABusyPane)
{
    for (int reason : {7, 8}) {
        for (int busy : {0, 3}) {
            Frame f(2);
            f.config.AssignLayoutSlot(3, Mac(1));
            f.panes.busyTries = busy;
            EXPECT_TRUE(f.core.CloseCamera(Mac(1), reason));
            EXPECT_EQ("", f.config.GetLayoutSlot(3)) << reason << " busy " << busy;
            EXPECT_EQ(nullptr, f.config.FindCameraByKey(1));
            EXPECT_EQ(reason == 8 ? 1 : 0, f.config.GetDiscoveredCount()) << reason;
            EXPECT_EQ(reason == 7 ? 1 : 0, f.log.Count("remove item 1"));
            EXPECT_EQ(0, f.log.Count("clear 3")) << "no pane is cleared for a removed camera";
        }
    }
    Frame f(1);
    EXPECT_FALSE(f.core.CloseCamera(Mac(7), 7));
}

// A recording has to finish before its stream may close, so the call succeeds while the camera is
// still configured. Reason 7 reaches the record end as 6, and only the pane is cleared at once.
TEST(CloseCamera, ARecordingCameraClosesThroughItsRecordEnd)
{
    Frame f(1);
    f.live.recording.insert(0);
    f.live.slotState[0] = kSlotIdle;
    f.config.AssignLayoutSlot(0, Mac(0));
    EXPECT_TRUE(f.core.CloseCamera(Mac(0), 7));
    EXPECT_EQ(1, f.log.Count("record end 0 6"));
    EXPECT_EQ(0, f.log.CountPrefix("close 0")) << "the acknowledgement closes it";
    EXPECT_NE(nullptr, f.config.FindCameraByKey(0));
    EXPECT_EQ(1, f.log.Count("clear 0"));
}

IPCamSearchResult Answer(const char* ip, const char* mac, const char* name)
{
    IPCamSearchResult r;
    // Fields not filled below stay zero. No port is set here, so the 50001 and 80 expected of a
    // listed camera do not come from the answer.
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.ip, ip);
    std::strcpy(r.cameraId, mac);
    std::strcpy(r.name, name);
    std::strcpy(r.model, "ZV-IPCAM");
    return r;
}

TEST(CameraSearch, AnswersReplaceTheAvailableListAndNeverMoveAConfiguredCamera)
{
    Frame f(1);
    // An older entry that the new answers must push out: the list goes from 1 to 2, not to 3.
    f.config.OnCameraDiscovered([] {
        DiscoveredCamera d;
        std::strcpy(d.MAC, "0011223344A0");
        std::strcpy(d.IP, "127.0.0.50");
        return d;
    }());
    f.core.OnIPCamSearchResult(nullptr, 0);
    EXPECT_EQ(1, f.config.GetDiscoveredCount()) << "count 0 changes nothing";
    EXPECT_TRUE(f.log.lines.empty());

    // The third answer carries the MAC of configured camera 0 at a new address. It is left off the
    // available list, which is why three answers give two entries.
    IPCamSearchResult list[] = {Answer("127.0.0.20", "0011223344B1", "One"),
                                Answer("127.0.0.21", "0011223344b2", "Two"),
                                Answer("127.0.0.99", Mac(0).c_str(), "Moved")};
    f.core.OnIPCamSearchResult(list, 3);
    ASSERT_EQ(2, f.config.GetDiscoveredCount());
    EXPECT_STREQ("127.0.0.20", f.config.GetDiscoveredCamera(0)->IP);
    EXPECT_STREQ("ansi:One", f.config.GetDiscoveredCamera(0)->Name);
    EXPECT_EQ(50001, f.config.GetDiscoveredCamera(1)->Port);
    EXPECT_EQ(80, f.config.GetDiscoveredCamera(1)->HTTPPort);
    EXPECT_EQ("127.0.0.2", f.Cam(0).IP) << "an answer alone never moves a configured camera";
    EXPECT_EQ(1, f.log.Count("tree rebuilt"));
    EXPECT_EQ(1, f.log.Count("titles"));
    // Runs the timers for a long stretch, so that a later reconnect to the new address would show
    // up in the log as well.
    f.core.StartUp(32);
    f.host.Advance(40000);
    for (const auto& l : f.log.lines)
        EXPECT_EQ(std::string::npos, l.find("127.0.0.99")) << "the new address is never asked for a key: " << l;
}

// The setup panel must be set before the mode changes. While setup is open its working copy gets
// the answers and the running configuration keeps its count of 0.
TEST(CameraSearch, InSetupModeTheWorkingCopyTakesTheAnswers)
{
    Frame f(1);
    ConfigWorkingCopy copy;
    copy.SetProfileFile(nullptr);
    f.panels.copy = &copy;
    f.core.SetSetupPanel(&f.panels);
    ASSERT_TRUE(f.core.SetMode(SetupMode));
    IPCamSearchResult list[] = {Answer("127.0.0.20", "0011223344B1", "One")};
    f.core.OnIPCamSearchResult(list, 1);
    EXPECT_EQ(1, copy.GetDiscoveredCount());
    EXPECT_EQ(0, f.config.GetDiscoveredCount());
}

TEST(DropCamera, OntoAPaneSwapsTheLayoutAndOutsideChangesNothing)
{
    Frame f(3);
    f.Cam(0).Connected = 1;
    f.Cam(1).Connected = 1;
    f.config.AssignLayoutSlot(0, Mac(0));
    f.config.AssignLayoutSlot(3, Mac(1));
    f.display.paneAtPoint = 3;
    EXPECT_EQ(1, f.core.DropCameraAt(500, 300, 0));
    // The video rectangle starts at 188,57, so the screen point 500,300 becomes 312,243.
    EXPECT_EQ(1, f.log.Count("pane at 312,243")) << "window-relative point";
    EXPECT_EQ(Mac(0), f.config.GetLayoutSlot(3));
    EXPECT_EQ(Mac(1), f.config.GetLayoutSlot(0)) << "the former camera takes the other slot";
    EXPECT_EQ(1, f.log.Count("invalidate 3"));
    EXPECT_EQ(1, f.log.Count("invalidate 0")) << "the swapped camera is connected";

    // Outside the video window and the panel, on their edges, between panes.
    f.log.Clear();
    // The fake still answers pane 3 for these points, so a missing bounds check would show as a
    // changed layout. 188 is the left edge of the video rectangle and 597 its bottom edge; both
    // count as outside.
    for (auto p : {std::pair<int, int>{1000, 700}, {188, 300}, {500, 597}, {184, 200}}) {
        EXPECT_EQ(0, f.core.DropCameraAt(p.first, p.second, 1)) << p.first << "," << p.second;
    }
    // Here the point lies inside the video rectangle, but no pane is under it.
    f.display.paneAtPoint = -1;
    EXPECT_EQ(0, f.core.DropCameraAt(500, 300, 1));
    EXPECT_EQ(Mac(0), f.config.GetLayoutSlot(3));
    EXPECT_EQ(Mac(1), f.config.GetLayoutSlot(0));
    EXPECT_EQ(0, f.log.CountPrefix("video"));
    EXPECT_EQ(0, f.core.DropCameraAt(500, 300, -1));
    EXPECT_EQ(0, f.core.DropCameraAt(500, 300, 9)) << "no such camera";
}

TEST(DropCamera, OntoThePanelTakesTheCameraOutOfItsSlot)
{
    Frame f(2);
    f.Cam(0).Connected = 1;
    f.config.AssignLayoutSlot(5, Mac(0));
    EXPECT_EQ(1, f.core.DropCameraAt(100, 200, 0));
    EXPECT_EQ("", f.config.GetLayoutSlot(5));
    EXPECT_EQ(1, f.log.Count("video 0 hidden"));
    EXPECT_EQ(1, f.log.Count("clear 5"));
    // A camera in no slot: nothing is cleared, no pane -1.
    f.log.Clear();
    // Position -1 means taking the camera out of its slot. Camera 1 has none, so the -1 must not
    // be passed on as a pane number.
    EXPECT_EQ(-1, f.core.AssignLiveSlot(-1, Mac(1)));
    EXPECT_EQ(0, f.log.CountPrefix("clear"));
}

// Placing a camera that is not connected also opens it, and the answer is then its key, here 0. It
// is -1 when nothing was opened.
TEST(DropCamera, AnUnconnectedCameraIsPlacedAndOpened)
{
    Frame f(2);
    f.config.AssignLayoutSlot(2, Mac(1));
    EXPECT_EQ(0, f.core.AssignLiveSlot(2, Mac(0)));
    EXPECT_EQ(Mac(0), f.config.GetLayoutSlot(2));
    EXPECT_EQ(1, f.log.Count("connect 0 127.0.0.2"));
    EXPECT_EQ(1, f.log.Count("clear 2"));
    // Another user has it: nothing is opened, the pane is repainted.
    f.log.Clear();
    f.Cam(1).StatusText = "Another user login";
    EXPECT_EQ(-1, f.core.AssignLiveSlot(4, Mac(1)));
    EXPECT_EQ(0, f.log.CountPrefix("connect"));
    EXPECT_EQ(1, f.log.Count("invalidate 4"));
    // A pane a presenter thread keeps busy: nothing changes.
    f.log.Clear();
    // 1000 failing tries outlast the core's attempts to lock the pane. The move must then be
    // dropped as a whole: slot 2 keeps its camera and slot 7 stays empty.
    f.panes.busyTries = 1000;
    EXPECT_EQ(-1, f.core.AssignLiveSlot(7, Mac(0)));
    EXPECT_EQ(Mac(0), f.config.GetLayoutSlot(2));
    EXPECT_EQ("", f.config.GetLayoutSlot(7));
    EXPECT_EQ(0, f.log.CountPrefix("connect"));
    // Not in live mode.
    f.panes.busyTries = 0;
    ASSERT_TRUE(f.core.SetMode(SetupMode));
    EXPECT_EQ(-1, f.core.AssignLiveSlot(7, Mac(0)));
}

TEST(DropCamera, RecordedCamerasMoveBetweenCells)
{
    Frame f;
    ASSERT_TRUE(f.core.SetMode(PlaybackMode));
    f.log.Clear();
    f.playback.cells[1] = 4;
    EXPECT_EQ(0, f.core.AssignPlaybackSlot(1, 4));
    EXPECT_TRUE(f.log.lines.empty()) << "the cell that already shows it";

    f.playback.cells[2] = 6;
    // Makes GoToImage fail, which sends the core to the first image of the store instead.
    f.playback.imageAtPosition = false;
    f.core.AssignPlaybackSlot(2, 5);
    EXPECT_EQ(1, f.log.Count("close store 6")) << "the store the cell held";
    EXPECT_EQ(1, f.log.Count("cell 2 store 5"));
    EXPECT_EQ(1, f.log.Count("first image 2")) << "nothing at the play position";

    f.log.Clear();
    // Cell -1 takes the store out of the cell that holds it: store 5 sits in cell 2 from the step
    // before, so it is closed and that cell is set to -1.
    f.core.AssignPlaybackSlot(-1, 5);
    EXPECT_EQ(1, f.log.Count("close store 5"));
    EXPECT_EQ(1, f.log.Count("cell 2 store -1"));
    f.log.Clear();
    f.core.AssignPlaybackSlot(-1, 9);
    EXPECT_TRUE(f.log.lines.empty()) << "a store in no cell";
    // No camera is configured in this frame, so in live mode key 4 would be refused with 0.
    EXPECT_EQ(1, f.core.DropCameraAt(500, 300, 4)) << "the key is a store index in playback";
}

// The motion flag alone is not enough. A new core already starts in live mode, so the second check
// needs no SetMode, and leaving that mode turns the answer off although flag and connection are
// unchanged.
TEST(MotionColour, OnlyConnectedCamerasInLiveMode)
{
    Frame f(1);
    f.Cam(0).Flags = kCameraFlagMotion;
    EXPECT_FALSE(f.core.ShowsMotionAlarm(0));
    f.Cam(0).Connected = 1;
    EXPECT_TRUE(f.core.ShowsMotionAlarm(0));
    ASSERT_TRUE(f.core.SetMode(PlaybackMode));
    EXPECT_FALSE(f.core.ShowsMotionAlarm(0));
}

}  // namespace
