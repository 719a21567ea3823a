// The add-camera attempt against the real in-memory store and a stand-in live
// window that logs every call: each way an attempt ends, what the store holds
// afterwards, and what was opened and closed.
#include "mainwindow/panels/add_camera_flow.h"

#include "viewer_services/http/auth_http_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Digits and lower-case letters, 10 + 26 = 36. The invalid key used further down has the same
// length but an '@' in place of the 'g', so it is refused for its character and not for its size.
const char kKey[] = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 key characters

// Nothing here answers by itself. The tests play the outside world by calling OnAuthReply, OnTimer
// or OnCameraConnected and by editing the store, so each attempt runs step by step without threads
// or real time.
class StandInHost : public AddCameraHost {
public:
    // Calls in the order they came, as plain text lines that the tests compare whole.
    std::vector<std::string> log;
    bool requestStarts = true;
    // Zero lets the open go ahead; the tests use 2 for a refusal.
    int openResult = 0;
    int closeResult = 0;  // 2: the camera had no live slot
    bool recording = false;
    bool timer = false;
    bool waiting = false;
    int token = 0;

    // The address of token serves as an opaque non-null handle; the flow has a request outstanding
    // once it gets one.
    void* RequestAuthKey(const std::string& ip, uint16_t webPort, const std::string& id,
                         const std::string& pwd) override
    {
        log.push_back("request " + ip + ":" + std::to_string(webPort) + " " + id + "/" + pwd);
        return requestStarts ? &token : nullptr;
    }
    // These texts reach the flow's status unchanged, so the expected statuses in the tests repeat
    // them word for word.
    std::string AuthResultText(void*, int status) override
    {
        log.push_back("result " + std::to_string(status));
        return status == AUTH_HTTP_OK         ? "Success"
            : status == AUTH_HTTP_AUTH_FAILED ? "Authentication failed"
                                              : "Bad reply";
    }
    void CloseAuthRequest(void*) override { log.push_back("close request"); }
    int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) override
    {
        log.push_back("open " + std::to_string(key) + " " + ip + ":" + std::to_string(port) + " " + authKey);
        return openResult;
    }
    int CloseCamera(int key, int reason) override
    {
        log.push_back("close " + std::to_string(key) + " reason " + std::to_string(reason));
        return closeResult;
    }
    bool IsRecording(int) override { return recording; }
    void RecordEnd(int key, int reason) override
    {
        log.push_back("record end " + std::to_string(key) + " reason " + std::to_string(reason));
    }
    void SetWaiting(bool w) override { waiting = w; }
    void SetPollTimer(bool r) override { timer = r; }
    // Handing back the default means the tests compare against the flow's built-in English texts,
    // with no language file involved.
    std::string Text(const char*, const char* def) override { return def; }

    // Matches a full line, not a part of one: "close 0" would not find "close 0 reason 6".
    bool Logged(const std::string& line) const
    {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }
};

// The fields are fixed character arrays filled with strcpy, so the arguments have to be short
// enough for them.
DiscoveredCamera Found(const char* mac, const char* ip)
{
    DiscoveredCamera d;
    std::strcpy(d.MAC, mac);
    std::strcpy(d.IP, ip);
    std::strcpy(d.Name, "Gate");
    std::strcpy(d.Firmware, "1.2.3");
    std::strcpy(d.Model, "ZV-100");
    return d;
}

// The stored password differs from both "right" and "wrong", so a test can tell which of the three
// a record holds. No key is given here; the tests expect the first camera added to have key 0.
CameraRecord Configured(const std::string& mac, const std::string& ip, bool connected)
{
    CameraRecord c;
    c.MAC = mac;
    c.IP = ip;
    c.Name = "old " + mac;
    c.ID = "admin";
    c.PWD = "stored";
    c.Connected = connected;
    return c;
}

// The ports are left at their defaults, which show up in the logged lines as 80 for the key
// request and 50001 for the video.
AddCameraFields Typed(const std::string& ip, const std::string& pwd = "right")
{
    AddCameraFields f;
    f.ip = ip;
    f.id = "admin";
    f.pwd = pwd;
    return f;
}

// Declare the rig before the flow that is built on it: locals are destroyed in reverse order, so
// the store and host then outlive the flow.
struct Rig {
    ViewerConfig store;
    StandInHost host;
};

// Ticks until the flow leaves its wait; answers how many it took.
int TickUntilIdle(AddCameraFlow& flow, int limit = 100)
{
    // The limit turns a wait that would not end into a failed expectation instead of a hanging
    // test.
    int n = 0;
    while (flow.busy() && n < limit) {
        flow.OnTimer();
        ++n;
    }
    return n;
}

// The ways an attempt for a new camera ends, each with the status shown, the
// store afterwards and what was closed.
TEST(AddCameraFlow, NewCameraEndings)
{
    enum Ending {
        kWrongPassword,
        kKeyNotValid,
        kOpenRefused,
        kStatusError,
        kTimeOut,
        kCancelWhileOpening,
        kNoKeyReply
    };
    // Read camerasAfter together with closeHasSlot. A status error on a typed camera with a live
    // slot leaves 1 camera, since the close is still under way; on a found camera without a slot
    // it leaves 0.
    struct Row {
        Ending ending;
        bool found;  // picked from the discovered list (else typed by address)
        std::string status;
        int camerasAfter;
        std::string closeLine;  // "" none
        bool closeHasSlot;      // the live window still had a slot to close
    } rows[] = {
        {kWrongPassword, false, "Authentication failed", 0, "", true},
        {kKeyNotValid, true, "Bad reply", 0, "", true},
        {kOpenRefused, true, "Connect failed", 0, "", true},
        {kOpenRefused, false, "Connect failed", 0, "", true},
        {kStatusError, false, "Login refused", 1, "close 0 reason 6", true},
        {kStatusError, true, "Login refused", 0, "close 0 reason 7", false},
        {kTimeOut, false, "no response", 1, "close 0 reason 6", true},
        {kTimeOut, true, "no response", 1, "close 0 reason 7", true},
        {kTimeOut, false, "no response", 0, "close 0 reason 6", false},
        {kCancelWhileOpening, false, "Connecting... Please wait!", 1, "close 0 reason 6", true},
        {kNoKeyReply, false, "no response", 0, "close request", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ending) + (row.found ? " found" : " typed"));
        Rig rig;
        rig.store.OnCameraDiscovered(Found("0011223344AA", "127.0.0.21"));
        // A result of 2 tells the flow that there is no slot to wait for, so the record can go at
        // once.
        rig.host.closeResult = row.closeHasSlot ? 0 : 2;
        AddCameraFlow flow(rig.store, rig.host, row.found ? "0011223344AA" : "");
        AddCameraFields f = flow.Open();
        if (!row.found)
            f.ip = "127.0.0.30";
        f.id = "admin";
        f.pwd = row.ending == kWrongPassword ? "wrong" : "right";
        flow.OnOk(f);
        ASSERT_EQ(flow.status(), "Connecting... Please wait!");
        // Has to be set before the reply is delivered, because the flow opens the camera from
        // within OnAuthReply.
        if (row.ending == kOpenRefused)
            rig.host.openResult = 2;
        switch (row.ending) {
        case kWrongPassword:
            flow.OnAuthReply(AUTH_HTTP_AUTH_FAILED, nullptr);
            break;
        case kKeyNotValid:
            flow.OnAuthReply(AUTH_HTTP_OK, "0123456789abcdef@hijklmnopqrstuvwxyz");
            break;
        // No reply is delivered at all. The ticks alone end the wait, and the request still
        // outstanding is closed; no camera was added yet, so none remains.
        case kNoKeyReply:
            TickUntilIdle(flow);
            break;
        default:
            flow.OnAuthReply(AUTH_HTTP_OK, kKey);
            break;
        }
        // The live stream reports its failure through the record's StatusText. One tick is enough
        // for the flow to notice the text, give up and show it as its own status.
        if (row.ending == kStatusError) {
            rig.store.FindCameraByKey(0)->StatusText = "Login refused";
            flow.OnTimer();
        }
        // The ticks are counted from the key's arrival, when the camera was opened. The exact
        // number is checked, so a wait that is shorter or longer fails.
        if (row.ending == kTimeOut) {
            EXPECT_EQ(TickUntilIdle(flow), 31);
        }
        AddCameraFlow::Result r = AddCameraFlow::kStay;
        if (row.ending == kCancelWhileOpening)
            r = flow.OnCancel();
        // A failed attempt keeps the dialog open for another try; just the cancel ends it.
        EXPECT_EQ(r, row.ending == kCancelWhileOpening ? AddCameraFlow::kEndCancel : AddCameraFlow::kStay);
        EXPECT_FALSE(flow.busy());
        EXPECT_FALSE(rig.host.timer);
        EXPECT_FALSE(rig.host.waiting);
        EXPECT_EQ(flow.status(), row.status);
        // Every ending listed here gives up its claim on the pending camera, even where the record
        // itself stays until its slot has closed.
        EXPECT_EQ(rig.store.PendingCameraKey, -1);
        // A slot that is still closing keeps the camera (and so its key) until
        // its acknowledgement removes it; otherwise it is gone at once.
        EXPECT_EQ(rig.store.GetCameraCount(), row.camerasAfter);
        if (!row.closeLine.empty()) {
            EXPECT_TRUE(rig.host.Logged(row.closeLine));
        }
        // A found camera left the discovered list when it was added, so giving it up has to put it
        // back or the user could not pick it again.
        if (row.found && row.camerasAfter == 0) {  // back in the discovered list
            EXPECT_NE(rig.store.FindDiscoveredCamera("0011223344AA"), nullptr);
        }
    }
}

// The camera is picked by its address here, where the endings test picks it by MAC; the flow
// accepts either.
TEST(AddCameraFlow, FoundCameraConnectsWithTheSearchDetails)
{
    Rig rig;
    rig.store.OnCameraDiscovered(Found("0011223344AA", "127.0.0.21"));
    AddCameraFlow flow(rig.store, rig.host, "127.0.0.21");
    AddCameraFields f = flow.Open();
    EXPECT_EQ(f.ip, "127.0.0.21");
    f.id = "admin";
    f.pwd = "right";
    flow.OnOk(f);
    flow.OnAuthReply(AUTH_HTTP_OK, kKey);
    ASSERT_EQ(rig.store.GetCameraCount(), 1);
    CameraRecord* cam = rig.store.GetCameraAt(0);
    EXPECT_EQ(cam->MAC, "0011223344AA");
    EXPECT_EQ(cam->Name, "Gate");
    EXPECT_EQ(cam->Firmware, "1.2.3");
    EXPECT_EQ(cam->PWD, "right");
    EXPECT_TRUE(rig.host.Logged("open 0 127.0.0.21:50001 " + std::string(kKey)));
    EXPECT_TRUE(rig.host.waiting);
    // Key 5 is not the pending camera, so its connection must not end this dialog. Key 0 is, and
    // does.
    EXPECT_EQ(flow.OnCameraConnected(5), AddCameraFlow::kStay);  // another camera
    EXPECT_EQ(flow.OnCameraConnected(0), AddCameraFlow::kEndOk);
    // Unlike after a failure, the pending key still names the new camera once the attempt has
    // succeeded.
    EXPECT_EQ(rig.store.PendingCameraKey, 0);
    EXPECT_FALSE(rig.host.waiting);
}

// Without a MAC the folder key falls back to address and port, which gives the camera an identity
// before its stream has spoken.
TEST(AddCameraFlow, TypedCameraHasNoMacUntilItsStreamReportsOne)
{
    Rig rig;
    AddCameraFlow flow(rig.store, rig.host, "");
    flow.OnOk(Typed("127.0.0.30"));
    flow.OnAuthReply(AUTH_HTTP_OK, kKey);
    ASSERT_EQ(rig.store.GetCameraCount(), 1);
    EXPECT_EQ(rig.store.GetCameraAt(0)->MAC, "");
    EXPECT_EQ(rig.store.GetCameraAt(0)->FolderKey(), "127.0.0.30:50001");
}

// A camera given up on while its slot still closes is not taken for the
// next attempt at the same address: that one adds a camera of its own, under
// another key, which the pending close cannot remove.
TEST(AddCameraFlow, RetryAfterTimeOutDoesNotReuseTheClosingCamera)
{
    // closeResult stays 0, so the timed-out camera keeps its record and key 0 while its slot
    // closes. The second attempt gets key 1, and removing key 0 afterwards leaves it untouched.
    Rig rig;
    AddCameraFlow flow(rig.store, rig.host, "");
    flow.OnOk(Typed("127.0.0.30"));
    flow.OnAuthReply(AUTH_HTTP_OK, kKey);
    TickUntilIdle(flow);
    ASSERT_TRUE(rig.host.Logged("close 0 reason 6"));
    flow.OnOk(Typed("127.0.0.30"));
    flow.OnAuthReply(AUTH_HTTP_OK, kKey);
    EXPECT_EQ(rig.store.PendingCameraKey, 1);
    EXPECT_TRUE(rig.host.Logged("open 1 127.0.0.30:50001 " + std::string(kKey)));
    rig.store.RemoveConnectedCameraByKey(0);  // the close acknowledgement
    // The connection is noticed by polling here: the next tick sees Connected and ends the dialog,
    // with no call of OnCameraConnected.
    rig.store.FindCameraByKey(1)->Connected = 1;
    EXPECT_EQ(flow.OnTimer(), AddCameraFlow::kEndOk);
}

// A configured camera takes the typed credentials only once they proved right.
TEST(AddCameraFlow, ConfiguredCameraKeepsItsPasswordUntilTheKeyIsGiven)
{
    // The record is checked after each step: OK leaves "stored" in place, so does the failed
    // reply, and the valid key finally replaces it with "right".
    Rig rig;
    rig.store.AddConnectedCamera(Configured("0011223344BB", "127.0.0.22", false));
    AddCameraFlow flow(rig.store, rig.host, "0011223344BB");
    AddCameraFields f = flow.Open();
    // Opening the dialog on a configured camera already claims it as pending, before OK is
    // pressed.
    EXPECT_EQ(rig.store.PendingCameraKey, 0);
    EXPECT_EQ(f.ip, "127.0.0.22");
    // The stored password is not filled into the dialog, so the user has to type one.
    EXPECT_EQ(f.pwd, "");
    f.pwd = "wrong";
    flow.OnOk(f);
    EXPECT_EQ(rig.store.GetCameraAt(0)->PWD, "stored");
    flow.OnAuthReply(AUTH_HTTP_AUTH_FAILED, nullptr);
    EXPECT_EQ(rig.store.GetCameraAt(0)->PWD, "stored");
    EXPECT_EQ(rig.store.GetCameraAt(0)->StatusText, "Authentication failed");
    f.pwd = "right";
    flow.OnOk(f);
    flow.OnAuthReply(AUTH_HTTP_OK, kKey);
    EXPECT_EQ(rig.store.GetCameraAt(0)->PWD, "right");
    // A failed open of a configured camera leaves it configured, with the text.
    Rig rig2;
    rig2.store.AddConnectedCamera(Configured("0011223344BB", "127.0.0.22", false));
    // The key is granted and the open then fails. A new camera would be dropped at this point; a
    // configured one has to survive.
    rig2.host.openResult = 2;
    AddCameraFlow flow2(rig2.store, rig2.host, "0011223344BB");
    flow2.OnOk(flow2.Open());
    flow2.OnAuthReply(AUTH_HTTP_OK, kKey);
    EXPECT_EQ(rig2.store.GetCameraCount(), 1);
    EXPECT_EQ(rig2.store.GetCameraAt(0)->StatusText, "Connect failed");
    EXPECT_EQ(rig2.store.PendingCameraKey, -1);
}

TEST(AddCameraFlow, RefusalsStartNoRequest)
{
    // The last row fixes the order of the checks: with 16 cameras configured and one of them at
    // the typed address, the flow reports the connected camera and not the full list. Its web port
    // 81 differs from the usual one, which shows that the web port does not make it another
    // camera.
    struct Row {
        int configured;  // cameras configured before, on 127.0.0.(40+i)
        bool connected;
        std::string ip;
        int webPort;
        std::string status;
    } rows[] = {
        {1, true, "127.0.0.40", 80, "The camera is aleady connected."},
        {16, false, "127.0.0.99", 80, "exceed camera number, up to 128 cameras."},
        {16, true, "127.0.0.40", 81, "The camera is aleady connected."},  // same video port
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ip);
        Rig rig;
        for (int i = 0; i < row.configured; ++i) {
            char mac[32];
            // Gives each camera a MAC of its own, ending in 00 to 0F for 16 cameras, so that the
            // store does not take two of them for the same one.
            std::snprintf(mac, sizeof mac, "0011223344%02X", i);
            rig.store.AddConnectedCamera(Configured(mac, "127.0.0." + std::to_string(40 + i), row.connected));
        }
        AddCameraFlow flow(rig.store, rig.host, "");
        AddCameraFields f = Typed(row.ip);
        f.webPort = row.webPort;
        flow.OnOk(f);
        EXPECT_EQ(flow.status(), row.status);
        EXPECT_FALSE(flow.busy());
        // An empty log proves that the refusal came before any call that opens, closes or requests
        // something.
        EXPECT_TRUE(rig.host.log.empty());
        EXPECT_EQ(rig.store.GetCameraCount(), row.configured);
    }
}

// The second OK must not start a second request, hence exactly one logged line. After the failed
// reply the flow is idle again, and the same dialog can send the corrected password.
TEST(AddCameraFlow, SecondOkWhileBusyIsIgnoredAndOkAfterAFailureRetries)
{
    Rig rig;
    AddCameraFlow flow(rig.store, rig.host, "");
    flow.OnOk(Typed("127.0.0.30", "wrong"));
    flow.OnOk(Typed("127.0.0.30", "wrong"));
    EXPECT_EQ(rig.host.log.size(), 1u);
    flow.OnAuthReply(AUTH_HTTP_AUTH_FAILED, nullptr);
    flow.OnOk(Typed("127.0.0.30", "right"));
    EXPECT_TRUE(rig.host.Logged("request 127.0.0.30:80 admin/right"));
    EXPECT_TRUE(flow.busy());
}

// A request still outstanding is closed when the dialog ends, and its late
// reply is not taken.
TEST(AddCameraFlow, OutstandingRequestIsClosedOnCancelAndDestroy)
{
    // Both ways out are tried: cancel followed by destruction, and destruction alone.
    for (bool cancel : {true, false}) {
        Rig rig;
        AddCameraFlow flow(rig.store, rig.host, "");
        flow.OnOk(Typed("127.0.0.30"));
        if (cancel) {
            EXPECT_EQ(flow.OnCancel(), AddCameraFlow::kEndCancel);
        }
        flow.OnDestroy();
        // Closes are counted rather than looked up, because cancel and destroy both run in the
        // first pass and the request must be closed once, not twice.
        int closes = 0;
        for (const auto& l : rig.host.log)
            closes += l == "close request";
        EXPECT_EQ(closes, 1);
        // The key is valid, so the camera count would rise to 1 if the flow still listened.
        flow.OnAuthReply(AUTH_HTTP_OK, kKey);
        EXPECT_EQ(rig.store.GetCameraCount(), 0);
    }
}

// A typed camera that turns out to carry a configured camera's MAC takes its
// settings; the older one, when connected, is closed with reason 6 (after
// its recording ended, when it recorded).
TEST(AddCameraFlow, DuplicatesAreRetiredIntoTheNewCamera)
{
    // The rows go from an idle older camera, for which no close is expected, to a connected one
    // and then one that is also recording.
    struct Row {
        bool connected, recording;
        std::string line;  // "" none
    } rows[] = {{false, false, ""}, {true, false, "close 0 reason 6"}, {true, true, "record end 0 reason 6"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Rig rig;
        rig.host.recording = row.recording;
        CameraRecord old = Configured("0011223344CC", "127.0.0.50", row.connected);
        old.Name = "Old name";
        rig.store.AddConnectedCamera(old);
        AddCameraFlow flow(rig.store, rig.host, "");
        flow.OnOk(Typed("127.0.0.30"));
        flow.OnAuthReply(AUTH_HTTP_OK, kKey);
        // The typed address differs from the older camera's, so nothing links the two yet and the
        // new record gets key 1 beside key 0.
        ASSERT_EQ(rig.store.PendingCameraKey, 1);
        // The stream reported its MAC (the main frame's part).
        rig.store.FindCameraByKey(1)->MAC = "0011223344CC";
        // Set after the MAC, so that the tick which finds the camera connected can already see
        // that both records are the same device.
        rig.store.FindCameraByKey(1)->Connected = 1;
        EXPECT_EQ(flow.OnTimer(), AddCameraFlow::kEndOk);
        if (!row.line.empty()) {
            EXPECT_TRUE(rig.host.Logged(row.line));
        }
        // The older record is gone at once, even though closeResult 0 says that its slot is still
        // closing.
        ASSERT_EQ(rig.store.GetCameraCount(), 1);
        CameraRecord* cam = rig.store.FindCameraByKey(1);
        ASSERT_NE(cam, nullptr);
        // The merged record mixes both: the name comes from the older camera, while the address
        // and password are the ones that just worked.
        EXPECT_EQ(cam->Name, "Old name");
        EXPECT_EQ(cam->IP, "127.0.0.30");
        EXPECT_EQ(cam->PWD, "right");
    }
}

}  // namespace
