// The skin loader under Wine: bitmaps against ffmpeg's own decode, hostile
// files, the skin file's rectangles and window placement.
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture paths start from here rather than from the current directory, so the tests can be
// started from anywhere. Callers append a name without adding a separator.
std::string Here()  // the test program's folder, with a trailing backslash
{
    return std::string(SkinInfo::GetModuleDirectory());
}

// A file that can't be opened gives an empty vector, not a test failure, so callers check the size
// before they rely on the content.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> v;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return v;
    DWORD size = GetFileSize(f, nullptr), got = 0;
    v.resize(size);
    ReadFile(f, v.data(), size, &got, nullptr);
    CloseHandle(f);
    // Keep only the bytes that were really read; a short or failed read would otherwise leave
    // zeros at the end that look like file content.
    v.resize(got);
    return v;
}

// The function returns void because ASSERT_NE needs that. A failed assertion leaves only this
// helper, and the calling test goes on.
void WriteAll(const std::string& path, const std::vector<uint8_t>& data)
{
    // CREATE_ALWAYS empties a file left by an earlier run, so a shorter variant never keeps an old
    // tail.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
    CloseHandle(f);
}

// The folder must end in a backslash, since the pattern is appended directly. The entries "." and
// ".." are included, which does no harm because listings are only compared with each other.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// Pixels of a bitmap as top-down rows of B, G, R.
std::vector<uint8_t> Bgr24TopDown(HBITMAP bmp, int* w, int* h)
{
    BITMAP info{};
    GetObjectA(bmp, sizeof info, &info);
    *w = info.bmWidth;
    *h = info.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = *w;
    // A negative height asks GetDIBits for the top row first, the order of the raw fixtures.
    bi.bmiHeader.biHeight = -*h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // DIB rows are padded to a multiple of 4 bytes: 61 pixels take 183 bytes and a stride of 184.
    // The loop below drops that padding, so the result can be compared byte by byte with unpadded
    // pixels.
    const int stride = (*w * 3 + 3) & ~3;
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * *h);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bmp, 0, *h, padded.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    std::vector<uint8_t> out;
    for (int y = 0; y < *h; ++y)
        out.insert(out.end(), padded.begin() + y * stride, padded.begin() + y * stride + *w * 3);
    return out;
}

TEST(SkinBitmapLoader, MatchesFfmpegsDecode)
{
    // Fixtures written by ffmpeg at build time: testsrc as a BMP and as raw
    // pixels (top-down), in 24 and 32 bits.
    const struct {
        const char* bmp;
        const char* raw;
        int bytes;
    } cases[] = {
        {"ffmpeg_bgr24.bmp", "ffmpeg_bgr24.raw", 3},
        {"ffmpeg_bgra.bmp", "ffmpeg_bgra.raw", 4},
    };
    for (const auto& c : cases) {
        HBITMAP bmp = LoadSkinBitmapFile((Here() + c.bmp).c_str());
        ASSERT_NE(bmp, nullptr) << c.bmp;
        int w = 0, h = 0;
        std::vector<uint8_t> got = Bgr24TopDown(bmp, &w, &h);
        // The pixels are already copied, so the bitmap can go before the assertion on the raw
        // file, which may leave the test early.
        DeleteObject(bmp);
        EXPECT_EQ(w, 61);
        EXPECT_EQ(h, 37);
        std::vector<uint8_t> raw = ReadAll(Here() + c.raw);
        // This also catches a missing raw file, which reads as empty. For 61 x 37 the sizes are
        // 6771 bytes at 3 a pixel and 9028 at 4.
        ASSERT_EQ(raw.size(), static_cast<size_t>(w * h * c.bytes)) << c.raw;
        std::vector<uint8_t> want;
        // Only the first three bytes of each pixel are taken, so the fourth byte of the 32-bit
        // fixture plays no part in the comparison.
        for (size_t i = 0; i < raw.size(); i += c.bytes)
            want.insert(want.end(), raw.begin() + i, raw.begin() + i + 3);
        EXPECT_TRUE(got == want) << c.bmp << " differs from ffmpeg's decode";
    }
}

// Writes v with its lowest byte first, as BMP headers store numbers. There is no bounds check: the
// vector must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(SkinBitmapLoader, HostileFilesMakeNoBitmapAndNoFile)
{
    const std::vector<uint8_t> good = ReadAll(Here() + "ffmpeg_bgr24.bmp");
    // The cases patch header bytes up to offset 33 without checking, so a missing or tiny fixture
    // has to stop the test here.
    ASSERT_GT(good.size(), 54u);
    struct Case {
        const char* name;
        void (*mutate)(std::vector<uint8_t>&);
    };
    // Each case spoils its own copy of the good file, mostly in one header field: file size at 2,
    // pixel offset at 10, width at 18, height at 22, bits per pixel at 28, compression at 30.
    // Lambdas without captures convert to the plain function pointer in Case.
    const Case cases[] = {
        {"truncated.bmp", [](std::vector<uint8_t>& b) { b.resize(b.size() - 7); }},
        {"size_below_offset.bmp", [](std::vector<uint8_t>& b) { Put32(b, 2, 30); }},
        {"size_ffffffff.bmp", [](std::vector<uint8_t>& b) { Put32(b, 2, 0xFFFFFFFFu); }},
        {"paletted8.bmp",
         [](std::vector<uint8_t>& b) {
             b[28] = 8;
             // An 8-bit file with a full palette has its pixels at 14 + 40 + 256 * 4 = 1078. A row
             // of 61 one-byte pixels is padded to 64, so the file is consistent in itself and only
             // its depth is left to refuse.
             Put32(b, 10, 1078);
             b.resize(1078 + 64 * 37);
             Put32(b, 2, static_cast<uint32_t>(b.size()));
         }},
        {"rle8.bmp",
         [](std::vector<uint8_t>& b) {
             b[28] = 8;
             Put32(b, 30, 1);
         }},
        {"height0.bmp", [](std::vector<uint8_t>& b) { Put32(b, 22, 0); }},
        {"width100000.bmp", [](std::vector<uint8_t>& b) { Put32(b, 18, 100000); }},
        {"header_only.bmp", [](std::vector<uint8_t>& b) { b.resize(54); }},
        {"empty.bmp", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    const std::string folder = Here() + "hostile\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        c.mutate(b);
        WriteAll(folder + c.name, b);
    }
    // The listing is taken after all variants are written and before the first load, so a
    // difference at the end can only come from a file added or removed during the loads.
    const auto before = Listing(folder);
    for (const auto& c : cases) {
        // The same file goes through the plain loader, SkinBitmap and SkinButton. Each must report
        // failure and the two objects must stay empty.
        EXPECT_EQ(LoadSkinBitmapFile((folder + c.name).c_str()), nullptr) << c.name;
        SkinBitmap sb;
        EXPECT_EQ(sb.Load((folder + c.name).c_str()), 0) << c.name;
        EXPECT_FALSE(sb.HasBitmap());
        SkinButton button;
        EXPECT_EQ(button.LoadBitmap((folder + c.name).c_str()), 0) << c.name;
        EXPECT_FALSE(button.HasStrip());
    }
    EXPECT_EQ(LoadSkinBitmapFile((folder + "absent.bmp").c_str()), nullptr);
    EXPECT_EQ(Listing(folder), before);
}

// SetUp runs before each test of this fixture and rewrites both files, so no test depends on what
// another one left.
struct SkinFolder : ::testing::Test {
    std::string folder = Here() + "skinfile\\";
    void SetUp() override
    {
        CreateDirectoryA(folder.c_str(), nullptr);
        // Object0 climbs to a bitmap that does exist beside the program, so a refusal can't be put
        // down to a missing file. It also lacks y and height, while Object1 is complete.
        const char* ini = "[Panel]\r\nx=12\r\ny=34\r\nwidth=400\r\nheight=200\r\n"
                          "Object0=..\\ffmpeg_bgr24.bmp\r\nObject0_x=10\r\nObject0_width=30\r\n"
                          "Object1=real.bmp\r\nObject1_x=5\r\nObject1_y=6\r\nObject1_width=61\r\nObject1_height=37\r\n"
                          "ButtonCount=-5\r\n"
                          "[Huge]\r\nButtonCount=100000\r\n[Eight]\r\nButtonCount=8\r\n"
                          "[Clock]\r\nDate_x=8\r\nDate_y=6\r\nDate_width=92\r\nDate_height=20\r\n"
                          "Time_x=8\r\nTime_y=28\r\nTime_width=92\r\nTime_height=26\r\n";
        WriteAll(folder + "SkinInfo.ini", std::vector<uint8_t>(ini, ini + strlen(ini)));
        WriteAll(folder + "real.bmp", ReadAll(Here() + "ffmpeg_bgr24.bmp"));
    }
};

TEST_F(SkinFolder, RectanglesCountsAndNames)
{
    SkinInfo skin(folder.c_str());
    // Missing keys count as 0: x 10 and width 30 give 10..40 across, with no height. Object1 gives
    // 5 + 61 = 66 and 6 + 37 = 43.
    EXPECT_EQ(skin.GetObjectRect("Panel", 0), CRect(10, 0, 40, 0));
    EXPECT_EQ(skin.GetObjectRect("Panel", 1), CRect(5, 6, 66, 43));
    EXPECT_EQ(skin.GetObjectRect("Panel", 9), CRect());
    EXPECT_EQ(skin.GetObjectRect("NoSuchSection", 0), CRect());
    EXPECT_EQ(skin.CreateSkinButton("Panel", "", nullptr, 0, -1, nullptr, 0), 0);  // negative count
    // A count of 100000 is cut to the limit, while 8 below passes unchanged.
    EXPECT_EQ(skin.CreateSkinButton("Huge", "", nullptr, 0, -1, nullptr, 0), static_cast<int>(kSkinMaxButtonCount));
    EXPECT_EQ(skin.CreateSkinButton("Eight", "", nullptr, 0, -1, nullptr, 0), 8);
    EXPECT_EQ(skin.CreateSkinButton("NoSuchSection", "", nullptr, 0, -1, nullptr, 0), 0);
    // A name that climbs out of the skin folder is not followed.
    EXPECT_TRUE(skin.ObjectPath("Panel", 0).IsEmpty());
    SkinBitmap escaped, real;
    EXPECT_FALSE(skin.LoadObjectBitmap("Panel", 0, escaped));
    EXPECT_FALSE(escaped.HasBitmap());
    EXPECT_TRUE(skin.LoadObjectBitmap("Panel", 1, real));
    EXPECT_EQ(real.BitmapSize(), CSize(61, 37));
    EXPECT_EQ(real.m_rect, CRect(5, 6, 66, 43));
    // A name of 255 characters is joined in full.
    std::string longName(251, 'n');
    longName += ".bmp";
    EXPECT_EQ(std::string(skin.FilePath(longName.c_str())), folder + longName);
}

TEST_F(SkinFolder, DateTimeRectanglesAndObjectPlacement)
{
    SkinInfo skin(folder.c_str());
    CRect date, time;
    skin.GetDateTimeRects("Clock", &date, &time);
    EXPECT_EQ(date, CRect(8, 6, 100, 26));
    EXPECT_EQ(time, CRect(8, 28, 100, 54));
    // Both rectangles still hold the Clock values here, so the check proves that a missing section
    // overwrites them with an empty one.
    skin.GetDateTimeRects("NoSuchSection", &date, &time);
    EXPECT_EQ(date, CRect());
    CWnd parent, child;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
    ASSERT_TRUE(child.Create(nullptr, "c", WS_VISIBLE, CRect(0, 0, 1, 1), &parent, 1));
    skin.PlaceObjectWindow("Panel", 1, &child);
    CRect r;
    child.GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, while the skin file's rectangle is relative to the
    // parent's client area.
    parent.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(5, 6, 66, 43));
}

TEST_F(SkinFolder, MissingSkinFileGivesEmptyRectanglesAndNoBitmaps)
{
    SkinInfo skin((Here() + "no_such_skin\\").c_str());
    SkinBitmap b;
    EXPECT_FALSE(skin.LoadObjectBitmap("Panel", 1, b));
    EXPECT_EQ(b.m_rect, CRect());
    // With a null window nothing is moved and only the rectangle comes back, here an empty one.
    EXPECT_EQ(skin.PlaceWindow("Panel", nullptr), CRect());
}

TEST_F(SkinFolder, PlaceWindowSizesADialogsClientAreaAndMovesAChild)
{
    SkinInfo skin(folder.c_str());
    EXPECT_EQ(skin.PlaceWindow("Panel", nullptr), CRect(12, 34, 412, 234));
    // An in-memory dialog with a caption and a sizing border.
    struct {
        DLGTEMPLATE t;
        // Three zero words after the template stand for no menu, the standard dialog class and an
        // empty title. The style has no DS_SETFONT, so no font data has to follow.
        WORD menu, cls, title;
    } tmpl{};
    tmpl.t.style = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE;
    tmpl.t.x = 30;
    tmpl.t.y = 40;
    tmpl.t.cx = 50;
    tmpl.t.cy = 50;
    HWND h = CreateDialogIndirectParamA(nullptr, &tmpl.t, nullptr, nullptr, 0);
    ASSERT_NE(h, nullptr);
    CWnd dlg;
    dlg.Attach(h);
    CRect before;
    dlg.GetWindowRect(&before);
    CRect placed = skin.PlaceWindow("Panel", &dlg);
    CRect client, after;
    dlg.GetClientRect(&client);
    dlg.GetWindowRect(&after);
    // For a top-level window the 400 x 200 of the section is the client area, and caption and
    // border come on top. The section's x and y are not applied: the corner stays, and the
    // returned rectangle is the whole window's.
    EXPECT_EQ(client.Width(), 400);
    EXPECT_EQ(client.Height(), 200);
    EXPECT_EQ(after.TopLeft(), before.TopLeft());
    EXPECT_EQ(placed, after);
    // Detach first, so that the CWnd no longer holds the handle when the window is destroyed
    // through the API.
    dlg.Detach();
    DestroyWindow(h);

    CWnd parent, child;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 400), nullptr, 0));
    // A child is treated differently: its outer rectangle, border included, becomes 12, 34, 412,
    // 234.
    ASSERT_TRUE(child.Create(nullptr, "c", WS_VISIBLE | WS_BORDER, CRect(0, 0, 5, 5), &parent, 1));
    skin.PlaceWindow("Panel", &child);
    CRect r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(12, 34, 412, 234));
}

TEST(ShippedSkin, IsFoundBesideTheProgram)
{
    // Without a folder argument SkinInfo uses the Skin folder beside the program.
    SkinInfo skin;
    EXPECT_EQ(std::string(skin.SkinFolder()), Here() + "Skin\\");
    SkinBitmap title;
    ASSERT_TRUE(skin.LoadObjectBitmap("MainFrame", 0, title));
    EXPECT_EQ(title.BitmapSize(), CSize(1024, 30));
    EXPECT_EQ(title.m_rect, CRect(0, 0, 1024, 30));
}

}  // namespace
