// The display core over the stand-in DirectDraw: the presentation mode the
// hardware allows, set-ups that fail anywhere leave the display released,
// the frame path's drop rules, pictures reaching the right pane of the
// "screen" in every presentation mode, lost surfaces, invalid rectangles,
// the whole-window cadence, and presenters racing the user-interface
// thread (run under TSan and ASan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoders/picture/picture_convert.h"
#include "mainwindow/video/display_core.h"
#include "mainwindow/video/tests/fake_display_device.h"
#include "viewer_services/config/viewer_config.h"

namespace {

// Presenter threads and the test's own thread both call in here, so the recorded lists are guarded
// by m and the counters are atomic.
class FakeHost : public DisplayCoreHost {
public:
    void Log(const char* text) override
    {
        std::lock_guard<std::mutex> l(m);
        logs.push_back(text);
    }
    void ShowMessage(const std::string& text, bool errorIcon) override
    {
        std::lock_guard<std::mutex> l(m);
        messages.push_back(text);
    }
    // Gives back the default text, so the messages the tests expect are the core's built-in ones,
    // whatever the language.
    std::string LangText(const char*, const char*, const char* def) override { return def; }
    // fetch_add returns the old value, so step is added once more to return the new one: the first
    // call gives 1040. With step 0 the clock stands still at now.
    uint32_t NowMs() override { return now.fetch_add(step) + step; }
    void RequestMonitorCheck() override { monitorChecks++; }
    void ScreenUpdated() override { screenUpdates++; }
    void InvalidateAll() override { invalidates++; }
    void InvalidatePane(const PaneRect& r) override
    {
        std::lock_guard<std::mutex> l(m);
        invalidatedPanes.push_back(r);
    }
    void* GetWindowDC() override { return &windowDc; }
    void ReleaseWindowDC(void*) override {}
    bool ReadLogoFile(std::vector<uint8_t>* bytes) override
    {
        // 320 x 240, 24 bits, one colour: B 0x20, G 0x40, R 0x60.
        const int stride = 960;
        // A 54-byte bitmap header and 240 rows of 960 bytes, 230454 bytes in all. The zero fill
        // covers the header fields not set below.
        bytes->assign(54 + stride * 240, 0);
        uint8_t* f = bytes->data();
        f[0] = 'B';
        f[1] = 'M';
        const uint32_t size = static_cast<uint32_t>(bytes->size());
        std::memcpy(f + 2, &size, 4);
        f[10] = 54;
        f[14] = 40;
        // The width is stored low byte first: 320 is 64 + 1 * 256. The height of 240 fits in one
        // byte.
        f[18] = 320 & 0xFF;
        f[19] = 320 >> 8;
        f[22] = 240;
        f[26] = 1;
        f[28] = 24;
        // A row is 320 * 3 = 960 bytes, already a multiple of 4, so there is no row padding and
        // the pixels can be written as one run.
        for (int i = 0; i < 320 * 240; ++i) {
            f[54 + i * 3] = 0x20;
            f[54 + i * 3 + 1] = 0x40;
            f[54 + i * 3 + 2] = 0x60;
        }
        return true;
    }
    void ShowRegionEditor(bool) override {}
    void PaintOsd(void* dc, const OsdList& items, int parts, bool overlay) override
    {
        std::lock_guard<std::mutex> l(m);
        osdPaints++;
        // Replaces the list at each call, so titles holds what the latest paint drew, not a
        // history.
        titles.clear();
        for (const OsdText& t : items.texts)
            if (t.kind == kOsdTitle)
                titles.push_back(t.text);
    }
    void PaintPlaybackStamp(void*, const OsdText& text, const OsdDot&, const PaneRect&, bool) override
    {
        std::lock_guard<std::mutex> l(m);
        stamps.push_back(text.text);
    }
    void PaintStateIcon(void*, const OsdIcon&, bool) override {}
    void FillKeyColour(void*, int, int) override {}
    // UTC, from the day count (the civil calendar from days since 1970).
    void LocalTime(time_t t, LocalClock* out) override
    {
        // Holds for times from 1970 on. For 1259330700, days is 14575 and rem is 50700, which is
        // 14:05:00.
        const int64_t secs = static_cast<int64_t>(t), days = secs / 86400, rem = secs % 86400;
        // Moves day 0 to 1 March of year 0, so that a leap day comes last in its year. Day 14575
        // becomes 734043, which is day 3558 of era 5, an era being 400 years.
        int64_t z = days + 719468;
        const int64_t era = z / 146097, doe = z - era * 146097;
        // The year within the era, with the leap days taken out first: 3558 gives (3558 - 2) / 365
        // = 9.
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        // The day within the year that starts in March, and the month counted from March: 271 and
        // 8 in the example.
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        out->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        // Months 0 to 9 are March to December, 10 and 11 January and February. Here 8 becomes
        // November, and the day above is 271 - 245 + 1 = 27.
        out->month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        // January and February belong to the March year before, so they add one. The example gives
        // 9 + 2000 + 0 = 2009.
        out->year = static_cast<int>(yoe + era * 400 + (out->month <= 2));
        out->hour = static_cast<int>(rem / 3600);
        out->minute = static_cast<int>(rem / 60 % 60);
        out->second = static_cast<int>(rem % 60);
    }

    // Compares the whole text, including its newline.
    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> l(m);
        for (const auto& s : logs)
            if (s == text)
                return true;
        return false;
    }

    // Guards the five lists below. Tests read them without it where no presenter thread is
    // running.
    std::mutex m;
    std::vector<std::string> logs, messages, titles, stamps;
    std::vector<PaneRect> invalidatedPanes;
    std::atomic<uint32_t> now{1000};
    std::atomic<uint32_t> step{40};  // each call is a later time than the cadence needs
    std::atomic<int> monitorChecks{0}, invalidates{0}, osdPaints{0}, screenUpdates{0};
    // Just something to point at: GetWindowDC has to return a non-null handle.
    int windowDc = 0;
};

class FakeSources : public DisplaySources {
public:
    // Starts each cell at -1, the value PlaybackSlotOfCell also returns for a cell out of range.
    FakeSources()
    {
        for (auto& c : cellSlot)
            c = -1;
    }
    uint8_t LiveRecordType(int) override { return 0; }
    int SelectedCameraKey() override { return -1; }
    int PlaybackSlotOfCell(int cell) override { return cell >= 0 && cell < 16 ? cellSlot[cell].load() : -1; }
    // Gives the same clock for whatever slot is asked; a test moves it through presentMs.
    bool PlaybackSlotClock(int slot, PlaybackClock* out) override
    {
        out->fileStart = 1259330700;  // 2009-11-27 14:05:00 UTC
        out->presentTimeMs = presentMs;
        out->recordType = 4;
        return true;
    }
    // Keeps the time but not the cell, so a test that reads cellTime should play one cell.
    void SetCellPlaybackTime(int, time_t t) override { cellTime = t; }
    bool PlaybackCellTitle(int cell, std::string* name, bool* selected) override { return false; }
    int FocusedPlaybackCell() override { return -1; }
    bool PlayButtonPressed() override { return true; }
    std::atomic<int> cellSlot[16];
    std::atomic<uint64_t> presentMs{0};
    std::atomic<time_t> cellTime{0};
};

const ZoomRect kWindow{100, 50, 820, 590};  // 720 x 540 at (100, 50) on the screen

// A planar 4:2:0 picture of one colour: w * h bytes of Y, then a quarter as many of U and of V. An
// 8 x 2 picture has 16 + 4 + 4 bytes. Width and height must be even.
std::vector<uint8_t> Flat(int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    std::memset(p.data(), y, static_cast<size_t>(w) * h);
    std::memset(p.data() + w * h, u, static_cast<size_t>(w / 2) * (h / 2));
    std::memset(p.data() + w * h + (w / 2) * (h / 2), v, static_cast<size_t>(w / 2) * (h / 2));
    return p;
}

// The 32-bit desktop pixel of a flat colour, as our converter makes it.
uint32_t Rgb32Of(uint8_t y, uint8_t u, uint8_t v)
{
    // The smallest convenient picture: Y starts at byte 0, U at 16 and V at 20, with 4 chroma
    // bytes to a row.
    const std::vector<uint8_t> p = Flat(8, 2, y, u, v);
    uint8_t out[8 * 2 * 4];
    YuvToRgb32(p.data(), 8, p.data() + 16, p.data() + 20, 4, out, 8, 2);
    return out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
}

// Camera i's colour.
uint8_t Yof(int i) { return static_cast<uint8_t>(40 + i * 12); }
// U stays within 90 to 169 and V within 91 to 170. Luma differs by 12 from one camera to the next,
// reaching 220 for camera 15, so a picture in the wrong pane cannot pass for the right one.
uint8_t Uof(int i) { return static_cast<uint8_t>(90 + (i * 37) % 80); }
uint8_t Vof(int i) { return static_cast<uint8_t>(170 - (i * 23) % 80); }

// Twelve hexadecimal digits ending in the camera's number: camera 11 is 00112233440B.
std::string MacOf(int i)
{
    char mac[16];
    std::snprintf(mac, sizeof mac, "0011223344%02X", i);
    return mac;
}

class DisplayTest : public ::testing::Test {
protected:
    // Flat pictures keep their colour only without lens correction (its
    // weights add up to a little less than one); the big pane has its own test.
    DisplayTest() { config.LensCoefficient = 0; }
    // Sets camera i to have key i and layout slot i, which is why the tests can use one number for
    // key, slot and position. A failed ASSERT leaves this helper, not the test that called it.
    void AddCameras(int n)
    {
        for (int i = 0; i < n; ++i) {
            CameraRecord c;
            c.MAC = MacOf(i);
            c.Name = "Cam " + std::to_string(i);
            c.Connected = 1;
            ASSERT_EQ(config.AddConnectedCamera(c), i);
            ASSERT_EQ(config.AssignLayoutSlot(i, MacOf(i)), -1);
        }
    }
    // Builds a core in the order the tests rely on: window rectangle, DirectDraw objects, layout,
    // pane rectangles. Rules that creation depends on must be set in factory before this call.
    void Make(int layout = kLayout2x2)
    {
        core = std::make_unique<VideoDisplayCore>(&host, &factory, &config, &sources);
        core->SetWindowRect(kWindow);
        ASSERT_TRUE(core->CreateDirectDraw(-1, true));
        core->SetLayoutCode(layout);
        core->ComputePaneRects();
    }
    // The colour follows from the key, so a test can work out what a pane should show without
    // keeping the picture.
    void Feed(int key, int w = 352, int h = 288)
    {
        const std::vector<uint8_t> p = Flat(w, h, Yof(key), Uof(key), Vof(key));
        core->OnLiveFrame(key, w, h, p.data());
    }
    // Reads the middle of the pane, away from its neighbours. The pane's rectangle is relative to
    // the window, so the window's origin is added: a 360 x 270 pane at (360, 270) is read at
    // screen position (640, 455).
    uint32_t ScreenAtPane(int pane)
    {
        const PaneRect r = core->WindowPaneRect(pane);
        return factory.current->primary->Pixel(kWindow.left + r.x + r.w / 2, kWindow.top + r.y + r.h / 2);
    }
    uint32_t LogoPixel()
    {
        // B 0x20, G 0x40, R 0x60 and 0 in the fourth byte.
        return 0x20 | 0x40 << 8 | 0x60 << 16;
    }

    ViewerConfig config;
    FakeHost host;
    FakeSources sources;
    FakeFactory factory;
    // Declared last so that it is destroyed first: the core holds pointers to the four members
    // above.
    std::unique_ptr<VideoDisplayCore> core;
};

// ---------------------------------------------------------------- modes

TEST_F(DisplayTest, ThePresentationModeAndFormatFollowWhatTheHardwareAllows)
{
    // Bits per pixel, then the red, green and blue masks. The two 16-bit formats differ in their
    // masks alone, so the core has to look at those to tell 5 from 4.
    const DesktopFormat d32{32, 0xFF0000, 0xFF00, 0xFF}, d24{24, 0xFF0000, 0xFF00, 0xFF},
        d565{16, 0xF800, 0x07E0, 0x001F}, d555{16, 0x7C00, 0x03E0, 0x001F};
    const DeviceCaps none{}, overlayOnly{true, false, false}, full{true, true, true};
    // refuse names the surface kinds the device turns down and the status it answers with. The
    // expected format is 1 in the overlay modes and otherwise follows the desktop: 7 for 32 bits,
    // 6 for 24, 5 for 5-6-5 and 4 for 5-5-5.
    struct Case {
        const char* name;
        DeviceCaps caps;
        DesktopFormat desktop;
        std::map<SurfaceKind, DdStatus> refuse;
        int mode, format;
    } cases[] = {
        {"no overlay caps (Wine)", none, d32, {}, 0, 7},
        {"depth 16 under Wine", none, d565, {}, 0, 5},
        {"5-5-5 desktop", none, d555, {}, 0, 4},
        {"24-bit desktop", none, d24, {}, 0, 6},
        {"overlay without stretching", overlayOnly, d32, {}, 0, 7},
        {"flipping overlay", full, d32, {}, 2, 1},
        {"overlay hardware below 32 bits", full, d565, {}, 0, 5},
        {"no flipping overlay", full, d32, {{SurfaceKind::kOverlayFlipping, DdStatus::kFailed}}, 1, 1},
        {"no overlay at all",
         full,
         d32,
         {{SurfaceKind::kOverlayFlipping, DdStatus::kFailed}, {SurfaceKind::kOverlay, DdStatus::kFailed}},
         0,
         7},
        {"no off-screen YUY2", full, d32, {{SurfaceKind::kYuy2Plain, DdStatus::kInvalidPixelFormat}}, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three rules are assigned anew for each case, so that no refusal carries over from
        // the one before.
        factory.rules.caps = c.caps;
        factory.rules.desktop = c.desktop;
        factory.rules.refuse = c.refuse;
        Make();
        EXPECT_EQ(core->GetPhase(), VideoDisplayCore::kSurfaces);
        EXPECT_EQ(core->PresentationMode(), c.mode);
        EXPECT_EQ(core->SurfaceFormat(), c.format);
        // The overlay exists in the last case; only its pane surfaces are refused.
        EXPECT_EQ(host.Logged("overlay not support\n"), c.mode == 0 && c.refuse.count(SurfaceKind::kYuy2Plain) == 0);
        EXPECT_TRUE(host.Logged("CreateDDrawobject\n"));
        // The core has to be gone before the count of live surfaces can say whether it released
        // them.
        core.reset();
        EXPECT_EQ(factory.stats.liveSurfaces.load(), 0);
        // Otherwise Logged would find the lines of an earlier case.
        host.logs.clear();
    }
}

TEST_F(DisplayTest, WithoutOffscreenYuy2EveryPaneSurfaceIsInTheDesktopFormat)
{
    AddCameras(4);
    factory.rules.caps = DeviceCaps{true, true, true};
    factory.rules.refuse = {{SurfaceKind::kYuy2Plain, DdStatus::kInvalidPixelFormat}};
    Make();
    ASSERT_EQ(core->PresentationMode(), 0);
    // Feeds the four pictures before reading any pane, so a picture that spilled into another pane
    // would show up.
    for (int i = 0; i < 4; ++i)
        Feed(i);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ScreenAtPane(i), Rgb32Of(Yof(i), Uof(i), Vof(i))) << "pane " << i;
    // Falling back to mode 0 is not something the user is told about.
    EXPECT_TRUE(host.messages.empty());
}

// ---------------------------------------------------------------- failed set-ups

TEST_F(DisplayTest, ASetUpThatFailsAnywhereLeavesTheDisplayReleased)
{
    AddCameras(4);
    // createResult and the phase are separate: the last two cases expect true and yet kReleased. A
    // caller who wants to know whether there are surfaces must ask for the phase.
    struct Case {
        const char* name;
        std::function<void(FakeRules&)> rule;
        bool createResult;
        std::vector<std::string> messages;
    } cases[] = {
        {"no DirectDraw object", [](FakeRules& r) { r.refuseDevice = true; }, false, {}},
        {"no primary",
         [](FakeRules& r) { r.refuse[SurfaceKind::kPrimary] = DdStatus::kFailed; },
         false,
         {"failed create primary surfaceDDERR_OUTOFMEMORY"}},
        {"no clipper on the primary",
         [](FakeRules& r) { r.refuseClipper = true; },
         true,
         {"Error : can't create Direct Draw surface."}},
        {"the sixth pane surface",
         [](FakeRules& r) { r.refusePaneAt = 5; },
         true,
         {"failed create Blitting surface DDERR_OUTOFVIDEOMEMORY", "Error Create Display surface - InitMiscSurface()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each rule is applied to fresh defaults. The pane index counts from 0, so refusing number
        // 5 fails the sixth surface, and the five made before it must be released as well.
        factory.rules = FakeRules();
        c.rule(factory.rules);
        host.messages.clear();
        // Built by hand because Make asserts that creation succeeds and goes on to the layout.
        core = std::make_unique<VideoDisplayCore>(&host, &factory, &config, &sources);
        core->SetWindowRect(kWindow);
        EXPECT_EQ(core->CreateDirectDraw(-1, true), c.createResult);
        EXPECT_EQ(core->GetPhase(), VideoDisplayCore::kReleased);
        EXPECT_EQ(factory.stats.devices.load(), 0);
        EXPECT_EQ(factory.stats.liveSurfaces.load(), 0);
        EXPECT_EQ(host.messages, c.messages);
        // Pictures find no surfaces and are left alone; the pane locks live on.
        Feed(1);
        EXPECT_EQ(core->Counters().framesWritten.load(), 0u);
        EXPECT_TRUE(core->TryLockSlot(1));
        core->UnlockSlot(1);
        core.reset();
    }
}

TEST_F(DisplayTest, AFailedRebuildLeavesTheDisplayReleasedUntilARebuildWorks)
{
    AddCameras(4);
    Make();
    Feed(2);
    ASSERT_EQ(ScreenAtPane(2), Rgb32Of(Yof(2), Uof(2), Vof(2)));
    // Set after the first set-up worked, so that the rebuild is what meets the refusal.
    factory.rules.refusePaneAt = 3;
    core->RebuildDirectDraw(0);
    EXPECT_EQ(core->GetPhase(), VideoDisplayCore::kReleased);
    // A rebuild that fails must still end the rebuilding state.
    EXPECT_FALSE(core->Rebuilding());
    EXPECT_EQ(factory.stats.liveSurfaces.load(), 0);
    const uint64_t written = core->Counters().framesWritten.load();
    Feed(2);
    Feed(3);
    EXPECT_EQ(core->Counters().framesWritten.load(), written);
    // The configuration's pane swap still reaches the locks.
    config.SetPaneLocks(nullptr);
    EXPECT_TRUE(core->TryLockSlot(0));
    core->UnlockSlot(0);

    factory.rules = FakeRules();
    core->RebuildDirectDraw(0);
    ASSERT_EQ(core->GetPhase(), VideoDisplayCore::kSurfaces);
    // The monitor number given to RebuildDirectDraw reaches the factory.
    EXPECT_EQ(factory.lastMonitor, 0);
    // Every slot shows the logo until its next picture.
    core->PresentAll();
    // Slot 3 had no picture since the rebuild. A logo here shows that the new surfaces were filled
    // and not left with whatever they held.
    EXPECT_EQ(ScreenAtPane(3), LogoPixel());
    Feed(3);
    EXPECT_EQ(ScreenAtPane(3), Rgb32Of(Yof(3), Uof(3), Vof(3)));
}

// ---------------------------------------------------------------- frame path

TEST_F(DisplayTest, PicturesThatMustNotShowAreDropped)
{
    AddCameras(8);
    Make();
    core->PresentAll();
    // arrange sets up the one reason for a drop and undo removes it, so each case starts from the
    // same live 2 x 2 page. That page shows positions 0 to 3, which puts camera 5 off it.
    struct Case {
        const char* name;
        int key;
        std::function<void()> arrange, undo;
    } cases[] = {
        {"frozen picture", 1, [&] { config.SetPauseTime(1, 1234); }, [&] { config.SetPauseTime(1, 0); }},
        {"camera in no layout slot", 2, [&] { config.AssignLayoutSlot(2, ""); },
         [&] { config.AssignLayoutSlot(2, MacOf(2)); }},
        {"playback mode", 3, [&] { core->SetDisplayMode(kDisplayPlayback); },
         [&] {
             // Leaving playback is followed by setting the layout again, so that the next case
             // finds the 2 x 2 page.
             core->SetDisplayMode(kDisplayLive);
             core->SetLayoutCode(kLayout2x2);
         }},
        {"off the page", 5, [] {}, [] {}},
        {"pane busy", 0, [&] { ASSERT_TRUE(core->TryLockSlot(0)); }, [&] { core->UnlockSlot(0); }},
        {"unknown camera", 12, [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const uint64_t written = core->Counters().framesWritten.load();
        Feed(c.key);
        EXPECT_EQ(core->Counters().framesWritten.load(), written);
        c.undo();
        std::vector<uint8_t> bytes;
        int w, h, f;
        // Camera 12 was not added and has no slot to look at. The others are read after undo, when
        // the lock of the busy case is free again.
        if (c.key < 8) {
            ASSERT_TRUE(core->CopySlotPicture(c.key, &bytes, &w, &h, &f));
            // The slot still has the logo's size and not the 352 x 288 of the picture, so nothing
            // was written to it.
            EXPECT_EQ(w, kLogoWidth);
            EXPECT_EQ(h, kLogoHeight);
        }
    }
    // One of the six cases finds its pane locked; the other five must be dropped without being
    // counted as busy.
    EXPECT_EQ(core->Counters().droppedBusy.load(), 1u);
    // And each of them shows once nothing stops it.
    Feed(1);
    EXPECT_EQ(ScreenAtPane(1), Rgb32Of(Yof(1), Uof(1), Vof(1)));
}

TEST_F(DisplayTest, EachPaneOfEachPageShowsItsCamera)
{
    AddCameras(16);
    for (int layout : {kLayout1x1, kLayout2x2, kLayout7, kLayout1P7, kLayout3x3, kLayout10, kLayout1P12, kLayout4x4}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        Make(layout);
        const int n = LayoutPaneCount(layout);
        // Pages start at multiples of the pane count: with 7 panes at 0, 7 and 14. The last page
        // may be only partly filled, so the panes are checked up to page.last.
        for (int first = 0; first < 16; first += n) {
            const DisplayPage page = core->Page();
            ASSERT_EQ(page.first, first);
            // Feeds the cameras of other pages too; their pictures must not overwrite a pane of
            // this page.
            for (int i = 0; i < 16; ++i)
                Feed(i);
            // A position becomes a pane by the remainder: position 9 on the page from 7 to 13 is
            // pane 2.
            for (int p = page.first; p <= page.last; ++p)
                EXPECT_EQ(ScreenAtPane(p % n), Rgb32Of(Yof(p), Uof(p), Vof(p))) << "position " << p;
            core->NextPage(true);
        }
        core.reset();
    }
}

TEST_F(DisplayTest, OnlyTheBigPaneIsLensCorrected)
{
    AddCameras(16);
    // Turns on the correction that the fixture switched off, before any core is made.
    config.LensCoefficient = -7e-07;
    // A picture with a bright frame: correction pulls the frame inwards.
    std::vector<uint8_t> pic = Flat(352, 288, 30, 128, 128);
    // The frame is 40 pixels wide on each side: 352 - 40 = 312 and 288 - 40 = 248. A flat picture
    // would give the correction no edge to move.
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 352; ++x)
            if (x < 40 || x >= 312 || y < 40 || y >= 248)
                pic[y * 352 + x] = 220;
    std::vector<uint8_t> plain(352 * 288 * 4);
    // The U plane starts after 352 * 288 bytes, the V plane 176 * 144 bytes later.
    YuvToRgb32(pic.data(), 352, pic.data() + 352 * 288, pic.data() + 352 * 288 + 176 * 144, 176, plain.data(), 352,
               288);
    // The corrected pane is not always the first: in kLayout1P12 it is position 5, and position 4
    // stays as it is.
    struct Case {
        int layout, key;
        bool corrected;
    } cases[] = {{kLayout1P7, 0, true},   {kLayout1P7, 1, false}, {kLayout1P12, 5, true},
                 {kLayout1P12, 4, false}, {kLayout1x1, 0, true},  {kLayout2x2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.layout) + " key " + std::to_string(c.key));
        Make(c.layout);
        core->OnLiveFrame(c.key, 352, 288, pic.data());
        std::vector<uint8_t> bytes;
        int w, h, f;
        ASSERT_TRUE(core->CopySlotPicture(c.key, &bytes, &w, &h, &f));
        // An uncorrected slot must equal the plain conversion byte for byte, so any other change
        // to the picture fails here as well.
        EXPECT_EQ(bytes != plain, c.corrected);
        core.reset();
    }
}

TEST_F(DisplayTest, TitlesOfTheWholeWindowComeFromCopiesOfTheStore)
{
    AddCameras(4);
    Make();
    Feed(0);
    {
        // The block ends the lock before the next Feed. PaintOsd takes the same mutex on this
        // thread, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> l(host.m);
        EXPECT_EQ(host.titles, (std::vector<std::string>{"Cam 0", "Cam 1", "Cam 2", "Cam 3"}));
    }
    // Removing key 2 leaves a gap: Cam 3 keeps its place and its title, and the removed camera's
    // title is gone from the next paint.
    config.RemoveConnectedCameraByKey(2);
    Feed(0);
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.titles, (std::vector<std::string>{"Cam 0", "Cam 1", "Cam 3"}));
}

TEST_F(DisplayTest, OversizePicturesAreScaledIntoTheSlot)
{
    AddCameras(4);
    Make();
    // Width and height fed, then width and height expected in the slot. The first three are
    // halved; 1920 x 1080 is divided by three to give 640 x 360. Each keeps its aspect ratio.
    const int sizes[][4] = {{720, 576, 360, 288}, {704, 576, 352, 288}, {1280, 720, 640, 360}, {1920, 1080, 640, 360}};
    for (const auto& s : sizes) {
        Feed(1, s[0], s[1]);
        std::vector<uint8_t> bytes;
        int w, h, f;
        ASSERT_TRUE(core->CopySlotPicture(1, &bytes, &w, &h, &f));
        EXPECT_EQ(w, s[2]);
        EXPECT_EQ(h, s[3]);
        // Four bytes for each pixel, with no padding between the rows of the copy.
        EXPECT_EQ(bytes.size(), static_cast<size_t>(w) * h * 4);
        EXPECT_EQ(ScreenAtPane(1), Rgb32Of(Yof(1), Uof(1), Vof(1)));
    }
    // Checked after the largest pictures, which would be the likeliest to write past a slot's
    // buffer.
    EXPECT_TRUE(core->GuardsIntact());
}

TEST_F(DisplayTest, APlaybackPictureTakesTheLockOfItsSlotNotOfItsCell)
{
    Make();
    core->SetDisplayMode(kDisplayPlayback);
    // Cell 2 plays slot 5. The two numbers differ so that taking the wrong lock is noticed.
    sources.cellSlot[2] = 5;
    sources.presentMs = 61250;
    const std::vector<uint8_t> p = Flat(352, 288, 80, 100, 160);
    // With the slot's own lock held, the picture must be dropped.
    ASSERT_TRUE(core->TryLockSlot(5));
    core->OnPlaybackFrame(2, 352, 288, p.data());
    core->UnlockSlot(5);
    EXPECT_EQ(core->Counters().framesWritten.load(), 0u);
    ASSERT_TRUE(core->TryLockSlot(2));  // the cell's number is another slot's lock
    core->OnPlaybackFrame(2, 352, 288, p.data());
    core->UnlockSlot(2);
    EXPECT_EQ(core->Counters().framesWritten.load(), 1u);
    // 61250 ms after the start of the file is 61 whole seconds, and the 250 ms left over are kept
    // apart.
    EXPECT_EQ(core->PlaybackTime(5), 1259330700 + 61);
    EXPECT_EQ(core->PlaybackMilliseconds(5), 250);
    EXPECT_EQ(sources.cellTime.load(), 1259330700 + 61);
    // The lock goes by slot, but the picture appears in the pane of its cell.
    EXPECT_EQ(ScreenAtPane(2), Rgb32Of(80, 100, 160));
}

TEST_F(DisplayTest, MultiPaneLayoutsPresentTheWholeWindowAtMostEvery33Ms)
{
    AddCameras(4);
    Make();
    // Stops the clock, so that the times in the table are exactly what the core reads.
    host.step = 0;
    // A present needs more than 33 ms since the last one: 5033 is 33 after 5000 and is refused,
    // 5034 is accepted. From then on the count runs from 5034, so 5050 is too early.
    struct Step {
        uint32_t now;
        bool present;
    } steps[] = {{5000, true}, {5010, false}, {5033, false}, {5034, true}, {5050, false}, {5200, true}};
    for (const Step& s : steps) {
        host.now = s.now;
        const uint64_t before = core->Counters().fullPresents.load();
        const int told = host.screenUpdates.load();
        Feed(1);
        EXPECT_EQ(core->Counters().fullPresents.load() - before, s.present ? 1u : 0u) << s.now;
        // Each whole-window present from a presenting thread wakes the
        // window's thread, so that the picture reaches the screen.
        EXPECT_EQ(host.screenUpdates.load() - told, s.present ? 1 : 0) << s.now;
    }
    core->SetLayoutCode(kLayout1x1);
    core->ComputePaneRects();
    const uint64_t before = core->Counters().fullPresents.load();
    // The clock still stands at 5200, the time of the last present, so a cadence in this layout
    // would hold back these three.
    for (int i = 0; i < 3; ++i)
        Feed(0);
    EXPECT_EQ(core->Counters().fullPresents.load() - before, 3u);  // the one-pane layout presents every picture
}

// ---------------------------------------------------------------- lost surfaces, invalid rectangles

TEST_F(DisplayTest, Mode0RestoresLostSurfacesBeforeGivingUp)
{
    AddCameras(4);
    Make();
    Feed(1);
    // The two ways of finding a loss: the surfaces are already marked lost before the frame, or
    // the blit to the primary is the first to report it.
    struct Case {
        const char* name;
        std::function<void()> lose;
    } cases[] = {
        {"everything lost (a lock screen)",
         [&] {
             factory.current->primary->SetLost(true);
             factory.current->backBuffer->SetLost(true);
         }},
        {"the primary lost during the present",
         [&] { factory.stats.nextPrimaryBlit = static_cast<int>(DdStatus::kSurfaceLost); }},
    };
    // Raised by 30 before each use, giving 90 and then 120, so that the picture of an earlier case
    // cannot pass for the new one.
    uint8_t y = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int restores = factory.stats.restores.load();
        c.lose();
        y += 30;
        const std::vector<uint8_t> p = Flat(352, 288, y, 128, 128);
        core->OnLiveFrame(1, 352, 288, p.data());
        EXPECT_GT(factory.stats.restores.load(), restores);
        // The pane blitted before the loss was noticed is drawn again with the
        // next picture; the present itself went through after the restore.
        core->OnLiveFrame(1, 352, 288, p.data());
        EXPECT_EQ(ScreenAtPane(1), Rgb32Of(y, 128, 128));
    }
    // Restoring in the middle of a frame must not take a second device context on a surface that
    // already has one out.
    EXPECT_EQ(factory.stats.doubleDC.load(), 0);
}

TEST_F(DisplayTest, AnInvalidRectangleAsksTheWindowToCheckItsMonitor)
{
    AddCameras(4);
    Make();
    // Kept for the comparison below: a rebuild would show as another device in factory.current.
    FakeDevice* device = factory.current;
    factory.stats.nextPrimaryBlit = static_cast<int>(DdStatus::kInvalidRect);
    Feed(1);
    EXPECT_EQ(host.monitorChecks.load(), 1);
    // Nothing was rebuilt on the presenter's thread.
    EXPECT_EQ(factory.current, device);
    EXPECT_EQ(core->GetPhase(), VideoDisplayCore::kSurfaces);
}

TEST_F(DisplayTest, OverlayModesBlitIntoTheOverlayAndUpdateIt)
{
    AddCameras(4);
    factory.rules.caps = DeviceCaps{true, true, true};
    // Refusing the flipping overlay alone leaves the single one, which is the mode this test is
    // about.
    factory.rules.refuse = {{SurfaceKind::kOverlayFlipping, DdStatus::kFailed}};
    Make();
    ASSERT_EQ(core->PresentationMode(), kModeOverlay);
    Feed(3);
    // Pane 3 of the overlay (640, 480, 640, 480) holds the camera's YUY2.
    FakeSurface* ov = factory.current->overlay;
    // The centre of pane 3 is (640 + 320, 480 + 240). In YUY2 a 2-byte unit holds Y in its low
    // byte and, by turns, U or V in its high byte; this one must be a U unit.
    EXPECT_EQ(ov->Pixel(960, 720), static_cast<uint32_t>(Yof(3) | Uof(3) << 8));
    // Which columns carry V depends on the stretch, so ten neighbours are searched for one.
    bool sawV = false;  // the stand-in stretches by whole 2-byte units
    for (int x = 960; x < 970; ++x)
        sawV = sawV || ov->Pixel(x, 720) == static_cast<uint32_t>(Yof(3) | Vof(3) << 8);
    EXPECT_TRUE(sawV);
    EXPECT_GE(factory.stats.overlayUpdates.load(), 1);
    {
        std::lock_guard<std::mutex> l(factory.stats.lastMutex);
        EXPECT_EQ(factory.stats.lastOverlayDst, kWindow);
        EXPECT_EQ(factory.stats.lastOverlaySrc, (ZoomRect{0, 0, 1280, 960}));
    }
    // A lost overlay is restored before the next update, which then runs
    // even though the rectangles did not change.
    core->UpdateOverlayRect();
    // Taken after an update has settled the rectangles, so the next call has nothing new to send.
    const int updates = factory.stats.overlayUpdates.load();
    core->UpdateOverlayRect();
    EXPECT_EQ(factory.stats.overlayUpdates.load(), updates);  // unchanged: skipped
    ov->SetLost(true);
    core->UpdateOverlayRect();
    EXPECT_FALSE(ov->IsLost());
    EXPECT_EQ(factory.stats.overlayUpdates.load(), updates + 1);
    // An invalid rectangle forgets the last destination and asks for a
    // monitor check; the next update goes through again.
    factory.stats.invalidRectOnNextUpdate = true;
    // Marking the overlay lost makes the update run although its rectangles are the same, so that
    // it meets the invalid rectangle.
    ov->SetLost(true);
    core->UpdateOverlayRect();
    EXPECT_EQ(host.monitorChecks.load(), 1);
    core->UpdateOverlayRect();
    // Three more than the base count: the update after the restore, the one answered with the
    // invalid rectangle, and the one after it.
    EXPECT_EQ(factory.stats.overlayUpdates.load(), updates + 3);
}

TEST_F(DisplayTest, TheFlippingOverlayTakesOtherSlotsOnlyWhenTheirLockIsFree)
{
    AddCameras(4);
    factory.rules.caps = DeviceCaps{true, true, true};
    Make();
    ASSERT_EQ(core->PresentationMode(), kModeFlippingOverlay);
    core->PresentAll();
    for (int i = 0; i < 4; ++i)
        Feed(i);
    // Taken as a base because the number of flips made so far is not fixed here, only that there
    // was at least one.
    const int flips = factory.stats.flips.load();
    EXPECT_GE(flips, 1);
    ASSERT_TRUE(core->TryLockSlot(2));  // another presenter is writing slot 2
    // A busy neighbour must not hold up this picture: the flip still happens, once.
    Feed(0);
    core->UnlockSlot(2);
    EXPECT_EQ(factory.stats.flips.load(), flips + 1);
    // The front after the flip shows camera 0 in pane 0 and what pane 2
    // last held (camera 2) there.
    FakeSurface* front = factory.current->overlay;
    // The panes of the overlay are 640 x 480, so these are the centres of panes 0 and 2. The low
    // byte is luma, which is enough to tell the cameras apart.
    EXPECT_EQ(front->Pixel(320, 240) & 0xFF, Yof(0));
    EXPECT_EQ(front->Pixel(320, 720) & 0xFF, Yof(2));
}

// ---------------------------------------------------------------- layout codes, clearing

TEST_F(DisplayTest, LayoutCodesWithoutPanesShowTheSixteenPaneLayout)
{
    Make();
    // None of these codes may be kept as it is; the page must then cover positions 0 to 15.
    for (int code : {2, 10, 153, 99}) {
        core->SetLayoutCode(code);
        EXPECT_EQ(core->Layout(), kLayout4x4) << code;
        EXPECT_EQ(core->PaneCount(), 16) << code;
        EXPECT_EQ(core->Page(), (DisplayPage{0, 15})) << code;
    }
}

TEST_F(DisplayTest, ClearingAPaneShowsTheLogoAndRepaintsIt)
{
    AddCameras(8);
    Make(kLayout2x2);
    // Goes to the page of positions 4 to 7, where slot 5 is pane 1. A mix-up of slot and pane
    // numbers would show.
    core->NextPage(true);
    Feed(5);
    core->ClearPane(5);
    std::vector<uint8_t> bytes;
    int w, h, f;
    ASSERT_TRUE(core->CopySlotPicture(5, &bytes, &w, &h, &f));
    EXPECT_EQ(w, kLogoWidth);
    // Compares blue, green and red and leaves the fourth byte out.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16, static_cast<int>(LogoPixel()));
    ASSERT_EQ(host.invalidatedPanes.size(), 1u);
    EXPECT_EQ(host.invalidatedPanes[0], core->WindowPaneRect(1));
    // Clearing asks the host to repaint the pane, and this host merely records the request, so the
    // test presents by itself before reading the screen.
    core->PresentAll();
    EXPECT_EQ(ScreenAtPane(1), LogoPixel());
}

// ---------------------------------------------------------------- presenters against the UI thread

// The thread sanitizer runs this race some 40 times slower (16 presenters
// converting pictures under instrumentation); 20 rounds still go through
// every layout three times and each rebuild and mode change twice.
#if defined(__SANITIZE_THREAD__)
constexpr int kRaceRounds = 20;
#else
// Sixty rounds use each of the six layout codes ten times, with six rebuilds and six changes of
// mode.
constexpr int kRaceRounds = 60;
#endif

TEST_F(DisplayTest, PresentersRaceTheUserInterfaceThreadSafely)
{
    AddCameras(16);
    Make(kLayout4x4);
    // Lets the configuration take the same slot locks as the presenters, so a swap of cameras and
    // a picture being written exclude each other.
    struct CoreLocks : PaneLockSet {
        VideoDisplayCore* core;
        bool TryLock(int slot) override { return core->TryLockSlot(slot); }
        void Unlock(int slot) override { core->UnlockSlot(slot); }
    } locks;
    locks.core = core.get();
    config.SetPaneLocks(&locks);
    host.step = 1;  // the whole window at most every 33 ms of this clock
    std::atomic<bool> stop{false};
    std::vector<std::thread> presenters;
    for (int key = 0; key < 16; ++key)
        presenters.emplace_back([&, key] {
            // Every third camera, from 0 to 15, sends 1280 x 720 pictures, so the scaling path
            // runs beside the path for small ones.
            const int w = key % 3 == 0 ? 1280 : 352, h = key % 3 == 0 ? 720 : 288;
            const std::vector<uint8_t> p = Flat(w, h, Yof(key), Uof(key), Vof(key));
            // Paced like a presenter (a picture, then a short wait), so that the
            // user-interface thread gets its turn at the locks.
            while (!stop.load()) {
                core->OnLiveFrame(key, w, h, p.data());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    const int codes[] = {kLayout1x1, kLayout2x2, kLayout3x3, kLayout1P12, kLayout4x4, 153};
    for (int round = 0; round < kRaceRounds; ++round) {
        core->SetLayoutCode(codes[round % 6]);
        core->ComputePaneRects();
        core->NextPage(round % 2 == 0);
        core->ClearPane(16);
        core->PresentAll();
        core->DrawOsd(nullptr, DisplayCoreHost::kPartAll);
        // Rounds 3, 13 and so on replace the surfaces while the presenters keep sending pictures.
        if (round % 10 == 3)
            core->RebuildDirectDraw(-1);
        if (round % 10 == 7) {
            core->SetDisplayMode(kDisplayPlayback);
            core->SetDisplayMode(kDisplayLive);
        }
        if (round % 2)
            core->ZoomStep(true);
        // 7 and 16 have no common factor, so any 16 rounds in a row name each slot and each camera
        // once.
        config.AssignLayoutSlot(round % 16, MacOf((round * 7) % 16));  // a swap; refused while a pane is busy
    }
    // Set before the joins, since the presenters leave their loop on it. They must have ended
    // before the checks below and before the core is destroyed.
    stop = true;
    for (auto& t : presenters)
        t.join();
    // config outlives this function's locks object, so it must let go of the pointer here.
    config.SetPaneLocks(nullptr);
    EXPECT_EQ(factory.stats.doubleDC.load(), 0);
    EXPECT_EQ(factory.stats.lostUse.load(), 0);
    EXPECT_TRUE(core->GuardsIntact());
    // Without this the test could pass with each picture dropped and nothing raced at all.
    EXPECT_GT(core->Counters().framesWritten.load(), 0u);
}

}  // namespace
