// ConfigWnd: the window of setup mode. It holds the viewer's only unsaved
// state, the working copy of the configuration (SetupSession), hosts the
// schedule page and the storage page, which edit only that copy, and a bar
// of skin buttons that switch the pages, save the configuration and leave
// setup. The main frame creates it as its child 308 at the skin's
// "ConfigWnd" rectangle, keeps it hidden outside setup mode, and calls
// EnterSetup each time setup mode is entered. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"
#include "setup_page_host.h"
#include "setup_schedule_page.h"
#include "setup_seams.h"
#include "setup_session.h"
#include "setup_storage_page.h"

#include <memory>

enum : UINT {
    IDC_CONFIG_WND = 308,
    IDC_CONFIG_CAMERA = 1151,        // hidden
    IDC_CONFIG_CAMERA_IMAGE = 1152,  // hidden
    IDC_CONFIG_SCHEDULE = 1153,
    IDC_CONFIG_STORAGE = 1154,
    IDC_CONFIG_CAMERA_ETC = 1155,  // hidden
    IDC_CONFIG_SAVE = 1156,
    IDC_CONFIG_GO_LIVE = 1157,
};

// Pages of ShowPage: 0, 1 and 4 belong to the hidden buttons and show none.
enum { kPageSchedule = 2, kPageStorage = 3 };

class ConfigWnd : public CWnd, public SetupPageHost, private storage::RecordedBytes {
public:
    // drives: the drive queries of the storage page (the system's in the
    // program).
    ConfigWnd(SetupFrame* frame, SetupServices* services, storage::DriveQuery* drives);
    ~ConfigWnd() override;

    // A child of the main frame, id 308, with everything of the window: the
    // tool tips, both pages at the "ConfigChildWnd" rectangle (each given
    // its initial update), the background and the seven buttons.
    BOOL Create(CWnd* parent, UINT id = IDC_CONFIG_WND);
    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // Fills the working copy afresh, shows the storage page and reloads the
    // schedule page.
    void EnterSetup();
    void ShowPage(int page);
    void OnSaveConfiguration() { ApplyConfiguration(); }
    void OnGoToLive() { m_session.GoToLive(); }
    void ApplyConfiguration() { m_session.ApplyConfiguration(); }

    // SetupPageHost
    ConfigWorkingCopy& WorkingCopy() override { return m_session.WorkingCopy(); }
    int FillCameraTree(CameraTree& tree) override;
    storage::RecordedBytes* Recordings() override { return this; }
    storage::DriveQuery* Drives() override { return m_drives; }
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        return m_services->GetLangString(section, key, def);
    }

    CFrmSetupSchedule* SchedulePage() { return m_schedule.get(); }
    CFrmSetupStorage* StoragePage() { return m_storage.get(); }
    SkinButton& Button(UINT id) { return m_buttons[id - IDC_CONFIG_CAMERA]; }
    CToolTipCtrl& ToolTips() { return m_tips; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnSchedule() { ShowPage(kPageSchedule); }
    afx_msg void OnStorage() { ShowPage(kPageStorage); }
    afx_msg void OnSave() { OnSaveConfiguration(); }
    afx_msg void OnGoLive() { OnGoToLive(); }
    DECLARE_MESSAGE_MAP()

private:
    int64_t Recorded(int drive) override { return m_services->RecordedBytes(drive); }

    SetupFrame* m_frame;
    SetupServices* m_services;
    storage::DriveQuery* m_drives;
    SetupSession m_session;
    CToolTipCtrl m_tips;
    std::unique_ptr<CFrmSetupSchedule> m_schedule;
    std::unique_ptr<CFrmSetupStorage> m_storage;
    SkinButton m_buttons[7];  // ids 1151 to 1157
    SkinBitmap m_background;
};
