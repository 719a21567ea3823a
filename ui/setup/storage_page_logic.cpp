/*
 * Turns drive queries, quotas and recorded bytes into list rows, slider positions and chart
 * geometry. ListDrives and QuerySpace bring in the disk figures, and QuerySpace keeps free within
 * 0 to total, which LayoutChart relies on. SliderPosition and QuotaForPosition are inverses for a
 * drive with enough free space, so a quota set by the slider shows the same position when the
 * drive is selected again. Nothing is kept between calls.
 */
#include "storage_page_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace storage {

const int kAlarmBits[3] = {0x02, 0x01, 0x04};
const int kLogBits[7] = {0x02, 0x20, 0x01, 0x08, 0x04, 0x10, 0x40};

int64_t SignedQuota(uint64_t quota)
{
    const uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(quota > top ? top : quota);
}

// The limit is moved to the other side of the comparison, so the test itself cannot overflow.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
        return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b)
        return std::numeric_limits<int64_t>::min();
    return a + b;
}

std::string FormatBytes(int64_t bytes)
{
    if (bytes < 0)
        return "0.0 KB";
    char buf[64];
    const double b = static_cast<double>(bytes);
    // The comparisons are strict, so exactly 1048576 bytes reads "1024.00 KB"; 1536 bytes reads
    // "1.50 KB".
    if (bytes > 1073741824)
        std::snprintf(buf, sizeof buf, "%2.2f GB", b / 1073741824.0);
    else if (bytes > 1048576)
        std::snprintf(buf, sizeof buf, "%2.2f MB", b / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%2.2f KB", b / 1024.0);
    return buf;
}

std::string DriveRow::Column(int column) const
{
    switch (column) {
    case 0:
        return space.root;
    case 1:
        return FormatBytes(quota) + "(" + FormatBytes(recorded) + ")";
    case 2:
        // Recorded bytes above the quota make this negative, which FormatBytes shows as "0.0 KB".
        return FormatBytes(Remaining());
    case 3:
        return FormatBytes(space.free);
    default:
        return std::string();
    }
}

std::string RootOf(int drive)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c:\\", 'A' + drive);
    return buf;
}

int DriveOfRoot(const std::string& root)
{
    if (root.size() < 2 || root[1] != ':')
        return -1;
    // Clearing bit 0x20 maps 'd' to 'D', so "d:\" gives 3. The range check then rejects A and
    // anything that is no letter.
    const char c = static_cast<char>(root[0] & ~0x20);  // upper case
    return c >= 'B' && c <= 'Z' ? c - 'A' : -1;
}

DriveSpace QuerySpace(DriveQuery* drives, const std::string& root)
{
    DriveSpace s;
    s.root = root;
    int64_t total = 0, free = 0;
    // On failure or a zero total both sizes stay 0, which callers take as no usable drive.
    if (drives->Space(root, &total, &free) && total > 0) {
        s.total = total;
        s.free = std::clamp<int64_t>(free, 0, total);
    }
    return s;
}

std::vector<DriveRow> ListDrives(DriveQuery* drives, RecordedBytes* recorded, const uint64_t quotas[kDriveSlots])
{
    std::vector<DriveRow> rows;
    const uint32_t mask = drives->LogicalDrives();
    // Starts at 1 to leave out A. The space query, which can block, runs only for drives that pass
    // the mask and type tests.
    for (int d = 1; d < 26; ++d) {
        if (!(mask & (1u << d)))
            continue;
        const std::string root = RootOf(d);
        if (!drives->IsListable(root))
            continue;
        DriveRow row;
        row.drive = d;
        row.space = QuerySpace(drives, root);
        if (row.space.total <= 0)
            continue;
        row.quota = SignedQuota(quotas[d]);
        row.recorded = recorded->Recorded(d);
        rows.push_back(row);
    }
    return rows;
}

int SliderPosition(int64_t quota, int64_t recorded, int64_t free)
{
    if (quota == 0 || free <= 0)
        return 0;
    const double left = static_cast<double>(quota - recorded);
    if (left <= 0)
        return 0;
    // The 0.09 makes up for the bytes lost to whole-number division. With 99 bytes free, position
    // 3 allows 29; 29 / 99 x 10 is 2.93 and would fall back to 2, but with the addition it is 3.83
    // and gives 3. A full 0.1 would push exact tenths one step too far.
    const double p = (left / static_cast<double>(free) + 0.09) * 10;
    // Compared as a double first, so a huge ratio is never converted to int.
    return p >= kSliderSteps ? kSliderSteps : static_cast<int>(p);
}

int64_t RemainingForPosition(int position, int64_t free)
{
    position = std::clamp(position, 0, kSliderSteps);
    if (free <= 0)
        return 0;
    // Splitting off the remainder avoids multiplying the full byte count, which could overflow.
    // For 99 bytes at position 3: 9 x 3 = 27, plus 9 x 3 / 10 = 2, gives 29.
    return free / kSliderSteps * position + free % kSliderSteps * position / kSliderSteps;
}

int64_t QuotaForPosition(int position, int64_t recorded, int64_t free)
{
    return SaturatingAdd(RemainingForPosition(position, free), recorded);
}

double LensOfRectification(int index)
{
    switch (index) {
    case 1:
        return 0.0;
    case 2:
        return -1.18e-06;
    default:
        return -7e-07;
    }
}

// Exact comparison works because the values are the same literals LensOfRectification returns;
// change them in both places together.
int RectificationOfLens(double lens)
{
    if (lens == -7e-07)
        return 0;
    if (lens == 0.0)
        return 1;
    if (lens == -1.18e-06)
        return 2;
    return 0;
}

// ---------------------------------------------------------------- chart

namespace {

// Slightly under two pi, so a full circle ends just short of its start.
const double kTurn = 6.283184;

ChartPoint OnCircle(const ChartPoint& c, int radius, double angle)
{
    ChartPoint p;
    p.x = static_cast<int>(c.x + radius * std::cos(angle));
    // Screen y grows downwards, so subtracting the sine makes angles run counter-clockwise, the
    // direction in which Pie draws by default.
    p.y = static_cast<int>(c.y - radius * std::sin(angle));
    return p;
}

}  // namespace

ChartLayout LayoutChart(const ChartRect& client, const DriveSpace& space, int64_t quota, int64_t recorded,
                        const ChartWords& words)
{
    ChartLayout c;
    if (space.root.empty() || space.total <= 0)
        return c;
    c.drawn = true;
    c.inner = client;
    c.inner.top += 5;
    c.inner.left += 1;
    c.inner.top += 1;
    c.inner.right -= 1;
    c.inner.bottom -= 1;
    const int h = c.inner.Height(), w = c.inner.Width();
    // For a client area 200 wide and 207 high, the inner area runs from y 6 to 206, the split
    // falls at 86, the text lines start at 11, 28, 45 and 62, and the pie gets a radius of 55.
    const int split = c.inner.bottom - h * 3 / 5;  // the legend above, the pie below

    // With quota 50, recorded 20 and free 100 this is 30, leaving 70 outside the quota. Used,
    // outside and remaining always add up to the total, so the shares fill one turn.
    c.remaining = std::clamp<int64_t>(quota - recorded, 0, space.free);
    const int64_t used = space.Used(), freeOutside = space.free - c.remaining;

    const int bandTop = c.inner.top + 5, bandBottom = split - 5;
    const int pitch = (bandBottom - bandTop) / 4;
    const int textX = c.inner.left + 10 + w / 5;
    for (int i = 0; i < 4; ++i) {
        c.lines[i].y = bandTop + i * pitch;
        c.lines[i].x = i == 0 ? c.inner.left + 10 : textX;
    }
    c.lines[0].text = space.root + "\t " + words.total + " : " + FormatBytes(space.total);
    c.lines[1].text =
        words.used + " : " + FormatBytes(used) + "(" + words.recorded + " : " + FormatBytes(recorded) + ")";
    c.lines[2].text = words.free + " : " + FormatBytes(freeOutside);
    c.lines[3].text = words.freeRecording + " : " + FormatBytes(c.remaining);
    for (int i = 0; i < 3; ++i) {
        ChartRect& s = c.squares[i];
        s.left = c.inner.left + 15;
        s.top = c.lines[i + 1].y + 1;
        s.right = s.left + 13;
        s.bottom = s.top + 13;
    }

    const ChartRect area{c.inner.left + 5, split + 5, c.inner.right - 5, c.inner.bottom - 5};
    // A very small window would give a negative size; the radius then stays 0.
    c.radius = std::max(0, std::min(area.Width(), area.Height()) / 2);
    c.centre.x = (area.left + area.right) / 2;
    c.centre.y = (area.top + area.bottom) / 2;
    c.pie = ChartRect{c.centre.x - c.radius, c.centre.y - c.radius, c.centre.x + c.radius, c.centre.y + c.radius};

    const double total = static_cast<double>(space.total);
    const int64_t parts[3] = {used, freeOutside, c.remaining};
    const uint32_t colours[3] = {kChartUsed, kChartFree, kChartRemaining};
    double angle = 0;
    // Each slice starts where the one before ended. One without a share leaves the angle alone and
    // so has equal end points.
    for (int i = 0; i < 3; ++i) {
        ChartSlice& s = c.slices[i];
        s.share = static_cast<double>(parts[i]) / total;
        s.colour = colours[i];
        s.start = angle;
        if (s.share > 0)
            angle += s.share * kTurn;
        s.end = angle;
        s.from = OnCircle(c.centre, c.radius, s.start);
        s.to = OnCircle(c.centre, c.radius, s.end);
    }
    return c;
}

}  // namespace storage
