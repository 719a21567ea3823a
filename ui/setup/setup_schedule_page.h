// CFrmSetupSchedule: the recording-schedule page of setup mode (form view
// on dialog template 134). The user picks a camera in the tree and paints
// its week in the grid with one of three brushes, sets its pre- and
// post-record seconds, resets one or all cameras, copies the shown schedule
// to every camera and opens the holiday dialog. Every edit goes at once into
// the setup window's working copy (SchedulePageLogic); nothing is written to
// disk here. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_controls.h"
#include "schedule_grid_ctrl.h"
#include "schedule_page_logic.h"
#include "setup_page_host.h"

// Control ids of the page.
enum : UINT {
    IDD_SETUP_SCHEDULE = 134,
    IDC_SCHEDULE_TREE = 1146,
    IDC_SCHEDULE_GRID = 1074,
    IDC_SCHEDULE_GROUP = 1170,
    IDC_SCHEDULE_CONTINUE = 1030,
    IDC_SCHEDULE_MOTION = 1031,
    IDC_SCHEDULE_NONE = 1032,
    IDC_SCHEDULE_PRE_LABEL = 1072,
    IDC_SCHEDULE_POST_LABEL = 1073,
    IDC_SCHEDULE_PRE_SLIDER = 1071,
    IDC_SCHEDULE_POST_SLIDER = 1049,
    IDC_SCHEDULE_PRE_VALUE = 1130,
    IDC_SCHEDULE_POST_VALUE = 1131,
    IDC_SCHEDULE_RESET = 1245,
    IDC_SCHEDULE_RESET_ALL = 1246,
    IDC_SCHEDULE_APPLY_ALL = 1118,
    IDC_SCHEDULE_SET_HOLIDAY = 1252,
};

class CFrmSetupSchedule : public CFormView {
public:
    explicit CFrmSetupSchedule(SetupPageHost* host);

    void OnInitialUpdate() override;
    // Refills the tree from the working copy and shows its first connected
    // camera; without one, the grid keeps what it showed and edits write
    // nothing.
    void Reload();
    ScheduleGridCtrl& Grid() { return m_grid; }
    CameraTree& Tree() { return m_tree; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg LRESULT OnGridCellChanged(WPARAM row, LPARAM column);
    afx_msg LRESULT OnTreeCheckChanged(WPARAM, LPARAM) { return 0; }
    afx_msg void OnTreeSelChanged(NMHDR* h, LRESULT* result);
    afx_msg void OnSliderReleased(UINT id, NMHDR* h, LRESULT* result);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnBrush(UINT id);
    afx_msg void OnReset();
    afx_msg void OnResetAll();
    afx_msg void OnApplyAll();
    afx_msg void OnSetHoliday();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    // Steps 3 to 5 of a reload: the camera's cells, its seconds on the
    // sliders and labels; `item` becomes the current tree item.
    void ShowCamera(HTREEITEM item, int key);
    void SetSecondsLabel(UINT id, int seconds);
    void SliderMoved(UINT id);

    SetupPageHost* m_host;
    CBrush m_background;
    CBrush m_staticBrush;
    HTREEITEM m_current = nullptr;
    TextButton m_setHoliday, m_resetAll, m_reset, m_applyAll;
    SkinGroupPanel m_group;
    CameraTree m_tree;
    CSliderCtrl m_preSlider, m_postSlider;
    ScheduleGridCtrl m_grid;
    SchedulePageLogic m_logic;
    int m_brush = 2;  // 0 continue, 1 motion, 2 none
};
