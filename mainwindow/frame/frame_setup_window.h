// FrameSetupWindow: the setup window (ConfigWnd, the frame's child 308) as
// the main frame holds it, with what each side asks of the other. The
// window's SetupFrame is answered by the frame (its mode change, its one
// message box, the video window) and its SetupServices by the frame's
// services (the live configuration store and its save, the recording
// manager's quotas and usage, the event log, the language texts); the
// frame's FrameSetupPanel by the window (entering setup fills the working
// copy, which camera searches in setup mode fill too).
//
// The setup window's message boxes go through the frame's core like the
// frame's own: while one is up the mode stays and a close waits, and a close
// from outside ends the box and runs once it has returned, so the window
// never goes while the setup window's code is still on the stack.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frame_seams.h"
#include "ui/setup/config_wnd.h"
#include "ui/setup/setup_seams.h"
#include "viewer_services/config/viewer_config.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_manager.h"

class CMainFrame;

class FrameSetupWindow : public FrameSetupPanel, private SetupFrame, private SetupServices {
public:
    FrameSetupWindow(CMainFrame* frame, ViewerConfig* config, RecordManager* recordings, EventLog* log);

    // The window as the frame's child `id` (hidden again by the first mode
    // change); the frame places it.
    BOOL Create(CWnd* parent, UINT id) { return m_window.Create(parent, id); }
    ConfigWnd& Window() { return m_window; }

    // ---- FrameSetupPanel
    void EnterSetup() override { m_window.EnterSetup(); }
    NVRConfigData* WorkingCopy() override { return &m_window.WorkingCopy(); }

private:
    // ---- SetupFrame
    void SetMode(int mode) override;
    int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) override;
    void HideVideoWindow() override;
    void RepaintVideoArea() override;

    // ---- SetupServices
    NVRConfigData* LiveConfig() override { return m_config; }
    int SaveConfig() override { return m_config->SaveConfig(-1); }
    void ApplyQuotas() override { m_recordings->ApplyQuotas(); }
    int64_t RecordedBytes(int drive) override { return m_recordings->Used(drive); }
    void WriteLog(int type, int cameraKey, int32_t value) override { m_log->WriteLog(type, cameraKey, value); }
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        return m_config->GetLangString(section, key, def);
    }

    CMainFrame* m_frame;
    ViewerConfig* m_config;
    RecordManager* m_recordings;
    EventLog* m_log;
    ConfigWnd m_window;
};
