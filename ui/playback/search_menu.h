// SearchMenu: the playback search panel's window. It holds the month
// calendar, the hour, minute and second maps, the nine command buttons, the
// disk bar and the focused camera's name, all placed from the skin section
// "SearchMenu", and gives the panel's logic (SearchPanel) its window: input
// goes to the logic, which repaints and asks through SearchPanelView.
//
// The main frame binds the services and its own seams, creates the window
// (control id 302), places it, shows it in playback mode, and reaches the
// panel's operations through the forwarders below or Panel(). The playback
// controller is attached to Panel() as its PlaybackView; the panel must
// outlive the controller, which tells its view when it closes its streams.
//
// Threads: user-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"
#include "calendar_wnd.h"
#include "search_map_wnd.h"
#include "search_panel.h"

class SearchCameraWnd;

constexpr UINT kSearchMenuId = 302;

class SearchMenu : public CWnd, public SearchPanelView {
public:
    SearchMenu();

    // Before Create: what the panel drives and asks. The tree window need
    // not exist yet.
    void Bind(PlaybackController* playback, StreamController* stream, SearchPanelRecordings* recordings,
              SearchPanelFrame* frame, SearchPanelDisplay* display, SearchCameraWnd* tree);
    BOOL Create(const RECT& rect, CWnd* parent, UINT id = kSearchMenuId);

    SearchPanel& Panel() { return m_panel; }
    // The "HDDProgress" bar whose percentage the recording manager sets.
    SkinLevelBar& DiskBar() { return m_disk; }
    CalendarWnd& Calendar() { return m_calendar; }
    SearchMapWnd& Map(int map) { return m_maps[map]; }  // SearchPanelView::Map

    void EnterPlayback() { m_panel.EnterPlayback(); }
    void ResetPlayback() { m_panel.ResetPlayback(); }
    int ShowCameraDay() { return m_panel.ShowCameraDay(); }
    void ReleaseDeletionDay(int store) { m_panel.ReleaseDeletionDay(store); }
    int OnRecordingsDeleted() { return m_panel.OnRecordingsDeleted(); }

    // SearchPanelView
    void InvalidateCalendar() override;
    void InvalidateMap(int map) override;
    void InvalidateName() override;
    void SetWaitCursor(bool on) override;
    bool PlayPressed() override;
    void SetPlayPressed(bool pressed) override;
    bool AskSnapshotPath(std::string* path) override;
    std::string Text(const char* section, const char* key, const char* def) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg LRESULT OnCalendarSelect(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnMapSelect(WPARAM wp, LPARAM lp);
    afx_msg void OnButton(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    CRect NameArea() const;
    SkinButton* ButtonOf(UINT id);

    SkinBitmap m_background;
    CalendarWnd m_calendar;
    CRect m_nameRect;
    SkinButton m_buttons[9];
    SkinLevelBar m_disk;
    SearchMapWnd m_maps[3];
    SearchPanel m_panel;
    HCURSOR m_restoreCursor = nullptr;
    bool m_saveDialogShown = false;
};
