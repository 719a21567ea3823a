// The storage page's arithmetic without its window: byte counts as text,
// the drive rows of the list, the ten-step recording-space slider in and out
// of a drive's quota, the alarm and log bits and the lens choice, and the
// geometry of the pie chart with its legend. CFrmSetupStorage and its chart
// window draw what this computes; tests call it directly. Builds in both
// configurations.
//
// Byte counts are signed 64-bit: recorded bytes can exceed a drive's quota
// (files are indexed after the quota check, and a quota can be lowered), and
// quota minus recorded is then negative, never an enormous unsigned number.
//
// Threads: the user-interface thread (the drive query may block on a dead
// network drive, as the system's own query does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storage {

constexpr int kDriveSlots = 27;  // drive index = letter - 'A'
constexpr int kSliderSteps = 10;
constexpr int kIntervalSteps = 5;   // interval slider; seconds = position x 10
constexpr int kDurationSteps = 10;  // duration slider; seconds = position

// The system's answers about drives (GetLogicalDrives, GetDriveType and
// GetDiskFreeSpaceEx in the Win32 build).
class DriveQuery {
public:
    virtual ~DriveQuery() = default;
    // Bit i set when drive 'A' + i exists.
    virtual uint32_t LogicalDrives() = 0;
    // Whether a root path ("D:\") is a removable, fixed or remote drive.
    virtual bool IsListable(const std::string& root) = 0;
    // Capacity and total free bytes of a root path; false when the query
    // fails.
    virtual bool Space(const std::string& root, int64_t* total, int64_t* free) = 0;
};

// The recorded bytes of a drive index (the recording manager's used bytes).
class RecordedBytes {
public:
    virtual ~RecordedBytes() = default;
    virtual int64_t Recorded(int drive) = 0;
};

// A quota as the page reckons with it (an unsigned stored value above the
// signed range counts as the largest signed one).
int64_t SignedQuota(uint64_t quota);
int64_t SaturatingAdd(int64_t a, int64_t b);

// A negative count "0.0 KB"; above 2^30 "%2.2f GB"; else above 2^20
// "%2.2f MB"; else "%2.2f KB" (exactly 2^30 reads 1024.00 MB).
std::string FormatBytes(int64_t bytes);

struct DriveSpace {
    std::string root;  // "D:\"
    int64_t total = 0;
    int64_t free = 0;
    int64_t Used() const { return total - free; }
};

struct DriveRow {
    int drive = -1;  // index 0..26
    DriveSpace space;
    int64_t quota = 0;
    int64_t recorded = 0;
    int64_t Remaining() const { return quota - recorded; }  // negative when recorded exceeds the quota
    // The list's columns 0 to 3.
    std::string Column(int column) const;
};

// The drives B to Z that the mask has, that are removable, fixed or
// remote, and whose space query succeeds with a total above 0, in letter
// order; A is never listed.
std::vector<DriveRow> ListDrives(DriveQuery* drives, RecordedBytes* recorded, const uint64_t quotas[kDriveSlots]);
// The space of one root path; total 0 when the query fails.
DriveSpace QuerySpace(DriveQuery* drives, const std::string& root);
// "%c:\" of a drive index; the index of a root path's letter, -1 when it
// names no drive B..Z.
std::string RootOf(int drive);
int DriveOfRoot(const std::string& root);

// The slider for a drive: 0 without a quota or without free bytes;
// otherwise the integer part of ((quota - recorded) / free + 0.09) x 10,
// kept within 0..10 (recorded above the quota gives 0).
int SliderPosition(int64_t quota, int64_t recorded, int64_t free);
// What recording may use at a slider position: the integer part of
// position / 10 of the free bytes (exact, without rounding).
int64_t RemainingForPosition(int position, int64_t free);
// The quota a slider position sets: that remaining part plus what is
// already recorded.
int64_t QuotaForPosition(int position, int64_t recorded, int64_t free);

// The lens coefficient of the rectification radios (0 On, 1 Off, 2 the
// hidden 160 degree), and back: exactly -7e-07 On, else 0.0 Off, else
// exactly -1.18e-06 160 degree, any other value On.
double LensOfRectification(int index);
int RectificationOfLens(double lens);

// The check boxes: alarm boxes in the order 1064, 1063, 1065 and log boxes
// in the order 1068, 1261, 1069, 1066, 1067, 1260, 1299, as the bits they
// stand for.
extern const int kAlarmBits[3];
extern const int kLogBits[7];

// ---------------------------------------------------------------- chart

struct ChartRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct ChartPoint {
    int x = 0, y = 0;
};

// One slice of the pie from angle `start` counter-clockwise to `end`
// (radians from three o'clock); drawn only when its share is above 0.
struct ChartSlice {
    double share = 0;
    double start = 0, end = 0;
    ChartPoint from, to;  // the radial end points on the circle
    uint32_t colour = 0;  // RGB(r,g,b) as a Windows colour value
    bool Drawn() const { return share > 0; }
};

struct ChartLine {
    int x = 0, y = 0;
    std::string text;
};

// Colours of the chart as Windows colour values: used RGB(66,66,255),
// free RGB(255,20,255), free for recording RGB(20,253,20).
constexpr uint32_t kChartUsed = 0xFF4242, kChartFree = 0xFF14FF, kChartRemaining = 0x14FD14;

struct ChartWords {
    std::string total = "Total", used = "Used", recorded = "Recorded", free = "Free", freeRecording = "Free recording";
};

struct ChartLayout {
    bool drawn = false;  // nothing is drawn without a drive or with a total of 0
    ChartRect inner;     // the area after the white fill's margins
    ChartLine lines[4];
    ChartRect squares[3];  // beside lines 2 to 4
    ChartRect pie;         // the circle's bounding box
    ChartPoint centre;
    int radius = 0;
    ChartSlice slices[3];   // used, free outside the quota, free within the quota
    int64_t remaining = 0;  // free within the quota, kept within 0..free
};

// The chart of a drive in a frame's client rectangle. What may still be
// recorded is drawn within 0..free, so that the slices never overlap or
// overshoot the circle whatever the quota and recorded bytes are.
ChartLayout LayoutChart(const ChartRect& client, const DriveSpace& space, int64_t quota, int64_t recorded,
                        const ChartWords& words);

}  // namespace storage
