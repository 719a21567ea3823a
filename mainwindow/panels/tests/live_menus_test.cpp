// The live-mode menus' state: latch groups through click sequences, the
// layout menu's commands against a logging stand-in, the clock texts and
// the force-recording toggle with a stand-in file.
#include "mainwindow/panels/live_menus.h"

#include "mainwindow/video/slot_picture.h"
#include "viewer_services/recording/record_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

// A click on a latch button toggles it (the button's own behaviour), then
// the group's release rule runs.
void Click(LayoutMenuLogic& menu, int id)
{
    // Ids are absolute while IsOn counts from 0, so 2102 becomes 1. The toggle must come before
    // OnCommand: a second click on 2X2 first turns it off, and the command then turns it on again.
    menu.OnButtonReleased(id, !menu.IsOn(id - LayoutMenuLogic::kFirstId));
    menu.OnCommand(id);
}

// Keeps the state that it logs changes of, so a later question from the menu gets an answer that
// fits the earlier commands.
class Display : public LayoutMenuHost {
public:
    std::vector<std::string> log;
    int layout = 1;
    bool rotating = false;
    void SetLayout(int code) override
    {
        log.push_back("layout " + std::to_string(code));
        layout = code;
    }
    int CurrentLayout() override { return layout; }
    bool RotationRunning() override { return rotating; }
    // Flips the flag as well as logging. In the row where 4X4 stops a rotation, the second toggle
    // follows from the first having left it running.
    void ToggleRotation() override
    {
        log.push_back("toggle rotation");
        rotating = !rotating;
    }
    void EnterFullScreen() override { log.push_back("full screen"); }
};

// One character per button in id order, so the last one belongs to id 2108.
std::string OnButtons(const LayoutMenuLogic& m)
{
    std::string s;
    for (int i = 0; i < LayoutMenuLogic::kButtons; ++i)
        s += m.IsOn(i) ? '1' : '0';
    return s;
}

TEST(LayoutMenu, ClickSequences)
{
    struct Row {
        const char* what;
        // Button ids do not run parallel to layout codes: 2101 to 2104 ask for layouts 0, 1, 5 and
        // 8.
        std::vector<int> clicks;
        bool rotatingBefore;
        std::string buttons;  // 1X1 2X2 3X3 4X4 1P7 1P12 full rotation
        // Order counts. With rotation running, a click on 4X4 must first log the toggle that stops
        // it and then "layout 8"; the refused rotation click in 4X4 logs nothing of its own.
        std::vector<std::string> log;
    } rows[] = {
        {"2X2 twice stays on", {2102, 2102}, false, "01000000", {"layout 1", "layout 1"}},
        {"3X3 releases 2X2", {2102, 2103}, false, "00100000", {"layout 1", "layout 5"}},
        {"rotation in 4X4 springs back", {2104, 2108}, false, "00010000", {"layout 8"}},
        {"rotation elsewhere toggles it", {2101, 2108}, false, "10000001", {"layout 0", "toggle rotation"}},
        {"4X4 stops a running rotation",
         {2108, 2104},
         false,
         "00010000",
         {"toggle rotation", "toggle rotation", "layout 8"}},
        {"full screen", {2107}, false, "01000010", {"full screen"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Display display;
        LayoutMenuLogic menu(display);
        // Puts the menu in the 2X2 state the display starts with. It sets buttons without calling
        // the host, so the log holds the clicks' commands alone.
        menu.SelectLayout(1, true);
        for (int id : row.clicks)
            Click(menu, id);
        EXPECT_EQ(OnButtons(menu), row.buttons);
        EXPECT_EQ(display.log, row.log);
    }
}

TEST(LayoutMenu, SelectLayoutAndModeChange)
{
    Display display;
    LayoutMenuLogic menu(display);
    const struct {
        int code;
        std::string buttons;
    } rows[] = {{0, "10000000"}, {1, "01000000"}, {5, "00100000"}, {8, "00010000"}, {4, "00001000"},
                {7, "00000100"}, {2, "00000000"}, {3, "00000000"}, {6, "00000000"}, {10, "00000000"}};
    for (const auto& row : rows) {
        // The same menu runs through all rows, so each one also shows that the previous button was
        // released. Codes without a button, such as 2 or 10, leave all of them off.
        menu.SelectLayout(row.code, true);
        EXPECT_EQ(OnButtons(menu), row.buttons) << row.code;
    }
    menu.SelectLayout(1, true);
    // Codes 11 and 12 add their buttons to the layout button instead of replacing it.
    menu.SelectLayout(12, true);
    menu.SelectLayout(11, true);
    EXPECT_EQ(OnButtons(menu), "01000011");
    menu.SelectLayout(11, false);
    // Code 12 is still on here and is released with one rotation toggle. The menu goes by its own
    // button: the display's flag is false before this call and true before the next, which does
    // nothing.
    menu.OnModeChanged();
    EXPECT_EQ(OnButtons(menu), "01000000");
    EXPECT_EQ(display.log, std::vector<std::string>{"toggle rotation"});
    menu.OnModeChanged();  // not rotating: nothing
    EXPECT_EQ(display.log.size(), 1u);
}

TEST(ModeMenu, ButtonsAndPlaybackGuard)
{
    ModeMenuLogic menu;
    menu.UpdateButtons(1);
    EXPECT_TRUE(menu.IsOn(ModeMenuLogic::kLive));
    menu.OnButtonReleased(ModeMenuLogic::kLive, false);  // released outside: back on
    EXPECT_TRUE(menu.IsOn(ModeMenuLogic::kLive));
    // Latching one button releases the rest of the group, so live goes off.
    menu.OnButtonReleased(ModeMenuLogic::kPlayback, true);
    EXPECT_FALSE(menu.IsOn(ModeMenuLogic::kLive));
    menu.UpdateButtons(3);
    EXPECT_TRUE(menu.IsOn(ModeMenuLogic::kLogs));
    EXPECT_FALSE(menu.IsOn(ModeMenuLogic::kPlayback));
    // A mode without a button of its own releases them all.
    menu.UpdateButtons(7);
    for (int id = ModeMenuLogic::kSetup; id <= ModeMenuLogic::kRefresh; ++id)
        EXPECT_FALSE(menu.IsOn(id));

    // The three refusals each change one argument of this allowed call, so every condition is seen
    // to block by itself.
    EXPECT_TRUE(ModeMenuLogic::PlaybackAllowed(1, 0, 0));
    EXPECT_FALSE(ModeMenuLogic::PlaybackAllowed(2, 0, 0));
    EXPECT_FALSE(ModeMenuLogic::PlaybackAllowed(1, 3, 0));
    EXPECT_FALSE(ModeMenuLogic::PlaybackAllowed(1, 0, 4));  // a second quick click
}

TEST(Clock, Texts)
{
    struct tm t = {};
    // tm counts years from 1900 and months from 0, so 124 and 1 give 2024/02. The one-digit values
    // check the zero padding.
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 3;
    t.tm_sec = 7;
    ClockTexts c = FormatClock(t);
    EXPECT_EQ(c.date, "2024/02/05");
    EXPECT_EQ(c.time, "09:03:07");
}

class File : public ForceRecordingHost {
public:
    std::vector<std::string> messages;
    std::vector<int> written;
    bool writable = true;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // A failed write leaves written empty, so the rows can tell an attempt that failed from a
    // value that reached the file.
    bool WriteForceRecording(int value) override
    {
        if (writable)
            written.push_back(value);
        return writable;
    }
    std::string Text(const char*, const char* def) override { return def; }
};

TEST(ForceRecording, Toggle)
{
    // before is the stored flag, nowOn the state the click gave the button, and shown the state
    // the button should end up in. When storage is short or the write fails, turning on gives
    // shown false and after 0, so button, store and file agree.
    struct Row {
        bool shortStorage, writable, before, nowOn;
        bool shown;
        int after;
        std::vector<int> written;
        bool message;
    } rows[] = {
        {false, true, false, true, true, 1, {1}, false},  {false, true, true, false, false, 0, {0}, false},
        {true, true, false, true, false, 0, {}, true},     // refused: stays off, file unchanged
        {true, true, true, false, false, 0, {0}, false},   // released with the flag set: written as 0
        {false, false, false, true, false, 0, {}, false},  // the file could not be written
    };
    for (const Row& row : rows) {
        ViewerConfig store;
        store.ShortStorage = row.shortStorage;
        store.ForceRecording = row.before;
        File file;
        file.writable = row.writable;
        EXPECT_EQ(ToggleForceRecording(store, file, row.nowOn), row.shown);
        EXPECT_EQ(store.ForceRecording, row.after);
        EXPECT_EQ(file.written, row.written);
        EXPECT_EQ(file.messages.size(), row.message ? 1u : 0u);
        if (row.message) {
            EXPECT_EQ(file.messages[0], "Not enough disk space, to store recorded data.");
        }
    }
}

TEST(Pause, Toggle)
{
    ViewerConfig store;
    CameraRecord inSlot;
    inSlot.MAC = "0011223344AA";
    CameraRecord noSlot;
    noSlot.MAC = "0011223344BB";
    const int a = store.AddConnectedCamera(inSlot);
    const int b = store.AddConnectedCamera(noSlot);
    // Only the first camera has a slot, which is what separates the two outcomes below.
    store.AssignLayoutSlot(3, "0011223344AA");
    // The result is the paused state the button should show. The time passed in is stored as the
    // pause time, and 0 stands for not paused.
    EXPECT_TRUE(TogglePause(store, a, 1700000000));
    EXPECT_EQ(store.FindCameraByKey(a)->PauseTime, 1700000000);
    // The second call resumes and clears the stored time, whatever time it is given.
    EXPECT_FALSE(TogglePause(store, a, 1700000050));
    EXPECT_EQ(store.FindCameraByKey(a)->PauseTime, 0);
    EXPECT_FALSE(TogglePause(store, b, 1700000000));  // in no slot: springs back
    EXPECT_EQ(store.FindCameraByKey(b)->PauseTime, 0);
    // A key that belongs to no camera is refused like a camera without a slot.
    EXPECT_FALSE(TogglePause(store, -1, 1700000000));
}

// A paused camera's snapshot reads the slot picture in the format it is kept
// in: in every surface format the saved pixels are those of the decoded
// picture itself (within the format's precision), never a misread.
TEST(PausedSnapshot, SlotPictureInEveryFormatSavesThePicture)
{
    const int w = 64, h = 48;
    // Full-size luma followed by two quarter-size chroma planes: 3072 + 768 + 768 = 4608 bytes.
    std::vector<uint8_t> i420(w * h * 3 / 2);
    // Luma rises from 40 at the left edge to 229 at the right, which fits a byte. A wrong pixel
    // size or row length would shift the ramp and show as a large difference.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            i420[y * w + x] = static_cast<uint8_t>(40 + 3 * x);
    // The first chroma plane ends at 5/4 of the picture size, byte 3840; different constants in
    // the two planes reveal swapped colours.
    for (size_t i = w * h; i < i420.size(); ++i)
        i420[i] = static_cast<uint8_t>(i < w * h * 5 / 4 ? 100 : 160);
    std::vector<uint8_t> reference;
    // Goes through the same converter as the slot pictures, so the remaining difference is what
    // keeping the picture in the slot format costs.
    ASSERT_TRUE(ConvertPictureToBgr(i420.data(), i420.size(), w, h, kSnapshotI420, &reference));

    const struct {
        int format;
        // The 16-bit formats keep five or six bits per colour, a step of up to 8, so they are
        // allowed 9 where the others get 3.
        int tolerance;
    } rows[] = {{kSurfaceYuy2, 3}, {kSurface555, 9}, {kSurface565, 9}, {kSurfaceRgb24, 3}, {kSurfaceRgb32, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        SlotPicture slot;
        ASSERT_TRUE(slot.Write(i420.data(), w, h, row.format, 0.0));
        const int layout = SlotSnapshotLayout(row.format);
        // A negative layout means the format cannot be saved, and it must not reach the converter.
        ASSERT_GE(layout, 0);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(
            ConvertPictureToBgr(slot.data(), slot.bytes(row.format), slot.width(), slot.height(), layout, &saved));
        ASSERT_EQ(saved.size(), reference.size());
        // The largest error of a single byte, not an average, so one misread column is enough to
        // fail.
        int worst = 0;
        for (size_t i = 0; i < saved.size(); ++i)
            worst = std::max(worst, std::abs(saved[i] - reference[i]));
        EXPECT_LE(worst, row.tolerance);
    }
    EXPECT_EQ(SlotSnapshotLayout(kSurface8bpp), -1);
}

}  // namespace
