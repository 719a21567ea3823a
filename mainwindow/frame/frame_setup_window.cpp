/*
 * Forwards the setup window's requests to the main frame and its core, and reaches the video
 * window through the handle the frame returns.
 */
#include "frame_setup_window.h"

#include "main_frame.h"
#include "ui/setup/storage_drives_win32.h"

FrameSetupWindow::FrameSetupWindow(CMainFrame* frame, ViewerConfig* config, RecordManager* recordings, EventLog* log)
    : m_frame(frame), m_config(config), m_recordings(recordings), m_log(log), m_window(this, this, SystemDrives())
{
}

void FrameSetupWindow::SetMode(int mode) { m_frame->SetMode(mode); }

int FrameSetupWindow::ShowMessageBox(const std::string& text, int type, unsigned timeoutMs)
{
    return m_frame->Core().ShowPanelMessageBox(text, type, timeoutMs);
}

void FrameSetupWindow::HideVideoWindow()
{
    // A null handle, when no video window exists, turns the call into nothing.
    if (HWND video = m_frame->VideoWindow())
        ::ShowWindow(video, SW_HIDE);
}

void FrameSetupWindow::RepaintVideoArea()
{
    if (HWND video = m_frame->VideoWindow())
        ::InvalidateRect(video, nullptr, TRUE);
}
