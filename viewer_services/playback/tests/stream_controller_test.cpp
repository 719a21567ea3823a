// The playback slots' job steps, driven one acknowledgement at a time
// against the stand-in engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "fake_engine.h"
#include "viewer_services/playback/stream_controller.h"

namespace {

// Stands in for the playback controller. It logs the callbacks the tests check, PlayStart and
// UnlockPlayDay, as text in call order, and answers the others with fixed values or nothing.
class Events : public StreamEvents {
 public:
  // Type 4 and start 1000 are fixed marks: the open test looks for them in recordType and
  // startTime, which shows that the slot stores what this callback fills in.
  void OnFileOpened(int, uint8_t* type, time_t* start) override {
    *type = 4;
    *start = 1000;
  }
  int PlayStart(int cell) override {
    // The slot is looked up at the moment of the call. If its job is still kJobClosing, the entry
    // gets a suffix and no longer equals "PlayStart 2", so a start made too early fails the
    // comparison of the log.
    const URLData* d = sc ? sc->GetURLData(sc->GetCellCamera(cell, false)) : nullptr;
    log.push_back("PlayStart " + std::to_string(cell) + (d && d->streamJob == kJobClosing ? " during a close" : ""));
    return 1;
  }
  bool IsFocusedStore(int) override { return false; }
  void UpdateTimeBar(int) override {}
  void InvalidatePane(int) override {}
  void UnlockPlayDay(int store) override { log.push_back("Unlock " + std::to_string(store)); }
  void OnPlayTick(uint32_t, uint32_t) override {}
  std::vector<std::string> log;
  StreamController* sc = nullptr;
};

class StreamControllerTest : public ::testing::Test {
 protected:
  // The engines are reset before Create, and ev.sc is set first so that a callback can already
  // look up slots. The value 0x1234 is what the open test expects back in render.parameter.
  void SetUp() override {
    fake::Reset();
    ev.sc = &sc;
    ASSERT_TRUE(sc.Create(nullptr, &ev));
    sc.SetDisplayWnd(0x1234, nullptr);
  }
  // DestroyClosesOpenUrls destroys the window itself, so this can be a second call on the same
  // controller and has to be harmless.
  void TearDown() override { sc.DestroyWindow(0); }

  // Acknowledges the engine calls of slot 0 one by one, in order, each one's
  // handler running before the next, until none is left; `failOpen` gives
  // the open acknowledgement that result. Returns every call made.
  std::vector<std::string> Drive(std::vector<std::string> pending, int failOpen = 0, int steps = 1000) {
    // Starts with the calls already made, so the returned list also holds the call of the job that
    // was running when the caller took them.
    std::vector<std::string> all = pending;
    // The step limit ends a chain in which each acknowledgement causes another call. The test then
    // fails on its comparison instead of hanging.
    while (!pending.empty() && steps-- > 0) {
      std::string c = pending.front();
      pending.erase(pending.begin());
      int slot = 0;
      uint32_t ack = fake::AckOf(c, &slot);
      // A call of another slot, or one for which AckOf gives 0, stays in the returned list but is
      // not acknowledged.
      if (slot != 0 || ack == 0) continue;
      fake::Ack(0, ack, ack == ZM_CMD_ACK_URLOPEN ? failOpen : 0);
      sc.PumpAcks();
      // Calls made by the handler go to the back of the queue. If a seek and a close are both
      // pending, the seek is acknowledged first, while the close still runs.
      for (const std::string& n : fake::Take()) {
        pending.push_back(n);
        all.push_back(n);
      }
    }
    return all;
  }
  std::vector<std::string> DriveNow(int failOpen = 0) { return Drive(fake::Take(), failOpen); }
  // A new controller over new engines, for the next row of a table.
  bool Restart() {
    // Destroying comes first because it can itself make engine calls and callbacks. Reset and the
    // clearing of the log then drop them, so the next row starts with nothing left over.
    sc.DestroyWindow(0);
    fake::Reset();
    ev.log.clear();
    return sc.Create(nullptr, &ev);
  }

  // Opens a file in slot 0 and runs its set-up to the end.
  void OpenDone(const char* path, uint32_t pos) {
    // Uses camera 7 in cell 2, as most tests here do. A failed ASSERT in this helper leaves only
    // the helper, so the calling test goes on.
    ASSERT_EQ(sc.OpenCamera(7, 2, path, pos, 0), 0);
    DriveNow();
    URLData* d = sc.GetURLData(7);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->streamJob, kJobIdle);
  }
  // Counts entries that contain the text, each at most once. It is a substring match: "Unlock 7"
  // would also match "Unlock 70".
  int Count(const std::vector<std::string>& v, const std::string& what) {
    int n = 0;
    for (const std::string& s : v) n += s.find(what) != std::string::npos;
    return n;
  }

  // Declared before the controller, so it is destroyed after it: the controller is given a pointer
  // to these events in Create.
  Events ev;
  StreamController sc;
};

// The position is given in seconds and reaches the engine in milliseconds: 20 becomes URLSeek
// 20000. Only the video track is configured with a render target, and the sync mode follows once
// both tracks are configured.
TEST_F(StreamControllerTest, OpenConfiguresEachTrackThenSyncsAndSeeksToThePosition) {
  fake::tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264}, {ZM_MEDIA_AUDIO, ZM_CODEC_AAC}};
  ASSERT_EQ(sc.OpenCamera(7, 2, "D:\\__ZRVREC__\\K\\20260101\\00001.mp4", 20, 0), 0);
  std::vector<std::string> calls = DriveNow();
  std::vector<std::string> want = {"0 URLOpen D:\\__ZRVREC__\\K\\20260101\\00001.mp4", "0 SetStreamConfig 1 render",
                                   "0 SetStreamConfig 2", "0 SetSyncMode 2 80", "0 URLSeek 20000"};
  EXPECT_EQ(calls, want);
  URLData* d = sc.GetURLData(7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cell(), 2);
  EXPECT_EQ(d->recordType, 4);
  EXPECT_EQ(d->startTime, 1000);
  EXPECT_EQ(d->render.parameter, 0x1234u);
  EXPECT_STREQ(d->errorText, "Success");
  EXPECT_EQ(sc.GetCellCamera(2, false), 7);
  // With true the first argument is not the cell: camera 7 sits in cell 2 and is still found with
  // 0.
  EXPECT_EQ(sc.GetCellCamera(0, true), 7);
}

TEST_F(StreamControllerTest, AnotherFileOfTheSameCameraClosesThenOpensSyncsAndSeeks) {
  OpenDone("a.mp4", 0);
  ASSERT_EQ(sc.PlayCamera(7), 0);
  // Runs the play job to its end and takes its calls, so that the list compared below begins with
  // the close.
  DriveNow();
  EXPECT_EQ(fake::State(0), ZRVMME_URL_PLAYING);
  // One request is enough for the whole chain: path and position are kept over the close and used
  // after its acknowledgement. A playing file is closed directly, without a pause first.
  EXPECT_EQ(sc.OpenCamera(7, 2, "b.mp4", 5, 0), 0);
  std::vector<std::string> want = {"0 URLClose", "0 URLOpen b.mp4", "0 SetStreamConfig 1 render", "0 SetSyncMode 2 80",
                                   "0 URLSeek 5000"};
  EXPECT_EQ(DriveNow(), want);
}

// The end of a file arrives without a request from the controller, which answers it with a close
// of its own. The path is emptied, but the slot is still found under camera 7 and keeps its cell
// for the next file.
TEST_F(StreamControllerTest, EndOfFileClosesAndKeepsStoreAndCell) {
  OpenDone("a.mp4", 0);
  sc.PlayCamera(7);
  DriveNow();
  fake::Ack(0, ZM_CMD_ACK_URLPLAYEND);
  sc.PumpAcks();
  EXPECT_EQ(DriveNow(), std::vector<std::string>{"0 URLClose"});
  URLData* d = sc.GetURLData(7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cell(), 2);
  EXPECT_EQ(d->url[0], 0);
  EXPECT_EQ(sc.GetCameraState(7), ZRVMME_URL_CLOSED);
}

TEST_F(StreamControllerTest, RequestsDuringJobsAreRunByTheAcknowledgement) {
  // A seek while opening moves the set-up seek.
  ASSERT_EQ(sc.OpenCamera(7, 2, "a.mp4", 20, 0), 0);
  // The open is not acknowledged yet, so no seek can run. The new position replaces the 20 given
  // to OpenCamera, and the set-up ends with 30000.
  EXPECT_EQ(sc.SeekCamera(7, 30), 0);
  std::vector<std::string> calls = DriveNow();
  EXPECT_EQ(calls.back(), "0 URLSeek 30000");
  // A play while a seek runs starts the cell after the seek.
  ASSERT_EQ(sc.SeekCamera(7, 40), 0);
  EXPECT_EQ(sc.PlayCamera(7), 0);
  // The play is only remembered here. After the seek's acknowledgement the controller calls
  // PlayStart for the cell instead of sending URLPlay itself, which is why the log is checked and
  // not the calls.
  EXPECT_EQ(sc.GetURLData(7)->dwNextJob, kNextPlay);
  DriveNow();
  EXPECT_EQ(ev.log, std::vector<std::string>{"PlayStart 2"});
  // A seek while playing is requested pauses first, then seeks.
  fake::SetState(0, ZRVMME_URL_OPENED);
  ASSERT_EQ(sc.PlayCamera(7), 0);
  // The play is not acknowledged yet, so the seek is accepted with 0 but waits. Its
  // acknowledgement first leads to a pause, and only the pause's to the seek.
  EXPECT_EQ(sc.SeekCamera(7, 50), 0);
  std::vector<std::string> want = {"0 URLPlay", "0 URLPause", "0 URLSeek 50000"};
  EXPECT_EQ(DriveNow(), want);
  EXPECT_EQ(sc.GetURLData(7)->streamJob, kJobIdle);
}

// What each job's acknowledgement runs next, for every request that can
// come while the job runs: a job of a file that is open at 0 and idle.
TEST_F(StreamControllerTest, EachAcknowledgedJobRunsWhatWasAskedMeanwhile) {
  using Request = std::function<void(StreamController&)>;
  const Request reopenOther = [](StreamController& s) { s.CloseCamera(7, 2, kNextReopen, "b.mp4", 4); };
  // The same path as the open file lets some jobs replace close and open by a single seek to 4000;
  // the position 4 tells it from the plain seek to 6.
  const Request reopenSame = [](StreamController& s) { s.CloseCamera(7, 2, kNextReopen, "a.mp4", 4); };
  const Request play = [](StreamController& s) { s.PlayCamera(7); };
  const Request seek = [](StreamController& s) { s.SeekCamera(7, 6); };
  const Request close = [](StreamController& s) { s.CloseCamera(7, -1, kNextNone, nullptr, 0); };
  // The later play must not push out the reopen: the row expects the full opening of b.mp4 and no
  // PlayStart.
  const Request reopenThenPlay = [](StreamController& s) {
    s.CloseCamera(7, 2, kNextReopen, "b.mp4", 4);
    s.PlayCamera(7);
  };
  // Differs from the request above only in position 0. Here the play wins: after the close
  // PlayStart is called and b.mp4 is not opened by the controller.
  const Request reopenAtStartThenPlay = [](StreamController& s) {
    s.CloseCamera(7, 2, kNextReopen, "b.mp4", 0);
    s.PlayCamera(7);
  };
  // A stream error closes the URL while the job runs: the job's own
  // acknowledgement then waits for the close's.
  const Request playThenError = [](StreamController& s) {
    // The error is pumped before the running job is acknowledged, so both the job's call and the
    // close are pending when DriveNow starts. The remembered play must still come once, and not
    // during the close.
    s.PlayCamera(7);
    fake::Ack(0, ZM_CMD_ACK_EXCEPTION, 12);
    s.PumpAcks();
  };
  enum Job { kSeek, kFrame, kPlay, kPause, kClose };
  const std::vector<std::string> openB = {"0 URLOpen b.mp4", "0 SetStreamConfig 1 render", "0 SetSyncMode 2 80",
                                          "0 URLSeek 4000"};
  auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::string> openA = openB;
  openA[0] = "0 URLOpen a.mp4";
  struct Row {
    const char* name;
    Job job;
    Request request;
    std::vector<std::string> calls;  // from the job's own call on
    std::vector<std::string> events;
  };
  // The same request can end differently by job. Reopening a.mp4 is a plain seek after a seek or
  // frame step, a pause and a seek after a play, but a close and a new open after a pause or a
  // close. Some requests vanish: a play during a play or pause job, and a seek during a close, add
  // neither call nor event.
  const Row rows[] = {
      {"seek, reopen another file", kSeek, reopenOther, then({"0 URLSeek 8000", "0 URLClose"}, openB), {}},
      {"seek, reopen the same file", kSeek, reopenSame, {"0 URLSeek 8000", "0 URLSeek 4000"}, {}},
      {"seek, play", kSeek, play, {"0 URLSeek 8000"}, {"PlayStart 2"}},
      {"seek, seek", kSeek, seek, {"0 URLSeek 8000", "0 URLSeek 6000"}, {}},
      {"seek, close", kSeek, close, {"0 URLSeek 8000", "0 URLClose"}, {}},
      {"seek, play, stream error", kSeek, playThenError, {"0 URLSeek 8000", "0 URLClose"}, {"PlayStart 2"}},
      {"frame, reopen another file", kFrame, reopenOther, then({"0 Next", "0 URLClose"}, openB), {}},
      {"frame, reopen the same file", kFrame, reopenSame, {"0 Next", "0 URLSeek 4000"}, {}},
      {"frame, play", kFrame, play, {"0 Next"}, {"PlayStart 2"}},
      {"frame, close", kFrame, close, {"0 Next", "0 URLClose"}, {}},
      {"play, reopen another file", kPlay, reopenOther, then({"0 URLPlay", "0 URLClose"}, openB), {}},
      {"play, reopen the same file", kPlay, reopenSame, {"0 URLPlay", "0 URLPause", "0 URLSeek 4000"}, {}},
      {"play, play", kPlay, play, {"0 URLPlay"}, {}},
      {"play, seek", kPlay, seek, {"0 URLPlay", "0 URLPause", "0 URLSeek 6000"}, {}},
      {"play, close", kPlay, close, {"0 URLPlay", "0 URLClose"}, {}},
      {"pause, reopen another file", kPause, reopenOther, then({"0 URLPause", "0 URLClose"}, openB), {}},
      {"pause, reopen the same file", kPause, reopenSame, then({"0 URLPause", "0 URLClose"}, openA), {}},
      {"pause, play", kPause, play, {"0 URLPause"}, {}},
      {"pause, seek", kPause, seek, {"0 URLPause", "0 URLSeek 6000"}, {}},
      {"pause, close", kPause, close, {"0 URLPause", "0 URLClose"}, {}},
      {"close, reopen another file", kClose, reopenOther, then({"0 URLClose"}, openB), {}},
      {"close, reopen the same file", kClose, reopenSame, then({"0 URLClose"}, openA), {}},
      {"close, play", kClose, play, {"0 URLClose"}, {"PlayStart 2"}},
      {"close, seek", kClose, seek, {"0 URLClose"}, {}},
      {"close, close", kClose, close, {"0 URLClose"}, {}},
      {"close, reopen then play", kClose, reopenThenPlay, then({"0 URLClose"}, openB), {}},
      {"close, reopen at the start then play", kClose, reopenAtStartThenPlay, {"0 URLClose"}, {"PlayStart 2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Restart());
    OpenDone("a.mp4", 0);
    int r = 0;
    switch (row.job) {
      case kSeek:
        r = sc.SeekCamera(7, 8);
        break;
      case kFrame:
        r = sc.NextPrevFrameCamera(7, false);
        break;
      case kPlay:
        r = sc.PlayCamera(7);
        break;
      case kPause:
        // A pause needs a playing file. The calls and events of getting there are dropped, so the
        // row sees only what follows from the pause.
        ASSERT_EQ(sc.PlayCamera(7), 0);
        DriveNow();
        ev.log.clear();
        r = sc.PauseCamera(7, kNextNone, 0);
        break;
      case kClose:
        r = sc.CloseCamera(7, -1, kNextNone, nullptr, 0);
        break;
    }
    ASSERT_EQ(r, 0);
    // Must come before any acknowledgement: the job started above is still running, and its call
    // is the first one DriveNow returns.
    row.request(sc);
    EXPECT_EQ(DriveNow(), row.calls);
    EXPECT_EQ(ev.log, row.events);
    URLData* d = sc.GetURLData(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->streamJob, kJobIdle);
    // A remembered request is used up when it runs or is dropped. One left here would be run by
    // the next job's acknowledgement.
    EXPECT_EQ(d->dwNextJob, kNextNone);
  }
}

// Every path by which a close for deletion could be lost: the gate is
// released exactly once, after the URL is closed, and no file of the store
// is opened again by it.
TEST_F(StreamControllerTest, CloseForDeletionAlwaysReleasesTheGateOnce) {
  // A row puts the slot into a state, asks for the close for deletion, then makes a later request
  // or an engine failure that could displace it. An empty refuse means that no engine call is
  // refused.
  struct Row {
    const char* name;
    int setup;  // 0 opening, 1 seeking, 2 play job, 3 closing with a reopen, 4 idle and open
    std::function<void(StreamController&)> later;
    const char* refuse;
    int failOpen;
    bool noTracks;
  };
  auto none = [](StreamController&) {};
  const Row rows[] = {
      {"opening, then close", 0, [](StreamController& s) { s.CloseCamera(7, -1, 0, nullptr, 0); }, "", 0, false},
      {"opening, then reopen", 0, [](StreamController& s) { s.CloseCamera(7, 2, 1, "b.mp4", 9); }, "", 0, false},
      {"opening, then play", 0, [](StreamController& s) { s.PlayCamera(7); }, "", 0, false},
      {"opening, then seek", 0, [](StreamController& s) { s.SeekCamera(7, 5); }, "", 0, false},
      {"opening, info fails", 0, none, "GetURLInfo", 0, false},
      {"opening, no tracks", 0, none, "", 0, true},
      {"opening, open fails", 0, none, "", 4, false},
      {"opening, set-up seek refused", 0, none, "URLSeek", 0, false},
      {"seeking, then close", 1, [](StreamController& s) { s.CloseCamera(7, -1, 0, nullptr, 0); }, "", 0, false},
      {"seeking, then seek", 1, [](StreamController& s) { s.SeekCamera(7, 3); }, "", 0, false},
      {"seeking, then play", 1, [](StreamController& s) { s.PlayCamera(7); }, "", 0, false},
      {"play job, then reopen", 2, [](StreamController& s) { s.CloseCamera(7, 2, 1, "b.mp4", 0); }, "", 0, false},
      {"closing with reopen", 3, none, "", 0, false},
      {"idle and open", 4, [](StreamController& s) { s.OpenCamera(7, 2, "c.mp4", 0, 0); }, "", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Restart());
    // Has to follow Restart and come before the open is acknowledged, as the tracks matter in the
    // set-up after that.
    if (row.noTracks) fake::tracks.clear();
    std::vector<std::string> calls;
    // Setup 0 leaves the open unacknowledged, so the close request meets a running opening. The
    // other setups finish the opening first and then start their own job, or none for setup 4.
    if (row.setup == 0) {
      ASSERT_EQ(sc.OpenCamera(7, 2, "a.mp4", 20, 0), 0);
    } else {
      ASSERT_EQ(sc.OpenCamera(7, 2, "a.mp4", 20, 0), 0);
      DriveNow();
      int r = 0;
      if (row.setup == 1) r = sc.SeekCamera(7, 8);
      if (row.setup == 2) r = sc.PlayCamera(7);
      if (row.setup == 3) r = sc.CloseCamera(7, 2, 1, "b.mp4", 4);
      ASSERT_EQ(r, 0);
    }
    // Set only after the setup, so the refusal meets the calls made from the close request on and
    // not those that built the state.
    if (*row.refuse) fake::refuse.insert(row.refuse);
    // Accepted with 0 in every row, even while another job runs. From here the gate has to be
    // released whatever the later request asks for.
    ASSERT_EQ(sc.CloseCamera(7, -1, kNextCloseForDeletion, nullptr, 0), 0);
    row.later(sc);
    calls = Drive(fake::Take(), row.failOpen);
    EXPECT_EQ(Count(ev.log, "Unlock 7"), 1);
    EXPECT_EQ(fake::UrlId(0), 0) << "the URL is closed";
    // Only the opening that was under way may follow the close request.
    int opensAfter = 0;
    bool seenClose = false;
    for (const std::string& c : calls) {
      // In the opening rows the list starts with the URLOpen that was already under way. Counting
      // only after the first close leaves it out and still catches a reopen of b.mp4 or c.mp4.
      if (c.find("URLClose") != std::string::npos) seenClose = true;
      if (seenClose && c.find("URLOpen") != std::string::npos) ++opensAfter;
    }
    EXPECT_EQ(opensAfter, 0);
    EXPECT_EQ(sc.GetURLData(7)->streamJob, kJobIdle);
    EXPECT_FALSE(sc.GetURLData(7)->releaseGate);
  }
}

// A refused close brings no acknowledgement that could release the gate later. The release must
// therefore happen inside CloseCamera, and the log is checked without driving anything.
TEST_F(StreamControllerTest, RefusedCloseForDeletionReleasesTheGateAtOnce) {
  OpenDone("a.mp4", 0);
  fake::refuse.insert("URLClose");
  EXPECT_EQ(sc.CloseCamera(7, -1, kNextCloseForDeletion, nullptr, 0), 6);
  EXPECT_EQ(ev.log, std::vector<std::string>{"Unlock 7"});
  // Nothing open: nothing is started and the caller releases the gate.
  EXPECT_EQ(sc.CloseCamera(9, -1, kNextCloseForDeletion, nullptr, 0), 2);
}

TEST_F(StreamControllerTest, AcknowledgementOfNoSlotChangesNothing) {
  ASSERT_EQ(sc.OpenCamera(7, 2, "a.mp4", 0, 0), 0);
  // Takes the open's own call away, so that the last check sees only calls caused by the two stray
  // acknowledgements.
  fake::Take();
  // First the right slot with a wrong URL id, then the right id from another slot. Neither may
  // move the opening on, so both parts have to match.
  fake::AckWithId(0, ZM_CMD_ACK_URLOPEN, static_cast<uint16_t>(fake::UrlId(0) + 100));
  fake::AckWithId(1, ZM_CMD_ACK_URLOPEN, fake::UrlId(0));
  EXPECT_EQ(sc.PumpAcks(), 0);
  EXPECT_EQ(sc.GetURLData(7)->streamJob, kJobOpening);
  EXPECT_TRUE(fake::Take().empty());
}

// The same number has different texts by source: 17 is "Open failed" for an open and "Another user
// login" for a stream error. The two timeout texts differ only in a capital letter, which the
// exact comparison notices.
TEST_F(StreamControllerTest, ErrorTextsOfOpenAndStreamErrors) {
  struct Row {
    bool exception;
    int result;
    const char* text;
  };
  const Row rows[] = {{false, 13, "Timeout Error"}, {false, 17, "Open failed"},
                      {false, 99, "Open failed"},   {false, 18, "protocol version mismatch"},
                      {true, 13, "Timeout error"},  {true, 17, "Another user login"},
                      {true, 9, "Unknown error:"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(Restart());
    ASSERT_EQ(sc.OpenCamera(7, 2, "a.mp4", 0, 0), 0);
    std::vector<std::string> calls;
    if (row.exception) {
      // A stream error needs an open stream, so the set-up is finished first. In the other branch
      // the open's acknowledgement itself carries the error.
      DriveNow();
      fake::Ack(0, ZM_CMD_ACK_EXCEPTION, row.result);
      sc.PumpAcks();
      // The close is marked while it runs: a request now is remembered, not
      // sent as a second close.
      EXPECT_EQ(sc.GetURLData(7)->streamJob, kJobClosing);
      EXPECT_EQ(sc.CloseCamera(7, -1, 0, nullptr, 0), 0);
      calls = DriveNow();
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "0 URLClose"), 1);
    } else {
      calls = DriveNow(row.result);
    }
    // Read after the close has been acknowledged with result 0, so that success must not overwrite
    // the error text.
    EXPECT_STREQ(sc.LastErrorText(7), row.text);
    EXPECT_EQ(calls.back(), "0 URLClose");
    EXPECT_EQ(sc.GetCameraState(7), ZRVMME_URL_CLOSED);
  }
}

TEST_F(StreamControllerTest, MoveCameraSwapsOrMovesCells) {
  ASSERT_EQ(sc.OpenCamera(1, 2, "a.mp4", 0, 0), 0);
  ASSERT_EQ(sc.OpenCamera(2, 5, "b.mp4", 0, 0), 0);
  // Both opens are still unacknowledged: changing cells does not wait for a job. Cameras 1 and 2
  // trade cells 2 and 5.
  EXPECT_EQ(sc.MoveCamera(2, 5), 0);
  EXPECT_EQ(sc.GetCellCamera(5, false), 1);
  EXPECT_EQ(sc.GetCellCamera(2, false), 2);
  EXPECT_EQ(sc.MoveCamera(7, 2), 0);  // only the slot in cell 2: it moves to 7
  EXPECT_EQ(sc.GetCellCamera(7, false), 2);
  EXPECT_EQ(sc.MoveCamera(-1, -1), 1);
  // Neither cell holds a camera, which gives 2, while the negative cells above give 1.
  EXPECT_EQ(sc.MoveCamera(9, 10), 2);
}

// A shortened path would name a different file, so the request fails with 2 before any engine call
// is made.
TEST_F(StreamControllerTest, PathTooLongForTheSlotIsRefusedNotCut) {
  std::string path(400, 'x');
  EXPECT_EQ(sc.OpenCamera(7, 2, path.c_str(), 0, 0), 2);
  EXPECT_TRUE(fake::Take().empty());
}

TEST_F(StreamControllerTest, DestroyClosesOpenUrls) {
  OpenDone("a.mp4", 0);
  sc.DestroyWindow(0);
  // OpenDone has already taken the calls of the opening, so the close is the only one left.
  EXPECT_EQ(fake::Take(), std::vector<std::string>{"0 URLClose"});
}

}  // namespace
