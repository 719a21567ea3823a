// The live slots' road over the stand-ins: key request, open, track
// configuration, play; the three status-text tables; closes at every phase;
// the races (a key reply inside the request's start, an open acknowledged
// inside URLOpen, one camera on two slots); the watchdog.
#include <gtest/gtest.h>

#include "live_stand_ins.h"
#include "mainwindow/video/live_status_text.h"

using namespace live_test;

namespace {

// Copies each text into a std::string. That allows the c_str() of a joined temporary in the list,
// since the temporary lives until the whole expression ends.
std::vector<std::string> V(std::initializer_list<const char*> l)
{
    return std::vector<std::string>(l.begin(), l.end());
}

const std::string kUrl0 = "ipca://" + Rig::KeyText() + "@127.0.0.2:50001 ZarvoView";

// Follows one camera through all its waits, with a pump after each answer, so each log shows
// exactly what that answer set off. Tracks are configured one at a time: the acknowledgement for
// track 1 leads to track 2, and the one for track 2 leads to play.
TEST(LiveRoad, AudioAndVideoTrackFromKeyRequestToPlay)
{
    Rig r;
    r.engine.tracks = {{1, ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0}, {2, ZM_MEDIA_VIDEO, ZM_CODEC_H264, 352}};
    r.AddCamera(0);
    ASSERT_EQ(r.Connect(0), 0);
    ASSERT_EQ(r.keys.requests.size(), 1u);
    EXPECT_EQ(r.keys.requests[0].url, "http://127.0.0.2:80/zarvoview_auth.cgi");
    EXPECT_EQ(r.keys.requests[0].user, "admin");
    EXPECT_EQ(r.keys.requests[0].password, "1234");
    EXPECT_EQ(r.core.Slot(0).state, kLiveOpening);
    // The text starts at the "@" because the key is still missing; it is put in front when the
    // reply comes.
    EXPECT_STREQ(r.core.Slot(0).url, "@127.0.0.2:50001");
    EXPECT_EQ(r.core.IsOpen(0), 1);

    // Only the key at the front of the body may end up in the URL; the text behind it is cut off.
    r.keys.Reply(0, 0, (Rig::KeyText() + "trailing text of the body").c_str());
    EXPECT_TRUE(r.engine.Take().empty()) << "nothing happens before the reply's message runs";
    r.Pump();
    EXPECT_TRUE(r.keys.requests[0].closed);
    EXPECT_EQ(r.engine.Take(), V({("0 URLOpen " + kUrl0).c_str()}));

    r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Connected 0 0 Success"}));
    // The description is read first, since it says which tracks there are. The audio track is
    // configured without a renderer.
    EXPECT_EQ(r.engine.Take(), V({"0 GetURLInfo 1", "0 SetStreamConfig 1 norender"}));
    r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, 0, 1);
    r.Pump();
    // The video track is the second: its pictures still reach the camera's
    // own pane; in no pane, it is not decoded to the screen from the start.
    EXPECT_EQ(r.engine.Take(), V({"0 SetStreamConfig 2 render 0 hidden 2"}));
    EXPECT_EQ(r.config.FindCameraByKey(0)->Resolution, 1);
    r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, 0, 2);
    r.Pump();
    EXPECT_EQ(r.engine.Take(), V({"0 URLPlay 1"}));
    r.engine.Ack(0, ZM_CMD_ACK_URLPLAY);
    r.Pump();
    // In no layout slot: it streams, and is not decoded to the screen.
    EXPECT_EQ(r.engine.Take(), V({"0 SetTrackHidden 2"}));
    EXPECT_EQ(r.core.Slot(0).state, kLiveIdle);
    EXPECT_EQ(r.core.Slot(0).wait, kLiveWaitNone);
    EXPECT_EQ(r.core.IsOpen(0), ZRVMME_URL_PLAYING);
    // 3 means that this camera already has its stream at this address, so no second key request is
    // made.
    EXPECT_EQ(r.core.ConnectCamera(0, "127.0.0.2", 50001, "admin", "1234", 80), 3);
}

TEST(LiveRoad, CameraInALayoutSlotIsShown)
{
    Rig r;
    r.AddCamera(0);
    // Assigned before the camera connects, because the track configuration already decides from
    // the layout whether the video starts hidden.
    r.config.AssignLayoutSlot(15, Rig::Mac(0));
    r.ConnectPlaying(0);
    EXPECT_FALSE(r.engine.Called("0 SetTrackHidden"));
    EXPECT_TRUE(r.engine.Called("0 SetStreamConfig 1 render 0")) << "configured shown";
    // The check above matches the beginning of a logged call and would accept a hidden
    // configuration too, so this one rules that out.
    EXPECT_FALSE(r.engine.Called("0 SetStreamConfig 1 render 0 hidden"));
}

// ---- the three tables ----------------------------------------------------------

struct TextRow {
    int value;
    const char* text;
};

// The texts come through the frame, which supplies the translations. Values outside the table,
// here -1 and 99, share the text of 7.
TEST(LiveStatusText, HttpTable)
{
    StandInFrame t;
    const TextRow rows[] = {
        {0, "Success"},         {1, "not connected"},     {2, "not enough resource"}, {3, "Authentication failed"},
        {4, "connect timeout"}, {5, "Not enough memory"}, {6, "Server Error"},        {7, "other error"},
        {-1, "other error"},    {99, "other error"}};
    for (const TextRow& row : rows)
        EXPECT_EQ(AuthResultText(t, row.value), row.text) << row.value;
}

// Only some results have a text of their own; the others, including unknown ones such as 200, fall
// back to "Open failed".
TEST(LiveStatusText, OpenTable)
{
    StandInFrame t;
    const TextRow rows[] = {{0, "Success"},
                            {1, "Open failed"},
                            {2, "Open failed"},
                            {3, "Open failed"},
                            {4, "Open failed"},
                            {5, "Open failed"},
                            {6, "System API error"},
                            {7, "Open failed"},
                            {8, "Open failed"},
                            {9, "no permission"},
                            {10, "Authentication failed"},
                            {11, "Not connected"},
                            {12, "Connection close"},
                            {13, "Timeout Error"},
                            {15, "Open failed"},
                            {17, "Open failed"},
                            {18, "protocol version mismatch"},
                            {19, "Open failed"},
                            {200, "Open failed"}};
    for (const TextRow& row : rows)
        EXPECT_EQ(OpenResultText(t, row.value), row.text) << row.value;
}

// The same number can read differently here than for an open: 17 has its own text only in this
// table, 11 and 18 only in the other, and 13 is spelled with a small "error". The two tables can't
// be merged without changing texts.
TEST(LiveStatusText, ConnectionEventTable)
{
    StandInFrame t;
    const TextRow rows[] = {{0, "Unknown error"},    {2, "Unknown error"},       {4, "Invalid data"},
                            {6, "System API error"}, {11, "Unknown error"},      {12, "Connection close"},
                            {13, "Timeout error"},   {17, "Another user login"}, {18, "Unknown error"},
                            {19, "Unknown error"}};
    for (const TextRow& row : rows)
        EXPECT_EQ(ConnectionEventText(t, row.value), row.text) << row.value;
}

// Widths must match exactly: 704 is close to 720 and still gives -1.
TEST(LiveStatusText, ResolutionIndexOfWidth)
{
    const int rows[][2] = {{640, 0}, {352, 1}, {320, 2}, {176, 3}, {720, 4}, {704, -1}, {0, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(CameraResolutionIndex(row[0]), row[1]) << row[0];
}

// Every row of the tables through the handlers: the slot's and the frame's
// status text and what becomes of the slot.
TEST(LiveStatusText, HttpStatusThroughTheKeyReply)
{
    // Whatever the HTTP status, the frame is told result 10, and only the text tells the cases
    // apart. No engine URL exists yet, so the slot is freed at once without a close.
    for (int status = 1; status <= 7; ++status) {
        Rig r;
        r.Connect(0);
        r.keys.Reply(0, status, nullptr);
        r.Pump();
        EXPECT_EQ(r.frame.Take(), V({("Connected 0 10 " + AuthResultText(r.frame, status)).c_str()})) << status;
        EXPECT_EQ(r.core.Slot(0).key, -1) << status;
        EXPECT_TRUE(r.keys.requests[0].closed);
        EXPECT_FALSE(r.engine.Called("0 URLOpen"));
    }
}

// A failed open still needs a URL close. The frame is told first, then the slot stays in closing
// until the engine acknowledges, so it can't be given to another camera in between. 40 stands for
// a result without a text of its own.
TEST(LiveStatusText, OpenResultThroughTheOpenAcknowledgement)
{
    for (int result : {2, 6, 9, 10, 11, 12, 13, 18, 19, 40}) {
        Rig r;
        r.Connect(0);
        r.keys.Reply(0, 0, Rig::KeyText().c_str());
        r.Pump();
        r.engine.Take();
        r.engine.Ack(0, ZM_CMD_ACK_URLOPEN, result);
        r.Pump();
        EXPECT_EQ(r.frame.Take(),
                  V({("Connected 0 " + std::to_string(result) + " " + OpenResultText(r.frame, result)).c_str()}));
        EXPECT_EQ(r.engine.Take(), V({"0 URLClose 1"}));
        EXPECT_EQ(r.core.Slot(0).state, kLiveClosing);
        r.engine.Ack(0, ZM_CMD_ACK_URLCLOSE);
        r.Pump();
        EXPECT_EQ(r.core.Slot(0).key, -1) << "the close acknowledgement frees the slot";
    }
}

TEST(LiveStatusText, ConnectionEventThroughTheHandler)
{
    // 3 has no text of its own and takes the fallback.
    for (int result : {4, 6, 12, 13, 17, 3}) {
        Rig r;
        r.ConnectPlaying(0);
        r.frame.Take();
        r.engine.Ack(0, ZM_CMD_ACK_EXCEPTION, result);
        r.Pump();
        EXPECT_EQ(r.frame.Take(),
                  V({("Exception 0 " + std::to_string(result) + " " + ConnectionEventText(r.frame, result)).c_str()}));
    }
}

TEST(LiveStatusText, LongTranslationIsCutTo103Characters)
{
    struct LongTexts : StandInFrame {
        std::string GetLangString(const char*, const char*, const char*) override { return std::string(150, 'x'); }
    };
    LongTexts frame;
    ViewerConfig config;
    StandInEngine engine;
    StandInKeyClient keys;
    StandInDisplay display;
    QueuePlatform platform;
    LiveStreamCore core(&config, {&engine, &keys, &frame, &display, &platform});
    core.Create();
    CameraRecord c;
    c.IP = "127.0.0.2";
    config.AddConnectedCamera(c);
    core.ConnectCamera(0, "127.0.0.2", 50001, "a", "b", 80);
    keys.Reply(0, AUTH_HTTP_AUTH_FAILED, nullptr);
    platform.Pump(core);
    ASSERT_EQ(frame.log.size(), 1u);
    EXPECT_EQ(frame.log[0], "Connected 0 10 " + std::string(103, 'x'));
}

// ---- key replies -----------------------------------------------------------------

struct KeyRow {
    const char* body;
    bool opens;
};

// A key is exactly 36 characters from the front of the body. The rows with a line break and with a
// space are also 36 long, so it is the character and not the length that turns them down.
TEST(LiveKeyReply, OnlyAKeyOfKeyCharactersMakesAUrl)
{
    const std::string key = Rig::KeyText();
    const KeyRow rows[] = {
        {"0123456789ABCDEF0123456789ABCDEF012", false},  // 35 characters
        {"0123456789ABCDEF0123456789ABCDEF0123", true},
        {"x@203.0.113.9:7000/0123456789ABCDEFGHIJKLMNOP", false},  // moves the stream elsewhere
        {"0123456789ABCDEF\r\n23456789ABCDEF0123", false},         // a new request line
        {"0123456789ABCDEF 123456789ABCDEF0123", false},
        {"", false},
    };
    for (const KeyRow& row : rows) {
        Rig r;
        r.Connect(0);
        r.keys.Reply(0, 0, row.body);
        r.Pump();
        EXPECT_EQ(r.engine.Called("0 URLOpen"), row.opens) << row.body;
        // A successful status with an unusable body ends like a failed login, and the slot is free
        // again.
        if (!row.opens) {
            EXPECT_EQ(r.frame.Take(), V({"Connected 0 10 Authentication failed"})) << row.body;
            EXPECT_EQ(r.core.Slot(0).key, -1);
        }
    }
}

// OpenCamera checks the key and the address itself and does not rely on the reply handler having
// done so. Both end up in the URL text, where a "/" or "@" would change what the URL points to.
// Its answer is 2, and no slot is taken.
TEST(LiveKeyReply, TheOpenRefusesAKeyGivenFromOutside)
{
    Rig r;
    r.AddCamera(0);
    EXPECT_EQ(r.core.OpenCamera(0, "127.0.0.2", 50001, "x@203.0.113.9:7000/AAAAAAAAAAAAAAAAAAA"), 2);
    EXPECT_EQ(r.core.OpenCamera(0, "127.0.0.2/x", 50001, Rig::KeyText().c_str()), 2);
    EXPECT_FALSE(r.engine.Called("0 URLOpen"));
    EXPECT_EQ(r.core.Slot(0).key, -1);
    EXPECT_EQ(r.core.OpenCamera(0, "127.0.0.2", 50001, Rig::KeyText().c_str()), 0);
    EXPECT_EQ(r.engine.Take(), V({("0 URLOpen " + kUrl0).c_str()}));
}

TEST(LiveKeyReply, DiagnosticsNameTheAddressNotTheKey)
{
    Rig r;
    // A refused open is the case that writes a diagnostic line, so there is something to search.
    r.engine.refuse = {"URLOpen"};
    r.Connect(0);
    r.keys.Reply(0, 0, Rig::KeyText('Q').c_str());
    r.Pump();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(r.platform.debug.empty());
    for (const std::string& d : r.platform.debug)
        EXPECT_EQ(d.find("QQQQ"), std::string::npos) << d;
    EXPECT_EQ(r.core.Slot(0).key, -1) << "a refused open frees the slot";
}

// The reply handler looks the camera up again by its key. With the record gone there is nothing to
// open, and the slot must not stay in opening.
TEST(LiveKeyReply, CameraRemovedWhileItsKeyWasOnItsWayFreesTheSlot)
{
    Rig r;
    r.Connect(0);
    r.config.RemoveConnectedCameraByKey(0);
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    EXPECT_EQ(r.core.Slot(0).key, -1);
    EXPECT_FALSE(r.engine.Called("0 URLOpen"));
}

TEST(LiveKeyReply, RequestThatCannotStartFreesTheSlot)
{
    Rig r;
    r.keys.refuseStart = true;
    // The answer is 0 even though the request did not start, so the caller learns of the failure
    // from the slot: its key is -1 and its URL text is empty.
    EXPECT_EQ(r.Connect(0), 0);
    EXPECT_EQ(r.core.Slot(0).key, -1);
    EXPECT_EQ(r.core.Slot(0).url[0], 0);
}

// ---- connect edge cases --------------------------------------------------------------

TEST(LiveConnect, AddressOpenUnderAnotherKeySwapsTheSlots)
{
    Rig r;
    r.AddCamera(1);
    int s0 = r.ConnectPlaying(0);
    int s1 = r.ConnectPlaying(1);
    r.engine.Take();
    size_t requests = r.keys.requests.size();
    // Key 1's record now says 127.0.0.2, where key 0 streams.
    EXPECT_EQ(r.core.ConnectCamera(1, "127.0.0.2", 50001, "admin", "1234", 80), 1);
    EXPECT_EQ(r.core.Slot(s0).key, 1);
    EXPECT_EQ(r.core.Slot(s0).render.userValue, 1u);
    EXPECT_EQ(r.core.Slot(s1).key, 0);
    EXPECT_EQ(r.core.Slot(s1).render.userValue, 0u);
    EXPECT_TRUE(r.engine.Take().empty()) << "nothing is opened or closed";
    EXPECT_EQ(r.keys.requests.size(), requests);
}

TEST(LiveConnect, AllSixteenSlotsTaken)
{
    Rig r;
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(r.Connect(k), 0);
    // Kept for comparison: a refused connect must leave all the slots with the keys they had.
    LiveSlot before[kLiveSlots];
    for (int i = 0; i < kLiveSlots; ++i)
        before[i] = r.core.Slot(i);
    // Key 3 would need a second slot for its new address and none is free. 0 is also the answer of
    // a connect that began, so the unchanged keys and the count of 16 requests are what show that
    // nothing happened.
    EXPECT_EQ(r.core.ConnectCamera(3, "127.0.0.77", 50001, "a", "b", 80), 0);
    EXPECT_EQ(r.core.OpenCamera(15, "127.0.0.78", 50001, Rig::KeyText().c_str()), 0) << "key 15 has its slot";
    for (int i = 0; i < kLiveSlots; ++i)
        EXPECT_EQ(r.core.Slot(i).key, before[i].key);
    EXPECT_EQ(r.keys.requests.size(), 16u);
}

// Each call has its own answer for a key out of range. The range must be checked before any search
// through the slots: free slots hold key -1, so CloseCamera(-1) would otherwise find one.
TEST(LiveConnect, KeysAreZeroToFifteen)
{
    Rig r;
    EXPECT_EQ(r.core.ConnectCamera(16, "127.0.0.2", 50001, "a", "b", 80), 0);
    EXPECT_TRUE(r.keys.requests.empty());
    EXPECT_EQ(r.core.CloseCamera(16, 0), 1);
    EXPECT_EQ(r.core.CloseCamera(-1, 0), 1);
    EXPECT_EQ(r.core.ReKeySlot(0, 16), 1);
    EXPECT_EQ(r.core.OpenCamera(16, "127.0.0.2", 50001, Rig::KeyText().c_str()), 2);
    EXPECT_EQ(r.core.IsOpen(16), 0);
    EXPECT_EQ(r.core.MotionLatch(16), -1);
}

// An acknowledgement counts only if its URL id is the one the slot holds now. Without that
// comparison a late message of an earlier stream would close or fail the stream that took over the
// slot.
TEST(LiveConnect, AcknowledgementOfAnUnknownUrlIdIsDropped)
{
    Rig r;
    int s = r.ConnectPlaying(0);
    r.frame.Take();
    r.engine.Take();
    r.engine.AckWithId(s, ZM_CMD_ACK_URLCLOSE, 77);
    r.engine.AckWithId(s, ZM_CMD_ACK_EXCEPTION, 77, 12);
    r.engine.AckWithId(5, ZM_CMD_ACK_URLOPEN, 1);  // a slot that holds nothing
    r.Pump();
    EXPECT_EQ(r.core.Slot(s).key, 0);
    EXPECT_TRUE(r.frame.Take().empty());
    EXPECT_TRUE(r.engine.Take().empty());
}

// ---- closing ---------------------------------------------------------------

struct CloseRow {
    // 0 is a plain close, 6 removes the camera from the configuration, 7 removes it and puts it
    // among the discovered ones.
    int reason;
    bool removed;     // from the configuration
    bool discovered;  // back in the discovered list
};

// During the key request there is no URL to close, so CloseCamera only notes the reason and
// answers 3. The open still goes ahead, and the close is posted when it is acknowledged; the
// removal waits for the close acknowledgement.
TEST(LiveClose, DuringTheKeyRequestClosesRightAfterTheOpen)
{
    const CloseRow rows[] = {{0, false, false}, {6, true, false}, {7, false, true}};
    for (const CloseRow& row : rows) {
        Rig r;
        // Log-off entries are switched on, so the empty log at the end means something.
        r.config.LogItems = 0x2;
        r.Connect(0);
        EXPECT_EQ(r.core.CloseCamera(0, row.reason), 3);
        // A plain close is stored as kLiveCloseStream, because 0 in this field means that no close
        // is pending.
        EXPECT_EQ(r.core.Slot(0).closeReason, row.reason ? row.reason : kLiveCloseStream);
        r.keys.Reply(0, 0, Rig::KeyText().c_str());
        r.Pump();
        r.engine.Take();
        r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
        r.Pump();
        EXPECT_EQ(r.engine.Take(), V({"0 URLClose 1"})) << row.reason;
        EXPECT_TRUE(r.frame.Take().empty()) << "nobody is told a stream connected that was never read";
        r.engine.Ack(0, ZM_CMD_ACK_URLCLOSE);
        r.Pump();
        EXPECT_EQ(r.core.Slot(0).key, -1);
        EXPECT_EQ(r.core.Slot(0).closeReason, 0) << "a freed slot carries no close reason on";
        EXPECT_EQ(r.config.FindCameraByKey(0) == nullptr, row.removed || row.discovered) << row.reason;
        EXPECT_EQ(r.config.IndexOfDiscoveredMac(Rig::Mac(0)) >= 0, row.discovered) << row.reason;
        EXPECT_TRUE(r.frame.Logs().empty()) << "a camera that never came on is not logged off";
    }
}

// The key request fails, so no close acknowledgement will ever come. The removal therefore has to
// be carried out where the failure is handled.
TEST(LiveClose, RemovalAskedForDuringAFailingKeyRequestStillHappens)
{
    Rig r;
    r.Connect(0);
    EXPECT_EQ(r.core.CloseCamera(0, kLiveCloseRemove), 3);
    EXPECT_EQ(r.core.CloseCamera(0, kLiveClosePlain), 3) << "a plain close does not undo the removal";
    r.keys.Reply(0, AUTH_HTTP_NO_CONNECTION, nullptr);
    r.Pump();
    EXPECT_EQ(r.config.FindCameraByKey(0), nullptr);
    EXPECT_EQ(r.core.Slot(0).key, -1);
}

// The order is fixed: log-off entry, removal of the tree item, then the refresh by MAC. The camera
// also loses its layout slot, and pane 3 is redrawn without it.
TEST(LiveClose, RemovingAPlayingCamera)
{
    Rig r;
    r.config.LogItems = 0x2;
    r.AddCamera(0)->Connected = 1;
    r.config.AssignLayoutSlot(3, Rig::Mac(0));
    int s = r.ConnectPlaying(0);
    r.frame.Take();
    r.display.Take();
    EXPECT_EQ(r.core.CloseCamera(0, kLiveCloseRemove), 0);
    // The second close answers 3 as one is already pending, and its plain reason must not replace
    // the removal.
    EXPECT_EQ(r.core.CloseCamera(0, kLiveClosePlain), 3);
    r.engine.Ack(s, ZM_CMD_ACK_URLCLOSE);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Log 5 0 0", "RemoveItem 0", ("ItemByMac " + Rig::Mac(0)).c_str()}));
    EXPECT_EQ(r.display.Take(), V({"Invalidate 3"}));
    EXPECT_EQ(r.config.FindCameraByKey(0), nullptr);
    EXPECT_EQ(r.config.FindLayoutSlot(Rig::Mac(0)), -1);
    EXPECT_EQ(r.core.Slot(s).key, -1);
}

// 2 is no slot, 6 a close the engine refused, 0 a close posted, 3 one already under way. After 6
// the slot is idle again, so the same close can be tried once more.
TEST(LiveClose, CloseResults)
{
    Rig r;
    EXPECT_EQ(r.core.CloseCamera(0, 0), 2) << "no slot";
    int s = r.ConnectPlaying(0);
    r.engine.refuse = {"URLClose"};
    EXPECT_EQ(r.core.CloseCamera(0, 0), 6);
    EXPECT_EQ(r.core.Slot(s).state, kLiveIdle);
    r.engine.refuse.clear();
    EXPECT_EQ(r.core.CloseCamera(0, 0), 0);
    EXPECT_EQ(r.core.CloseCamera(0, 0), 3);
}

// ---- races ------------------------------------------------------------------

TEST(LiveRace, KeyReplyInsideTheRequestStart)
{
    Rig r;
    // A refused connection on loopback answers before the start has returned.
    r.keys.replyInsideStart = true;
    r.keys.insideStatus = AUTH_HTTP_NO_CONNECTION;
    EXPECT_EQ(r.Connect(0), 0);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Connected 0 10 not connected"}));
    EXPECT_TRUE(r.keys.requests[0].closed) << "the request is released";
    EXPECT_EQ(r.core.Slot(0).key, -1);
    // So the next reconnect starts again instead of answering 3 for ever.
    EXPECT_EQ(r.Connect(0), 0);
    EXPECT_EQ(r.keys.requests.size(), 2u);

    // The same early reply, now with a key: it must open the stream as a later one would.
    Rig r2;
    r2.keys.replyInsideStart = true;
    r2.keys.insideStatus = 0;
    r2.keys.insideBody = Rig::KeyText();
    r2.Connect(0);
    r2.Pump();
    EXPECT_EQ(r2.engine.Take(), V({("0 URLOpen " + kUrl0).c_str()}));
}

// One pump takes the slot from the key reply to the track configuration. The acknowledgement is
// posted before URLOpen has returned, so the slot must be able to recognise it by the time the
// message is handled.
TEST(LiveRace, OpenAcknowledgedInsideUrlOpen)
{
    Rig r;
    r.engine.ackInsideOpen = true;
    r.Connect(0);
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Connected 0 0 Success", "Item 0"}));
    EXPECT_EQ(r.engine.Take(),
              V({("0 URLOpen " + kUrl0).c_str(), "0 GetURLInfo 1", "0 SetStreamConfig 1 render 0 hidden 2"}));
}

TEST(LiveRace, CameraBackAtANewAddressWhileItsOldStreamCloses)
{
    Rig r;
    r.AddCamera(3);
    r.ConnectPlaying(0);            // slot 0
    int old = r.ConnectPlaying(3);  // slot 1, at 127.0.0.5
    // The rest of the test depends on camera 3 being in slot 1, so that the slot freed below comes
    // before it in a search.
    ASSERT_EQ(old, 1);
    r.core.CloseCamera(0, 0);
    r.engine.Ack(0, ZM_CMD_ACK_URLCLOSE);
    r.Pump();  // slot 0 free again
    r.engine.Take();
    r.frame.Take();
    // DHCP gave camera 3 another address: it is opened there in slot 0
    // while its old stream in slot 1 closes.
    r.config.FindCameraByKey(3)->IP = "127.0.0.9";
    // For a short time two slots belong to camera 3. The old stream is closed and the new one asks
    // for its key without waiting for that close.
    EXPECT_EQ(r.core.ConnectCamera(3, "127.0.0.9", 50001, "admin", "1234", 80), 0);
    EXPECT_EQ(r.engine.Take(), V({"1 URLClose 1"}));
    EXPECT_EQ(r.core.Slot(0).key, 3);
    EXPECT_EQ(r.core.Slot(0).state, kLiveOpening);
    EXPECT_EQ(r.core.FindSlot(3), &r.core.Slot(0)) << "the key names the slot that is not closing";
    EXPECT_EQ(r.core.IsOpen(3), 1);
    // The old slot's close acknowledgement frees the old slot only.
    r.engine.Ack(old, ZM_CMD_ACK_URLCLOSE);
    r.Pump();
    EXPECT_EQ(r.core.Slot(old).key, -1);
    EXPECT_EQ(r.core.Slot(0).key, 3);
    // The new key reply lands on the new slot.
    r.keys.Reply(r.keys.requests.size() - 1, 0, Rig::KeyText('N').c_str());
    r.Pump();
    EXPECT_EQ(r.engine.Take(), V({("0 URLOpen ipca://" + Rig::KeyText('N') + "@127.0.0.9:50001 ZarvoView").c_str()}));
}

TEST(LiveRace, LateReplyOfAReleasedRequestIsDropped)
{
    Rig r;
    r.Connect(0);
    r.keys.requests[0].replied = true;  // its reply is held back
    // Exactly the limit, so the watchdog gives up the first request and frees the slot for the
    // next connect.
    r.platform.tickMs += kLiveKeyWaitMs;
    r.core.Watchdog();
    r.Connect(0);
    ASSERT_EQ(r.keys.requests.size(), 2u);
    ASSERT_TRUE(r.keys.requests[0].closed);
    // The first request's thread answers only now.
    r.keys.Reply(0, 0, Rig::KeyText('O').c_str());
    r.Pump();
    EXPECT_FALSE(r.engine.Called("0 URLOpen")) << "the reply of the released request does nothing";
    EXPECT_EQ(r.core.Slot(0).state, kLiveOpening);
}

// ---- setup and play failures ------------------------------------------------------

TEST(LiveSetup, FailedTrackConfigurationClosesAndTheFrameReopensLater)
{
    Rig r;
    r.AddCamera(0);
    // The frame answers the notice by closing the camera from inside the core's handler. The core
    // also wants this close, and the two must come to a single URLClose.
    r.frame.onException = [&](const LiveSlot& s, int) { r.core.CloseCamera(s.key, s.closeReason); };
    r.Connect(0);
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
    r.Pump();
    r.frame.Take();
    r.engine.Take();
    r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, ZM_ERR_NOT_SUPPORTED, 1);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Exception 0 7 Setup fail"}));
    EXPECT_EQ(r.engine.Take(), V({"0 URLClose 1"})) << "one close, the frame's is the pending one";
    r.engine.Ack(0, ZM_CMD_ACK_URLCLOSE);
    r.Pump();
    EXPECT_EQ(r.core.Slot(0).key, -1);
    EXPECT_EQ(r.Connect(0), 0);
    EXPECT_EQ(r.keys.requests.size(), 2u);
}

// The frame hears of the connection only after the description has been read, so it gets one
// notice with the error and none with Success.
TEST(LiveSetup, UnreadableDescriptionClosesInsteadOfStayingOpen)
{
    Rig r;
    r.engine.infoResult = ZM_ERR_NOT_ENOUGH_MEMORY;
    r.Connect(0);
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
    r.Pump();
    EXPECT_EQ(r.frame.Take(), V({"Connected 0 5 Setup fail"}));
    EXPECT_EQ(r.core.Slot(0).state, kLiveClosing);
}

// Play can fail in two places: URLPlay is refused on the spot, or it is accepted and fails in its
// acknowledgement. Both must end in the same notice and a closing slot.
TEST(LiveSetup, RefusedOrFailedPlayClosesTheStream)
{
    for (bool refused : {true, false}) {
        Rig r;
        r.Connect(0);
        r.keys.Reply(0, 0, Rig::KeyText().c_str());
        r.Pump();
        r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
        r.Pump();
        // Set before the configuration is acknowledged, because that acknowledgement makes the
        // core call URLPlay.
        if (refused)
            r.engine.refuse = {"URLPlay"};
        r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, 0, 1);
        r.Pump();
        if (!refused) {
            r.engine.Ack(0, ZM_CMD_ACK_URLPLAY, ZM_ERR_INVALID_STATE);
            r.Pump();
        }
        EXPECT_EQ(r.core.Slot(0).state, kLiveClosing) << refused;
        EXPECT_EQ(r.frame.log.back(), "Exception 0 3 Setup fail");
    }
}

// ---- watchdog ----------------------------------------------------------------

struct WatchRow {
    int phase;
    // Milliseconds the phase may last, counted from its own beginning.
    uint32_t limit;
    const char* frame;  // what the frame is told
    bool closes;        // a URL close is posted (else the request ends and the slot is free)
};

// A row answers all the steps before its phase and then falls silent. The comparisons with >= rely
// on the phase constants rising in the order key, open, configuration, play.
TEST(LiveWatchdog, EveryWaitingPhaseEnds)
{
    const WatchRow rows[] = {
        {kLiveWaitKey, kLiveKeyWaitMs, "Connected 0 13 connect timeout", false},
        {kLiveWaitOpen, kLiveOpenWaitMs, "Connected 0 13 Timeout Error", true},
        {kLiveWaitConfig, kLiveConfigWaitMs, "Exception 0 13 Timeout Error", true},
        {kLiveWaitPlay, kLivePlayWaitMs, "Exception 0 13 Timeout Error", true},
    };
    for (const WatchRow& row : rows) {
        Rig r;
        r.Connect(0);
        if (row.phase >= kLiveWaitOpen) {
            r.keys.Reply(0, 0, Rig::KeyText().c_str());
            r.Pump();
        }
        if (row.phase >= kLiveWaitConfig) {
            r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
            r.Pump();
        }
        if (row.phase >= kLiveWaitPlay) {
            r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, 0, 1);
            r.Pump();
        }
        ASSERT_EQ(r.core.Slot(0).wait, row.phase);
        r.frame.Take();
        r.engine.Take();
        // One millisecond short of the limit nothing may happen; at the limit itself the phase
        // ends.
        r.platform.tickMs += row.limit - 1;
        r.core.Watchdog();
        EXPECT_TRUE(r.frame.log.empty()) << row.phase << ": not before its time";
        r.platform.tickMs += 1;
        r.core.Watchdog();
        EXPECT_EQ(r.frame.Take(), V({row.frame})) << row.phase;
        if (row.closes) {
            EXPECT_EQ(r.engine.Take(), V({"0 URLClose 1"})) << row.phase;
            // The late open acknowledgement finds the slot closing and must not bring the stream
            // back or tell the frame a second time.
            if (row.phase == kLiveWaitOpen) {
                r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);  // the engine ends the open first
                r.Pump();
                EXPECT_TRUE(r.frame.log.empty());
            }
            r.engine.Ack(0, ZM_CMD_ACK_URLCLOSE);
            r.Pump();
        } else {
            // Without an engine URL there is no acknowledgement to wait for: the request is closed
            // and the slot is free at once.
            EXPECT_TRUE(r.keys.requests[0].closed);
        }
        EXPECT_EQ(r.core.Slot(0).key, -1) << row.phase;
        // And the next reconnect asks for a key again.
        EXPECT_EQ(r.Connect(0), 0);
        EXPECT_EQ(r.keys.requests.size(), 2u);
    }
}

// Together the two waits are two milliseconds short of both limits added up, far beyond what one
// phase may last. Nothing times out, because the key reply restarts the count for the open.
TEST(LiveWatchdog, AnswersInTimeRestartTheClock)
{
    Rig r;
    r.Connect(0);
    r.platform.tickMs += kLiveKeyWaitMs - 1;
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    r.platform.tickMs += kLiveOpenWaitMs - 1;
    r.core.Watchdog();
    EXPECT_EQ(r.core.Slot(0).state, kLiveOpening);
    EXPECT_TRUE(r.frame.log.empty());
}

// ---- mode and visibility --------------------------------------------------------

TEST(LiveMode, BackFromPlaybackShowsCamerasInLayoutSlotsOnly)
{
    Rig r;
    r.AddCamera(2);
    r.config.AssignLayoutSlot(0, Rig::Mac(0));
    r.config.AssignLayoutSlot(15, Rig::Mac(1));
    for (int k = 0; k < 3; ++k)
        r.ConnectPlaying(k);
    r.engine.Take();
    r.core.OnModeChanged(2);
    // Going to playback hides every stream, camera 2 included, although it was in no layout slot
    // and hidden before.
    EXPECT_EQ(r.engine.Take(), V({"0 SetTrackHidden 2", "1 SetTrackHidden 2", "2 SetTrackHidden 2"}));
    EXPECT_EQ(r.display.Take(), V({"Mode 2"}));
    r.core.OnModeChanged(1);
    // Camera 2 gets no call here and so stays hidden; it streams on without a pane.
    EXPECT_EQ(r.engine.Take(), V({"0 SetTrackHidden 0", "1 SetTrackHidden 0"}));
    EXPECT_EQ(r.display.Take(), V({"Mode 1"}));
}

// The answer is the hide value in force after the call, 0 for shown and 2 for hidden, not a
// success code. That is why a missing slot, a stream not yet playing and a refused change all give
// 2.
TEST(LiveMode, SetVideoShown)
{
    Rig r;
    EXPECT_EQ(r.core.SetVideoShown(0, true), 2) << "no slot";
    r.Connect(0);
    EXPECT_EQ(r.core.SetVideoShown(0, true), 2) << "not playing";
    r.keys.Reply(0, 0, Rig::KeyText().c_str());
    r.Pump();
    r.engine.Ack(0, ZM_CMD_ACK_URLOPEN);
    r.Pump();
    r.engine.Ack(0, ZM_CMD_ACK_SETSTREAMCONFIG, 0, 1);
    r.Pump();
    r.engine.Ack(0, ZM_CMD_ACK_URLPLAY);
    r.Pump();
    EXPECT_EQ(r.core.SetVideoShown(0, true), 0);
    EXPECT_EQ(r.core.SetVideoShown(0, true), 0);
    EXPECT_EQ(r.core.SetVideoShown(0, false), 2);
    r.engine.refuse = {"SetTrackHidden"};
    EXPECT_EQ(r.core.SetVideoShown(0, true), 2) << "refused: the value as it is";
}

TEST(LiveMode, PlayingDuringPlaybackStaysHidden)
{
    Rig r;
    r.AddCamera(0);
    r.config.AssignLayoutSlot(0, Rig::Mac(0));
    // The mode is set before the camera connects, and it outweighs the layout slot the camera has.
    r.display.mode = 2;
    r.ConnectPlaying(0);
    EXPECT_TRUE(r.engine.Called("0 SetTrackHidden 2"));
}

}  // namespace
