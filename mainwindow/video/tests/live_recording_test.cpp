// Recording on the live slots, motion alarms and the camera search, over
// the stand-ins.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>

#include "live_stand_ins.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_fs.h"

using namespace live_test;

namespace {

// Wrapping the list in a call lets EXPECT_EQ take it, since commas in bare braces would split the
// macro's arguments. The elements are std::string, so joined texts and literals can stand side by
// side; V({}) is the empty log.
std::vector<std::string> V(std::initializer_list<std::string> l) { return std::vector<std::string>(l); }

const std::string kPath = "D:\\__ZRVREC__\\02A5C3000001\\20100101\\00000.mp4";

// A camera streaming in slot 0 with a recording of type running.
int Recording(Rig& r, uint8_t type, const std::string& path = kPath)
{
    int s = r.ConnectPlaying(0);
    EXPECT_EQ(r.core.StartRecording(0, path, type, 5000000, 1800), 1);
    // The acknowledgement only queues a message; the start is finished when Pump hands it to the
    // core. Without both steps the slot would still be starting, and a later stop would be turned
    // down as busy.
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDSTART);
    r.Pump();
    // Both logs are emptied so that a caller can compare a whole log with what its own steps
    // cause.
    r.frame.Take();
    r.engine.Take();
    return s;
}

// ---- the record action -----------------------------------------------------

struct ActionRow {
    const char* slot;   // "idle", "starting", "stopping", "opening"
    uint8_t recording;  // type of the running recording, 0 none
    uint8_t wanted;
    // 0 leaves things as they are, 1 starts, 2 stops. A change of type also gives 2: with type 4
    // running and 2 wanted the recording stops first, and once nothing runs the same question
    // gives 1.
    int action;
};

// Each row brings a fresh camera into the named state and asks once. The last three rows hold that
// a slot waiting for the engine, or not yet streaming, answers 0 even though a start or stop is
// wanted.
TEST(LiveRecordAction, Table)
{
    const ActionRow rows[] = {{"idle", 0, 0, 0},     {"idle", 0, 2, 1},     {"idle", 0, 4, 1},   {"idle", 4, 0, 2},
                              {"idle", 4, 4, 0},     {"idle", 4, 2, 2},     {"idle", 2, 4, 2},   {"idle", 2, 2, 0},
                              {"starting", 0, 4, 0}, {"stopping", 4, 0, 0}, {"opening", 0, 4, 0}};
    for (const ActionRow& row : rows) {
        Rig r;
        std::string what =
            std::string(row.slot) + " " + std::to_string(row.recording) + " " + std::to_string(row.wanted);
        if (std::string(row.slot) == "opening") {
            // No key reply is given, so the slot stays in its opening phase.
            r.Connect(0);
        } else if (row.recording) {
            Recording(r, row.recording);
        } else {
            r.ConnectPlaying(0);
        }
        if (std::string(row.slot) == "starting") {
            // With no acknowledgement after it, the start stays under way.
            ASSERT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 1);
        }
        if (std::string(row.slot) == "stopping") {
            ASSERT_EQ(r.core.StopRecording(0, 0), 1);
        }
        EXPECT_EQ(r.core.GetRecordAction(0, row.wanted), row.action) << what;
    }
}

TEST(LiveRecord, StartPostsAndTheAcknowledgementStartsTheClock)
{
    for (uint8_t type : {(uint8_t)2, (uint8_t)4}) {
        Rig r;
        int s = r.ConnectPlaying(0);
        r.engine.Take();
        r.frame.Take();
        // The value goes to the engine and is also kept for the slot, because the start time of a
        // type 2 recording is worked out from it later.
        EXPECT_EQ(r.core.SetPreRecordTime(0, 7), 1);
        EXPECT_EQ(r.engine.Take(), V({"0 SetPreRecordTime 7"}));
        int pre = 0;
        EXPECT_TRUE(r.core.GetPreRecordTime(0, &pre));
        EXPECT_EQ(pre, 7);
        ASSERT_EQ(r.core.StartRecording(0, kPath, type, 123456, 1800), 1);
        EXPECT_EQ(r.engine.Take(), V({"0 URLRecordStart " + kPath + " 123456 1800"}));
        EXPECT_TRUE(r.core.IsRecording(0)) << "a start under way counts";
        EXPECT_EQ(r.core.StartRecording(0, kPath, type, 1, 1), 0) << "busy";
        EXPECT_EQ(r.core.StopRecording(0, 0), 0) << "busy";
        // The clock moves between the request and its acknowledgement, so the expected times show
        // that the start is taken when the acknowledgement is handled. Type 4 gets 1262304100 as
        // it is, type 2 gets 1262304100 - 7 = 1262304093.
        r.platform.now = 1262304100;
        r.engine.Ack(s, ZM_CMD_ACK_URLRECORDSTART);
        r.Pump();
        EXPECT_EQ(r.frame.Take(), V({"RecordStarted 0 0 type " + std::to_string(type)}));
        // A motion recording begins with its pre-recorded seconds.
        EXPECT_EQ(r.core.Slot(s).recordStartTime, type == 2 ? 1262304093 : 1262304100);
        EXPECT_EQ(r.core.Slot(s).state, kLiveIdle);
        EXPECT_TRUE(r.core.IsRecording(0));
    }
}

// The handler clears type and path before it tells the frame, which is why the notice carries type
// 0 although type 4 was asked for. A type left behind would read as a running recording in the
// checks that follow.
TEST(LiveRecord, FailedStartLeavesNothingSayingRecording)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    r.frame.Take();
    ASSERT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 1);
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDSTART, ZM_ERR_FILE_OPEN);
    r.Pump();
    // The frame draws the icon of type 0 and releases the record lock.
    EXPECT_EQ(r.frame.Take(), V({"RecordStarted 0 1 type 0"}));
    EXPECT_EQ(r.core.Slot(s).recordType, 0);
    EXPECT_EQ(r.core.Slot(s).recordPath[0], 0);
    EXPECT_FALSE(r.core.IsRecording(0));
    EXPECT_EQ(r.core.GetRecordFileSize(0), 0u);
    EXPECT_EQ(r.core.GetRecordAction(0, 4), 1) << "the next tick tries again";
    EXPECT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 1);
}

TEST(LiveRecord, RefusedStartAndPathsTooLongToKeepWhole)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    // Here the engine itself turns the call down, so the core has to take back what it set for the
    // start: the slot is idle again, with type 0.
    r.engine.refuse = {"URLRecordStart"};
    EXPECT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 0);
    EXPECT_EQ(r.core.Slot(s).state, kLiveIdle);
    EXPECT_EQ(r.core.Slot(s).recordType, 0);
    r.engine.refuse.clear();
    r.engine.Take();
    // An overlong or empty path is turned down before the engine hears of it, as the empty log
    // shows. The longest path accepted has 259 characters; a shortened one would name a different
    // file.
    EXPECT_EQ(r.core.StartRecording(0, std::string(260, 'a'), 4, 1, 1800), 0);
    EXPECT_EQ(r.core.StartRecording(0, "", 4, 1, 1800), 0);
    EXPECT_TRUE(r.engine.Take().empty());
    EXPECT_EQ(r.core.StartRecording(0, std::string(259, 'a'), 4, 1, 1800), 1);
    EXPECT_EQ(r.core.StartRecording(7, kPath, 4, 1, 1800), 0) << "no slot";
}

TEST(LiveRecord, StopReportsTheFileWithItsTimes)
{
    Rig r;
    int s = Recording(r, 4);
    // Read before the stop, because the slot's start time is back to 0 once the end has been
    // handled.
    time_t start = r.core.Slot(s).recordStartTime;
    EXPECT_EQ(r.core.StopRecording(0, 0), 1);
    EXPECT_EQ(r.core.Slot(s).state, kLiveRecordStopping);
    EXPECT_TRUE(r.core.IsRecording(0));
    // The length comes from the engine's first and last times in milliseconds: 65999 - 5000 =
    // 60999, cut to 60 whole seconds. The reported end is therefore the start plus 60, not plus
    // 61.
    r.engine.Of(s).url.first = 5000;
    r.engine.Of(s).url.last = 65999;
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND);
    r.Pump();
    EXPECT_EQ(r.frame.Take(),
              V({"RecordStopped 0 " + kPath + " " + std::to_string((long long)start) + " " +
                 std::to_string((long long)start + 60) + " type 4"}));
    EXPECT_EQ(r.core.Slot(s).state, kLiveIdle);
    EXPECT_EQ(r.core.Slot(s).recordType, 0);
    EXPECT_EQ(r.core.Slot(s).recordStartTime, 0);
    EXPECT_FALSE(r.core.IsRecording(0));
    EXPECT_EQ(r.core.StopRecording(0, 0), 0) << "not recording";
}

TEST(LiveRecord, ReasonFiveDeletesTheFileAndReportsNoEnd)
{
    Rig r;
    std::string path = ::testing::TempDir() + "live_record_reason5.mp4";
    {
        // The stream is a temporary, closed at the end of this statement, so all 19 bytes are in
        // the file before its size is asked for below.
        std::ofstream(path) << "some recorded bytes";
    }
    ASSERT_TRUE(recfs::Exists(path));
    int s = Recording(r, 4, path);
    EXPECT_EQ(r.core.GetRecordFileSize(0), 19u);
    EXPECT_EQ(r.core.StopRecording(0, kLiveCloseDeleteFile), 1);
    // For a file that is kept, this would give an end time after the start; a deleted one must
    // report 0 all the same.
    r.engine.Of(s).url.last = 9000;
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND);
    r.Pump();
    EXPECT_FALSE(recfs::Exists(path));
    ASSERT_EQ(r.frame.log.size(), 1u);
    // The tail begins with a space, so it matches only if the whole end field is 0, not if a time
    // merely ends in that digit.
    EXPECT_EQ(r.frame.log[0].substr(r.frame.log[0].size() - 9), " 0 type 4");
    EXPECT_EQ(r.core.Slot(s).closeReason, 0);
}

TEST(LiveRecord, FailedFileIsLoggedAndReportedWithNoEnd)
{
    Rig r;
    // This bit goes with the entry for a failed file. The order matters too: the frame gets the
    // log entry first and the report with end 0 after it.
    r.config.LogItems = 0x8;
    int s = Recording(r, 2);
    r.core.StopRecording(0, 0);
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND, ZM_ERR_INVALID_DATA);
    r.Pump();
    ASSERT_EQ(r.frame.log.size(), 2u);
    EXPECT_EQ(r.frame.log[0], "Log 10 0 -2");
    EXPECT_EQ(r.frame.log[1].substr(r.frame.log[1].size() - 9), " 0 type 2");
}

struct ChainRow {
    int reason;
    const char* after;  // the engine call the end leads to, "" none
    // Argument of the one platform sleep expected, 0 when there must be none.
    uint32_t sleep;
};

// For reasons 4, 6 and 7 the end of the recording is only the first half of the job: the URL close
// is posted from the end acknowledgement. Reason 8 sleeps instead, and reason 0 leads to nothing
// more.
TEST(LiveRecord, StopReasonsChainIntoCloses)
{
    const ChainRow rows[] = {
        {0, "", 0}, {4, "0 URLClose 1", 0}, {6, "0 URLClose 1", 0}, {7, "0 URLClose 1", 0}, {8, "", 10}};
    for (const ChainRow& row : rows) {
        Rig r;
        int s = Recording(r, 4);
        ASSERT_EQ(r.core.StopRecording(0, row.reason), 1);
        // Drops what the stop itself asked of the engine, so that the calls compared below come
        // from the end acknowledgement alone.
        r.engine.Take();
        r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND);
        r.Pump();
        std::vector<std::string> calls = r.engine.Take();
        EXPECT_EQ(calls, std::string(row.after).empty() ? V({}) : V({row.after})) << row.reason;
        EXPECT_EQ(r.platform.sleeps, row.sleep ? std::vector<uint32_t>{row.sleep} : std::vector<uint32_t>{});
        // Reasons 6 and 7 must outlive the recording, because the camera leaves the configuration
        // only when the close is acknowledged.
        if (row.reason == 6 || row.reason == 7) {
            EXPECT_EQ(r.core.Slot(s).closeReason, row.reason);
        }
        if (std::string(row.after).empty()) {
            EXPECT_EQ(r.core.Slot(s).closeReason, 0);
        }
    }
}

TEST(LiveRecord, CloseWhileRecordingHandsTheFileOverFirst)
{
    Rig r;
    int s = Recording(r, 4);
    EXPECT_EQ(r.core.CloseCamera(0, 0), 0);
    // The engine ends the recording before it acknowledges the close.
    r.engine.Of(s).url.last = 3000;
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND);
    r.engine.Ack(s, ZM_CMD_ACK_URLCLOSE);
    r.Pump();
    ASSERT_EQ(r.frame.log.size(), 1u);
    // 16 is the length of "RecordStopped 0 " with its last space, so key and path are compared
    // while the times and the type are left out.
    EXPECT_EQ(r.frame.log[0].compare(0, 16 + kPath.size(), "RecordStopped 0 " + kPath), 0);
    EXPECT_EQ(r.core.Slot(s).key, -1);
}

TEST(LiveRecord, CloseWhileTheStartIsUnderWayStillTimesTheFile)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    r.frame.Take();
    ASSERT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 1);
    EXPECT_EQ(r.core.CloseCamera(0, 0), 0);
    // This arrives when the slot is already closing, yet it must still set the start time; the end
    // is worked out from it, here 2000 ms or two seconds later.
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDSTART);
    r.engine.Of(s).url.last = 2000;
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND);
    r.engine.Ack(s, ZM_CMD_ACK_URLCLOSE);
    r.Pump();
    const std::string now = std::to_string((long long)r.platform.now);
    EXPECT_EQ(
        r.frame.Take(),
        V({"RecordStarted 0 0 type 4",
           "RecordStopped 0 " + kPath + " " + now + " " + std::to_string((long long)r.platform.now + 2) + " type 4"}));
}

TEST(LiveRecord, NewStreamFormatEndsTheFile)
{
    Rig r;
    int s = Recording(r, 4);
    // Plays the frame's part: told to end the recording, it calls StopRecording back from inside
    // the core's own handler.
    r.frame.recordEnd = [&](int key, int reason) { return r.core.StopRecording(key, reason); };
    r.engine.tracks = {{1, ZM_MEDIA_VIDEO, ZM_CODEC_H264, 320}};
    r.engine.Ack(s, ZM_CMD_ACK_NOTIFY_SETUP);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Item 0", "RecordEnd 0 0"}));
    EXPECT_EQ(r.config.FindCameraByKey(0)->Resolution, 2);
    EXPECT_EQ(r.core.Slot(s).state, kLiveRecordStopping);
}

// A stop during the start would be refused as busy, so the core keeps the new format in mind and
// stays silent. Once the start is acknowledged, the start notice and the request to end go out in
// the same pump.
TEST(LiveRecord, NewFormatDuringARecordStartEndsTheFileOnceItStarted)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    r.frame.recordEnd = [&](int key, int reason) { return r.core.StopRecording(key, reason); };
    r.frame.Take();
    ASSERT_EQ(r.core.StartRecording(0, kPath, 4, 1, 1800), 1);
    r.engine.Of(s).url.recording = true;  // the engine records already
    r.engine.Ack(s, ZM_CMD_ACK_NOTIFY_SETUP);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({}));
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDSTART);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"RecordStarted 0 0 type 4", "RecordEnd 0 0"}));
    EXPECT_EQ(r.core.Slot(s).state, kLiveRecordStopping);
}

// An idle slot has no path and no start time to report, so this end is swallowed instead of
// reaching the frame.
TEST(LiveRecord, EndWithoutARecordingOfOursHandsNothingOver)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    r.frame.Take();
    r.engine.Ack(s, ZM_CMD_ACK_URLRECORDEND, ZM_ERR_INVALID_STATE);
    r.Pump();
    EXPECT_TRUE(r.frame.Take().empty());
}

// ---- motion ----------------------------------------------------------------

struct MotionRow {
    const char* steps;  // 1 motion frame, 0 quiet frame, t the 1500 ms tick
    // 1 lets the motion entries into the log. With 0 the latch must move just the same.
    int logItems;
    std::vector<std::string> logs;
    // 1 after a motion frame, 0 after a quiet frame that no tick has followed yet, -1 when no
    // motion period is open.
    int latch;
};

// Entry 7 is written only when the latch leaves -1, entry 8 only when a tick finds it at 0. In
// "101t" the second motion frame lifts the latch from 0 back to 1 before the tick, so the period
// goes on and nothing more is logged.
TEST(LiveMotion, LatchesLogOncePerMotionPeriod)
{
    const MotionRow rows[] = {
        {"101", 1, {"Log 7 0 0"}, 1},
        {"101t", 1, {"Log 7 0 0"}, 1},
        {"10t", 1, {"Log 7 0 0", "Log 8 0 0"}, -1},
        {"10tt", 1, {"Log 7 0 0", "Log 8 0 0"}, -1},
        {"10t1", 1, {"Log 7 0 0", "Log 8 0 0", "Log 7 0 0"}, 1},
        {"1111000", 1, {"Log 7 0 0"}, 0},
        {"10t", 0, {}, -1},
        {"101t0t", 0, {}, -1},
    };
    for (const MotionRow& row : rows) {
        Rig r;
        r.config.LogItems = row.logItems;
        int s = r.ConnectPlaying(0);
        r.frame.Take();
        for (const char* p = row.steps; *p; ++p) {
            if (*p == 't') {
                r.core.OnMotionTick();
            } else {
                r.engine.Frame(s, *p == '1' ? 1u : 0u);
                r.Pump();
            }
        }
        EXPECT_EQ(r.frame.Logs(), row.logs) << row.steps << " LogItems " << row.logItems;
        EXPECT_EQ(r.core.MotionLatch(0), row.latch) << row.steps;
    }
}

TEST(LiveMotion, FlagTreeAndIconFollowWithOrWithoutLogging)
{
    for (int logItems : {0, 1}) {
        Rig r;
        r.config.LogItems = logItems;
        int s = r.ConnectPlaying(0);
        r.frame.Take();
        r.display.Take();
        r.engine.Frame(s, 1);
        r.engine.Frame(s, 1);
        r.Pump();
        EXPECT_TRUE(r.config.FindCameraByKey(0)->Flags & kCameraFlagMotion);
        EXPECT_EQ(r.display.Take(), V({"Icon 0 128"})) << "steady frames change nothing";
        r.engine.Frame(s, 0);
        r.Pump();
        EXPECT_FALSE(r.config.FindCameraByKey(0)->Flags & kCameraFlagMotion);
        EXPECT_EQ(r.display.Take(), V({"Icon 0 0"}));
        std::vector<std::string> items;
        // Counted one by one, because with logging on the same log also holds Log entries. One
        // refresh belongs to the motion, the other to its end.
        for (const std::string& l : r.frame.log)
            if (l == "Item 0")
                items.push_back(l);
        EXPECT_EQ(items.size(), 2u);
    }
}

TEST(LiveMotion, RecordingCameraGetsNoMotionIconAndTheAlarmCountsDownOnce)
{
    Rig r;
    r.config.AlarmType = 1;
    r.config.AlarmDuration = 5;
    r.config.AlarmInterval = 10;
    int s = r.ConnectPlaying(0);
    r.config.FindCameraByKey(0)->CurRecordType = RecordContinuous;
    r.display.Take();
    r.engine.Frame(s, 1);
    r.Pump();
    // Duration plus interval: 5 + 10 = 15.
    EXPECT_EQ(r.config.AlarmCountdown, 15);
    EXPECT_TRUE(r.display.Take().empty());
    // A value other than 15 shows whether the next motion sets the countdown again. The quiet
    // frame in between makes that motion a new one, not a steady continuation.
    r.config.AlarmCountdown = 3;
    r.engine.Frame(s, 0);
    r.engine.Frame(s, 1);
    r.Pump();
    EXPECT_EQ(r.config.AlarmCountdown, 3) << "a running countdown is not prolonged";
}

TEST(LiveMotion, FrameOfAClosedUrlIsDropped)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    // Taken before the close, because the late frame must carry the id of the stream that has
    // gone.
    uint16_t id = r.core.Slot(s).urlId;
    r.core.CloseCamera(0, 0);
    r.engine.Ack(s, ZM_CMD_ACK_URLCLOSE);
    // A frame of the stream that is gone, still in the queue.
    r.platform.Post(WM_ACK_ALARM, LiveAckParam(s, id), 1);
    r.Pump();
    EXPECT_FALSE(r.config.FindCameraByKey(0)->Flags & kCameraFlagMotion);
}

// ---- search -----------------------------------------------------------------

IPCamSearchResult Result(int i)
{
    IPCamSearchResult x = {};
    // The last number stays between 2 and 251 and the third grows instead: result 299 gets
    // 127.0.1.51.
    snprintf(x.ip, sizeof x.ip, "127.0.%d.%d", i / 250, 2 + i % 250);
    snprintf(x.cameraId, sizeof x.cameraId, "02A5C3%06X", i);
    snprintf(x.name, sizeof x.name, "Cam-%d", i);
    return x;
}

// The list is cut at 255, so the last entry kept is number 254, whose id ends in FE. The engine's
// own list is freed after the hand-over.
TEST(LiveSearch, AtMost255ResultsReachTheFrame)
{
    Rig r;
    for (int i = 0; i < 300; ++i)
        r.engine.results.push_back(Result(i));
    r.engine.SearchAck();
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Search 255"}));
    ASSERT_EQ(r.frame.searchCopy.size(), 255u);
    EXPECT_STREQ(r.frame.searchCopy[0].cameraId, "02A5C3000000");
    EXPECT_STREQ(r.frame.searchCopy[254].cameraId, "02A5C30000FE");
    EXPECT_EQ(r.engine.Take(), V({"S IPCamSearchFree"}));
}

TEST(LiveSearch, RestartFreesBeforeStartAndAStoppedSearchIsIgnored)
{
    Rig r;
    r.engine.results = {Result(1)};
    r.core.StopIPCamSearch();
    EXPECT_EQ(r.core.StartIPCamSearch(), 1);
    // The old results are freed before the new search begins.
    EXPECT_EQ(r.engine.Take(), V({"S IPCamSearchStop", "S IPCamSearchFree", "S IPCamSearchStart"}));
    r.engine.SearchAck();      // the end of this search...
    r.core.StopIPCamSearch();  // ...arrives after a stop
    r.Pump();
    EXPECT_TRUE(r.frame.Take().empty());
    // A refresh during a running search: the old search's end is not the new one's.
    EXPECT_EQ(r.core.StartIPCamSearch(), 1);
    r.engine.SearchAck();
    r.core.StopIPCamSearch();
    EXPECT_EQ(r.core.StartIPCamSearch(), 1);
    r.Pump();
    EXPECT_TRUE(r.frame.Take().empty());
    r.engine.SearchAck();
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Search 1"}));
}

// The frame is told 1 the second time, not 3: results are not added up across searches.
TEST(LiveSearch, SecondResultReplacesTheFirstList)
{
    Rig r;
    r.engine.results = {Result(1), Result(2)};
    r.core.StartIPCamSearch();
    r.engine.SearchAck();
    r.Pump();
    r.engine.results = {Result(3)};
    r.core.StartIPCamSearch();
    r.engine.SearchAck();
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Search 2", "Search 1"}));
    EXPECT_STREQ(r.frame.searchCopy[0].cameraId, Result(3).cameraId);
}

TEST(LiveSearch, NoResultsHandNothingOver)
{
    Rig r;
    r.core.StartIPCamSearch();
    r.engine.SearchAck(ZM_ERR_SYSTEM_API);
    r.Pump();
    EXPECT_TRUE(r.frame.Take().empty());
}

}  // namespace
