// CFrmSetupStorage: the recording-storage page of setup mode (form view on
// dialog template 136). It lists the drives that can hold recordings with
// their quota, recorded, free-recording and available space, sets the
// selected drive's quota with a ten-step slider, shows that drive's space
// as a pie chart with a legend (StorageChartWnd, its own window at static
// 1059's place), and edits the alarm, log, lens and full-storage settings.
// Every change goes at once into the setup window's working copy; the
// arithmetic is storage_page_logic's. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "setup_page_host.h"
#include "storage_page_logic.h"

#include <string>

enum : UINT {
    IDD_SETUP_STORAGE = 136,
    IDC_STORAGE_LIST = 1047,
    IDC_STORAGE_SPACE_LABEL = 1230,
    IDC_STORAGE_SPACE_SLIDER = 1060,
    IDC_STORAGE_QUOTA = 1134,
    IDC_STORAGE_NETWORK = 1303,
    IDC_STORAGE_CHART = 1059,
    IDC_STORAGE_GROUP = 1229,
    IDC_STORAGE_ALARM_GROUP = 1224,
    IDC_STORAGE_LOG_GROUP = 1223,
    IDC_STORAGE_MISC_GROUP = 1259,
    IDC_STORAGE_INTERVAL_LABEL = 1226,
    IDC_STORAGE_INTERVAL_SLIDER = 1269,
    IDC_STORAGE_INTERVAL = 1137,
    IDC_STORAGE_DURATION_LABEL = 1263,
    IDC_STORAGE_DURATION_SLIDER = 1262,
    IDC_STORAGE_DURATION = 1264,
    IDC_STORAGE_RECTIFICATION = 1270,
    IDC_STORAGE_RECT_ON = 1271,
    IDC_STORAGE_RECT_OFF = 1272,
    IDC_STORAGE_RECT_160 = 1273,
    IDC_STORAGE_FULL_LABEL = 1308,
    IDC_STORAGE_STOP = 1306,
    IDC_STORAGE_OVERWRITE = 1307,
};

// The check boxes in the order of storage::kAlarmBits and storage::kLogBits.
extern const UINT kStorageAlarmBoxes[3];
extern const UINT kStorageLogBoxes[7];

// The pie chart and its legend, painted by the window itself (never from a
// colour request of a static, whose own background fill would come after).
class StorageChartWnd : public CStatic {
public:
    // What is drawn: a drive (an empty root draws nothing) with its quota
    // and recorded bytes.
    void SetDrive(const storage::DriveSpace& space, int64_t quota, int64_t recorded);
    void SetWords(const storage::ChartWords& words) { m_words = words; }
    // The layout of the last paint, for tests.
    storage::ChartLayout Layout() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    storage::DriveSpace m_space;
    int64_t m_quota = 0, m_recorded = 0;
    storage::ChartWords m_words;
    CFont m_font;
};

class CFrmSetupStorage : public CFormView {
public:
    explicit CFrmSetupStorage(SetupPageHost* host);

    void OnInitialUpdate() override;
    // Refills the drive list and the settings from the working copy and the
    // disks, and selects the first listed drive.
    void Reload();
    CListCtrl& DriveList() { return m_list; }
    StorageChartWnd& Chart() { return m_chart; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnDriveChanged(NMHDR* h, LRESULT* result);
    afx_msg void OnSliderReleased(UINT id, NMHDR* h, LRESULT* result);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnAlarmBox(UINT id);
    afx_msg void OnLogBox(UINT id);
    afx_msg void OnRectification(UINT id);
    afx_msg void OnFullStorage(UINT id);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void SliderMoved(UINT id);
    void SpaceSliderMoved();
    // The chart drive and its space; the chart repaints.
    void ShowDrive(const std::string& root);
    void ShowChart();
    void SetRowTexts(int row, int drive, int64_t quota, int64_t recorded);

    SetupPageHost* m_host;
    CBrush m_background;
    CBrush m_staticBrush;
    storage::DriveSpace m_chartDrive;  // root empty: none yet
    TextButton m_network;
    CSliderCtrl m_duration, m_interval;
    SkinGroupPanel m_alarmGroup, m_logGroup, m_miscGroup;
    CSliderCtrl m_space;
    SkinGroupPanel m_storageGroup;
    CListCtrl m_list;
    StorageChartWnd m_chart;
    CString m_quotaText;
    CString m_intervalText;
    CString m_durationText;
    int m_alarm[3] = {};
    int m_rectification = 0;
    int m_log[7] = {};
    int m_fullStorage = 1;
};
