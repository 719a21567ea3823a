// The setup window's save and leave rules over stand-ins for the main frame
// and the services: what is asked, saved, logged and told, in order.
#include "ui/setup/setup_session.h"

#include "viewer_services/eventlog/event_log.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Plays both the main frame and the services, so calls to either side land in one list and a test
// can check their order across the two.
class Recorder : public SetupFrame, public SetupServices {
public:
    ViewerConfig live;
    std::vector<std::string> calls;
    std::deque<int> answers;  // of the boxes, in order; IDOK when empty
    int saveResult = 1;
    std::string under1GB = "To record, need at least %dGB of disk space";

    void SetMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) override
    {
        calls.push_back("box " + std::to_string(type) + " " + text);
        // 1 is the value of IDOK, so a test that sets no answers has each box confirmed.
        int a = 1;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        return a;
    }
    void HideVideoWindow() override { calls.push_back("hide video"); }
    void RepaintVideoArea() override { calls.push_back("repaint video"); }
    NVRConfigData* LiveConfig() override { return &live; }
    int SaveConfig() override
    {
        calls.push_back("save");
        // 1 stands for a complete save; a test sets 0 to play one that failed in part.
        return saveResult;
    }
    void ApplyQuotas() override { calls.push_back("quotas"); }
    int64_t RecordedBytes(int) override { return 0; }
    void WriteLog(int type, int key, int32_t value) override
    {
        calls.push_back("log " + std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(value));
    }
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        // Only the disk space warning can be replaced by a test. Other texts come back as the
        // caller's default, which is why the expected strings are the built-in English ones.
        if (std::string(key) == "Msg_Under1GB")
            return under1GB;
        return def;
    }
};

CameraRecord Camera()
{
    CameraRecord c;
    c.MAC = "00AABBCCDD01";
    c.IP = "127.0.0.20";
    return c;
}

// The number after "box" is the type handed to ShowMessageBox: 1 for the question that can be
// cancelled, 0 for a plain message.
const char* const kQuestion = "box 1 Do you want to save Configuration?";
const char* const kUnder = "box 0 To record, need at least 1GB of disk space";

TEST(SetupSession, GoToLiveWithoutAChangeLeavesAtOnce)
{
    Recorder r;
    r.live.AddConnectedCamera(Camera());
    r.live.Quotas[3] = 5000000000ULL;
    SetupSession s(&r, &r);
    s.EnterSetup();
    s.GoToLive();
    // The working copy equals the live store, so there is no question, no save and no log entry,
    // just the change of mode.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"mode 1"}));
}

TEST(SetupSession, CancelDropsTheChangeAndWritesNothing)
{
    Recorder r;
    r.live.AddConnectedCamera(Camera());
    SetupSession s(&r, &r);
    s.EnterSetup();
    // Edits go to the working copy. The live store is checked further down and must still hold 0
    // there.
    s.WorkingCopy().GetCameraAt(0)->Schedule[2][5] = 4;
    // 2 is the value of IDCANCEL.
    r.answers = {2};
    s.GoToLive();
    EXPECT_EQ(r.calls, (std::vector<std::string>{kQuestion, "mode 1"}));
    EXPECT_EQ(r.live.GetCameraAt(0)->Schedule[2][5], 0);
    // The next entry starts from the live store again.
    s.EnterSetup();
    EXPECT_TRUE(s.WorkingCopy().IsSameConfig(r.live));
}

TEST(SetupSession, OkSavesThenLeaves)
{
    Recorder r;
    r.live.AddConnectedCamera(Camera());
    r.live.Quotas[3] = 2000000000ULL;
    // Switches on the log item that lets a save write its "log 6 -1 0" entry.
    r.live.LogItems = 0x20;
    SetupSession s(&r, &r);
    s.EnterSetup();
    s.WorkingCopy().AlarmInterval = 30;
    s.GoToLive();
    // Quotas are applied before the save and the entry is logged after it. The mode changes once
    // all that is done, and the video area is repainted last.
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{kQuestion, "quotas", "save", "log 6 -1 0", "mode 1", "repaint video"}));
    EXPECT_EQ(r.live.AlarmInterval, 30);
}

TEST(SetupSession, SaveBelowOneGigabyteWarnsAndSavesAllTheSame)
{
    // 0x5F is the low seven bits without 0x20. The pair shows that exactly this bit decides about
    // the log entry, whatever else is switched on.
    for (int logItems : {0x20, 0x5F}) {
        Recorder r;
        r.live.LogItems = logItems;
        SetupSession s(&r, &r);
        s.EnterSetup();
        // One byte below 1,000,000,000, so the warning must appear. It doesn't stop the save: the
        // value still reaches the live store.
        s.WorkingCopy().Quotas[3] = 999999999ULL;
        s.ApplyConfiguration();
        std::vector<std::string> want = {"quotas", kUnder, "save"};
        if (logItems & 0x20)
            want.push_back("log 6 -1 0");
        EXPECT_EQ(r.calls, want) << "LogItems " << logItems;
        EXPECT_EQ(r.live.Quotas[3], 999999999ULL);
    }
}

TEST(SetupSession, TheWarningTakesOnlyATextWithOneIntegerConversion)
{
    // The text comes from a language file and is used as a format, so one that doesn't have
    // exactly one %d is replaced by the default. "%d%% GB" passes, as %% is a literal percent sign
    // and takes no argument.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"%s%s%n", "To record, need at least 1GB of disk space"},
        {"%d and %d GB", "To record, need at least 1GB of disk space"},
        {"no number", "To record, need at least 1GB of disk space"},
        {"Au moins %d Go", "Au moins 1 Go"},
        {"%d%% GB", "1% GB"},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.under1GB = c.text;
        SetupSession s(&r, &r);
        EXPECT_EQ(s.Under1GBText(), c.shown) << c.text;
    }
}

TEST(SetupSession, AnIncompleteSaveIsToldAndStillLogged)
{
    Recorder r;
    r.live.Quotas[2] = 5000000000ULL;
    r.live.LogItems = 0x20;
    // The message comes after the save and before the log entry, which is written even though the
    // save was incomplete.
    r.saveResult = 0;
    SetupSession s(&r, &r);
    s.EnterSetup();
    s.ApplyConfiguration();
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{
                  "quotas", "save", "box 0 The holiday file or the camera logins could not be saved.", "log 6 -1 0"}));
}

TEST(SetupSession, QuotasAddUpWithoutWrapping)
{
    ViewerConfig c;
    // Plain 64-bit addition would wrap UINT64_MAX + 5 round to 4 and look like a tiny quota. The
    // sum has to stop at INT64_MAX, the top of the signed result.
    c.Quotas[0] = UINT64_MAX;
    c.Quotas[26] = 5;
    EXPECT_EQ(SetupSession::QuotaSum(c), INT64_MAX);
    ViewerConfig small;
    small.Quotas[4] = 400000000ULL;
    small.Quotas[7] = 500000000ULL;
    // Ordinary values are simply added across drives: 400,000,000 + 500,000,000.
    EXPECT_EQ(SetupSession::QuotaSum(small), 900000000);
}

}  // namespace
