// SearchPanel: what the playback search panel does, without its window. It
// keeps the selected date and the focused recorded camera, marks the
// calendar's days with recordings, marks the cameras that have the selected
// day, fills the hour, minute and second maps of the focused camera, and
// turns the user's clicks and commands into requests to the playback
// controller. It is also the view the playback controller moves while
// playing (PlaybackView). SearchMenu and SearchCameraWnd give it its
// window, calendar, maps and tree; tests give it stand-ins.
//
// Day marks: a day is marked, and a camera counted as having it, when any
// store has it, stores 32 and above too (their days are asked of each
// store's index, beyond the controller's 32-bit month masks). The cameras of
// the selected day are always judged on the selected month, whatever month
// the calendar shows.
//
// Threads: user-interface thread only. The storage thread's requests
// (ReleaseDeletionDay, OnRecordingsDeleted) arrive here through the main
// frame's hand-over and never wait.
#pragma once

#include <cstdint>
#include <string>

#include "search_panel_seams.h"
#include "calendar_model.h"
#include "time_map_model.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/playback/stream_controller.h"

// Commands of the panel's buttons.
enum SearchMenuCommand : unsigned {
    kCmdFirstPicture = 1183,
    kCmdPreviousFrame = 1184,
    kCmdPlayPause = 1187,
    kCmdNextFrame = 1188,
    kCmdLastPicture = 1189,
    kCmdPreviousCamera = 1190,
    kCmdNextCamera = 1191,
    kCmdSnapshot = 1192,
    kCmdPrint = 1194,
};

// Stores a panel can tell apart (the recording manager keeps at most 50).
constexpr int kSearchPanelStores = 64;

struct SearchPanelParts {
    PlaybackController* playback = nullptr;
    StreamController* stream = nullptr;
    SearchPanelRecordings* recordings = nullptr;
    SearchPanelFrame* frame = nullptr;
    SearchPanelDisplay* display = nullptr;
    SearchPanelView* view = nullptr;
    RecordedCamerasView* tree = nullptr;
    CalendarModel* calendar = nullptr;
    TimeMapModel* maps[3] = {};  // hour (24 cells), minute (60), second (60)
};

class SearchPanel : public PlaybackView {
public:
    // No day selected; the selected month is today's.
    explicit SearchPanel(const CalendarDate& today);

    // Every part must be given before any other call; the maps get their
    // cell counts here.
    void Bind(const SearchPanelParts& parts);
    bool Bound() const { return m_bound; }

    // --- called by the main frame
    // Playback mode is established: tree, calendar marks and camera marks
    // from the index, and every shown cell reopened where it stood.
    void EnterPlayback();
    void ResetPlayback();
    // The storage thread is about to delete the day of `store` that
    // playback has open: takes the play-day gate and starts the close whose
    // acknowledgement releases it; never waits.
    void ReleaseDeletionDay(int store);
    // A day was deleted: calendar marks again; cameras that lost the
    // selected day are reset. Answers 1.
    int OnRecordingsDeleted();
    // The video display: the user clicked a pane of a store that has the
    // selected day.
    void FocusStoreFromPane(int store);

    // --- the panel's own work, also called by the tree and the display
    // Fills the maps of the focused store for the selected day; 1 when an
    // hour was chosen, else 0.
    int ShowCameraDay();
    void SelectDayCameras();
    void ClearTimeMaps();

    // --- input of the panel's window
    void OnCalendarSelect(int code, int value);
    void OnMapSelect(int map, int cell);
    void OnTreeSelection(intptr_t itemData);
    // Buttons; the play button's new state is given. The snapshot and print
    // toggles are released by the window after the call, whatever happened.
    void OnCommand(unsigned command, bool pressed);

    // --- state
    int SelectedDay() const { return m_day; }
    int SelectedMonth() const { return m_month; }
    int SelectedYear() const { return m_year; }
    // Stores having the selected day, as last judged (bit = store index).
    uint64_t SelectedDayStores() const { return m_dayStores; }
    // Stores having a day of the month the calendar shows.
    uint64_t ShownDayStores(int day) const;
    // The focused camera's name, or the "No selected" text.
    std::string FocusedName();

    // --- PlaybackView, for the playback controller
    void GetVisibleCells(int* first, int* last) override;
    void InvalidatePane(int cell) override;
    int FocusedStore() override { return m_focused; }
    bool ReleasePlayButton() override;
    int SelectedHour() override { return m_maps[0]->Selected(); }
    int SelectedMinute() override { return m_maps[1]->Selected(); }
    int SelectedSecond() override { return m_maps[2]->Selected(); }
    void SelectHour(int h) override { Select(0, h); }
    void SelectMinute(int m) override { Select(1, m); }
    void SelectSecond(int s) override { Select(2, s); }
    void ShowMinute(int hour, int minute, int second) override;
    void ShowHour(int hour, int minute) override;

private:
    // Masks of every day of a month: bit s when store s recorded that day.
    void LoadMonth(int year, int month, uint64_t out[31]);
    // Loads the calendar's shown month into the marks and the calendar.
    void MarkShownMonth();
    // The stores of the selected day, from the selected month's masks.
    uint64_t JudgeSelectedDay();
    bool FocusedInView();
    void Select(int map, int cell);
    void WalkCamera(int step);
    void SaveSnapshot();
    void Print();
    void Message(const char* key, const char* def);
    RecordStore* Store(int s) { return m_parts.playback->GetStore(s); }

    SearchPanelParts m_parts;
    TimeMapModel* m_maps[3] = {};
    bool m_bound = false;
    int m_day = 0, m_month, m_year;
    int m_focused = -1;
    int m_storeCount = 0;
    uint64_t m_shown[31] = {};
    int m_shownYear = 0, m_shownMonth = 0;
    uint64_t m_dayStores = 0;
};
