// Speed of the search panel over a large recording index (written by
// search_panel_bench.py): opening the stores and entering playback (tree
// refill and month masks), and showing a camera's day with the three map
// fills. Prints one "name milliseconds" line per figure.
//
// usage: search_panel_bench DRIVE_FOLDER STORES YEAR MONTH DAY
//   DRIVE_FOLDER is mapped as D:; store i has the key "00AABB%06X" of i; the
//   given day holds 48 recordings of each store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/playback/search_panel.h"
#include "ui/playback/tests/search_panel_stand_ins.h"
#include "viewer_services/playback/tests/fake_engine.h"
#include "viewer_services/recording/record_store.h"

namespace {

double Ms(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: search_panel_bench DRIVE_FOLDER STORES YEAR MONTH DAY\n");
        return 2;
    }
    const int n = std::atoi(argv[2]), year = std::atoi(argv[3]), month = std::atoi(argv[4]), day = std::atoi(argv[5]);
    SetDriveRoot(3, argv[1]);
    CalendarDate today;
    today.year = year;
    today.month = month;
    today.day = day;

    search_panel_test::Recordings rec;
    search_panel_test::Frame frame;
    search_panel_test::Display display;
    search_panel_test::View view;
    search_panel_test::Tree tree;
    search_panel_test::Timer timer;
    CalendarModel cal(kCalendarSearch, today);
    TimeMapModel maps[3];
    StreamController stream;
    SearchPanel panel(today);  // the controller's view outlives the controller
    PlaybackController playback;
    std::vector<std::unique_ptr<RecordStore>> stores;

    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        stores.emplace_back(new RecordStore);
        char key[16];
        std::snprintf(key, sizeof key, "00AABB%06X", i);
        CopyField(stores.back()->info.key, kKeyField, key);
        stores.back()->info.drive_mask = 1u << 3;
        if (!stores.back()->Open())
            return 1;
        rec.stores.push_back(stores.back().get());
    }
    const double open = Ms(t);

    stream.Create(nullptr, &playback);
    playback.Attach(&rec, &stream, &panel, &timer);
    SearchPanelParts parts;
    parts.playback = &playback;
    parts.stream = &stream;
    parts.recordings = &rec;
    parts.frame = &frame;
    parts.display = &display;
    parts.view = &view;
    parts.tree = &tree;
    parts.calendar = &cal;
    for (int i = 0; i < 3; ++i)
        parts.maps[i] = &maps[i];
    panel.Bind(parts);
    t = std::chrono::steady_clock::now();
    panel.EnterPlayback();
    const double enter = Ms(t);
    if (tree.items.size() != static_cast<size_t>(n) || !cal.State(day))
        return 1;

    // The day is selected once (every store's camera marks, the focused
    // camera's maps); then the focused camera's day is shown again and again.
    int x = 0, y = 0;
    cal.CellOrigin(day, &x, &y);
    bool repaint = false;
    const CalendarNotice pick = cal.Press(x + 5, y + 5, &repaint);
    t = std::chrono::steady_clock::now();
    panel.OnCalendarSelect(pick.code, pick.value);
    const double select = Ms(t);
    // With the focused store in a cell, a new playback day resets it and its
    // day's index is read again by each call.
    playback.SetCellStore(0, panel.FocusedStore());
    const int rounds = 40;
    t = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        playback.SetPlaybackDay(0);
        if (panel.ShowCameraDay() != 1)
            return 1;
    }
    const double show = Ms(t) / rounds;
    std::printf("open_stores %.3f\nenter_playback %.3f\nselect_day %.3f\nshow_camera_day %.3f\n", open, enter, select,
                show);
    return 0;
}
