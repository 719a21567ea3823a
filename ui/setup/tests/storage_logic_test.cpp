// The storage page's arithmetic: texts of byte counts, the drive rows, the
// slider in and out of quotas in signed 64-bit, the lens choice and the
// chart's geometry.
#include "ui/setup/storage_page_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace {

// Used for the probe angles of SliceAt, which are in radians.
const double kPi = 3.14159265358979323846;

TEST(StorageText, ByteCountsReadAsTheRuleSays)
{
    // The unit changes above a power of 1024, not at it: 1048576 still reads in kilobytes and
    // 1048577 is the first count in megabytes. Zero keeps two decimals, while both negative counts
    // give "0.0 KB".
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 KB"},
        {-1, "0.0 KB"},
        {INT64_MIN, "0.0 KB"},
        {1023, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5LL * 1073741824 + 536870912, "5.50 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storage::FormatBytes(c.bytes), c.text) << c.bytes;
}

// One object plays both interfaces, so a test hands it to ListDrives twice and both sides describe
// the same drives.
class FakeDrives : public storage::DriveQuery, public storage::RecordedBytes {
public:
    struct Drive {
        bool listable = true;
        bool queryOk = true;
        int64_t total = 0, free = 0;
        int64_t recorded = 0;
    };
    // The key is the drive number, 0 for A:, which is also the bit LogicalDrives sets and the
    // index into the quotas.
    std::map<int, Drive> drives;

    uint32_t LogicalDrives() override
    {
        uint32_t m = 0;
        for (auto& d : drives)
            m |= 1u << d.first;
        return m;
    }
    // operator[] adds a default, listable drive for an unknown root, so asking about a drive the
    // test did not set up changes the next mask.
    bool IsListable(const std::string& root) override { return drives[storage::DriveOfRoot(root)].listable; }
    // The sizes are filled in even when queryOk is false, so the return value alone marks a failed
    // query.
    bool Space(const std::string& root, int64_t* total, int64_t* free) override
    {
        const Drive& d = drives[storage::DriveOfRoot(root)];
        *total = d.total;
        *free = d.free;
        return d.queryOk;
    }
    // Looks before indexing, so that an unknown drive reads as 0 without being added to the map.
    int64_t Recorded(int drive) override { return drives.count(drive) ? drives[drive].recorded : 0; }
};

// Each of the four drives left out fails for one reason alone: A: for its letter, E: for
// IsListable, F: for the answer of Space and G: for its zero sizes.
TEST(StorageDrives, OnlyListableDrivesWithSpaceAreListedAndAIsNever)
{
    FakeDrives f;
    f.drives[0] = {true, true, 1 << 20, 1 << 19, 0};         // A:
    f.drives[2] = {true, true, 100LL << 30, 40LL << 30, 0};  // C:
    f.drives[3] = {true, true, 2LL << 30, 1LL << 30, 3000};  // D:
    f.drives[4] = {false, true, 1 << 30, 1 << 29, 0};        // E: a CD or a RAM disk
    f.drives[5] = {true, false, 1 << 30, 1 << 29, 0};        // F: the query fails
    f.drives[6] = {true, true, 0, 0, 0};                     // G: no medium
    uint64_t quotas[27] = {};
    quotas[3] = 2000;  // below what D: has recorded
    const auto rows = storage::ListDrives(&f, &f, quotas);
    // ASSERT, as the checks below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Column(0), "C:\\");
    EXPECT_EQ(rows[1].Column(0), "D:\\");
    // The quota, then the recorded bytes in brackets: 2000 / 1024 = 1.95 and 3000 / 1024 = 2.93.
    EXPECT_EQ(rows[1].Column(1), "1.95 KB(2.93 KB)");
    // The room is 2000 - 3000 = -1000, which must stay signed to read as a negative count.
    EXPECT_EQ(rows[1].Column(2), "0.0 KB") << "recorded above the quota is no room, not 2^64 bytes";
    EXPECT_EQ(rows[1].Column(3), "1024.00 MB");
    EXPECT_EQ(storage::SliderPosition(rows[1].quota, rows[1].recorded, rows[1].space.free), 0);
}

TEST(StorageSlider, EveryPositionSetsAQuotaThatReadsBackAsThatPosition)
{
    // Drives of a few kilobytes and more (below that a tenth is under a byte).
    const int64_t frees[] = {2147483648LL - 8192, 67108864, 4096, 999999999999LL};
    const int64_t recordedValues[] = {0, 1073741824, 12345};
    // The first size lies just under 2^31, so from position 2 on its product with the position no
    // longer fits a signed 32-bit integer.
    for (int64_t free : frees) {
        for (int64_t recorded : recordedValues) {
            for (int p = 0; p <= 10; ++p) {
                const int64_t quota = storage::QuotaForPosition(p, recorded, free);
                // The exact integer part of p tenths of the free bytes.
                EXPECT_EQ(quota - recorded, free * p / 10);
                // Position 0 with nothing recorded gives quota 0, which means no quota, so the
                // read-back is left out there. Elsewhere the fraction lost in the division must
                // not pull the slider down: 4096 * 1 / 10 is 409, or 0.998 tenths, and still has
                // to read as 1.
                if (quota != 0) {
                    EXPECT_EQ(storage::SliderPosition(quota, recorded, free), p)
                        << "free " << free << " recorded " << recorded;
                }
            }
        }
    }
}

TEST(StorageSlider, QuotasOutsideTheFreeSpaceStayOnTheScale)
{
    EXPECT_EQ(storage::SliderPosition(0, 5000, 1 << 20), 0) << "no quota";
    EXPECT_EQ(storage::SliderPosition(1000, 5000, 1 << 20), 0) << "recorded above the quota";
    // Ten times this quota does not fit in 64 bits, so the position has to be limited without
    // overflowing.
    EXPECT_EQ(storage::SliderPosition(INT64_MAX, 0, 1 << 20), 10) << "far above the free space";
    // With no free bytes there is nothing to divide by; the answer is the low end of the scale.
    EXPECT_EQ(storage::SliderPosition(1 << 20, 0, 0), 0) << "a full drive";
    // Quotas are stored unsigned; one above the signed range is held at its top instead of turning
    // into -1.
    EXPECT_EQ(storage::SignedQuota(UINT64_MAX), INT64_MAX);
}

TEST(StorageSettings, LensCoefficientsChooseTheirRadios)
{
    EXPECT_EQ(storage::RectificationOfLens(-7e-07), 0);
    EXPECT_EQ(storage::RectificationOfLens(0.0), 1);
    EXPECT_EQ(storage::RectificationOfLens(-1.18e-06), 2);
    // A coefficient that is none of the three known ones gives radio 0, although 0.0 is the nearer
    // value here.
    EXPECT_EQ(storage::RectificationOfLens(-3e-07), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(storage::RectificationOfLens(storage::LensOfRectification(i)), i);
    int alarm = 0, log = 0;
    for (int b : storage::kAlarmBits)
        alarm |= b;
    for (int b : storage::kLogBits)
        log |= b;
    // Together the alarm bits fill the lowest three places and the log bits the lowest seven, with
    // no gap and nothing above.
    EXPECT_EQ(alarm, 0x07);
    EXPECT_EQ(log, 0x7F);
}

// Which slice a point lies in, by its angle counter-clockwise from three
// o'clock (screen y grows downwards).
int SliceAt(const storage::ChartLayout& c, double angle)
{
    // The ranges are half open, so a shared edge belongs to the later slice, and an empty slice is
    // passed over.
    for (int i = 0; i < 3; ++i)
        if (c.slices[i].Drawn() && angle >= c.slices[i].start && angle < c.slices[i].end)
            return i;
    return -1;
}

TEST(StorageChart, SlicesCoverTheCircleOnceWhateverTheQuota)
{
    storage::DriveSpace d;
    d.root = "E:\\";
    d.total = 64LL << 20;
    d.free = 48LL << 20;
    const storage::ChartRect client{0, 0, 300, 260};
    // Shares are of the 64 MB total, in the order used, free outside the quota, still recordable.
    // Used is 64 - 48 = 16 MB, or 0.25; a quota of 24 MB with nothing recorded leaves 24 / 64 =
    // 0.375 to record and the same outside it. The last case adds 1000 to both quota and recorded,
    // which cancels out.
    const struct {
        int64_t quota, recorded;
        double shares[3];
    } cases[] = {
        {24LL << 20, 0, {0.25, 0.375, 0.375}},
        {0, 5000, {0.25, 0.75, 0}},       // recorded above the quota: nothing left to record
        {INT64_MAX, 0, {0.25, 0, 0.75}},  // the quota beyond the free space: all of it
        {(24LL << 20) + 1000, 1000, {0.25, 0.375, 0.375}},
    };
    for (const auto& c : cases) {
        const auto chart = storage::LayoutChart(client, d, c.quota, c.recorded, storage::ChartWords());
        ASSERT_TRUE(chart.drawn);
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(chart.slices[i].share, c.shares[i], 1e-12) << "slice " << i;
            sum += chart.slices[i].share;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // The last slice ends just short of 2 * pi even when its own share is 0, as in the second
        // case.
        EXPECT_NEAR(chart.slices[2].end, 6.283184, 1e-9);
        // The pie lies inside the frame, below the legend.
        EXPECT_GE(chart.pie.left, client.left);
        EXPECT_LE(chart.pie.right, client.right);
        EXPECT_GT(chart.pie.top, chart.lines[3].y);
        EXPECT_LE(chart.pie.bottom, client.bottom);
    }
    const auto chart = storage::LayoutChart(client, d, 24LL << 20, 0, storage::ChartWords());
    // The edges lie at 0.5 and 1.25 pi, so the three probes fall well inside one slice each.
    EXPECT_EQ(SliceAt(chart, 0.25 * kPi), 0);
    EXPECT_EQ(SliceAt(chart, 0.9 * kPi), 1);
    EXPECT_EQ(SliceAt(chart, 1.6 * kPi), 2);
    EXPECT_EQ(chart.lines[0].text, "E:\\\t Total : 64.00 MB");
    EXPECT_EQ(chart.lines[1].text, "Used : 16.00 MB(Recorded : 0.00 KB)");
    // The 48 MB free less the 24 MB still recordable, not the drive's whole free space.
    EXPECT_EQ(chart.lines[2].text, "Free : 24.00 MB");
    EXPECT_EQ(chart.lines[3].text, "Free recording : 24.00 MB");
    // The slice ends lie on the circle.
    const storage::ChartSlice& s = chart.slices[1];
    // The tolerance leaves room for end points rounded to whole coordinates.
    EXPECT_NEAR(std::hypot(s.from.x - chart.centre.x, s.from.y - chart.centre.y), chart.radius, 1.5);
    EXPECT_NEAR(std::hypot(s.to.x - chart.centre.x, s.to.y - chart.centre.y), chart.radius, 1.5);
}

TEST(StorageChart, NothingIsDrawnWithoutADrive)
{
    storage::DriveSpace none;
    EXPECT_FALSE(storage::LayoutChart({0, 0, 300, 260}, none, 0, 0, storage::ChartWords()).drawn);
    // A root alone is not enough: the sizes have not been set.
    none.root = "C:\\";
    EXPECT_FALSE(storage::LayoutChart({0, 0, 300, 260}, none, 0, 0, storage::ChartWords()).drawn);
}

}  // namespace
