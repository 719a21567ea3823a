// ViewerApp: the viewer's one application object. It owns the splash and
// the configuration store by value, so both exist before the first window
// and outlive the last; its start-up brings the program to a created,
// still hidden main frame (the frame's start-up sweep shows it); its exit
// undoes the network start-up and closes the single-instance guard. It is
// the skin host of every window: the skin, the language texts and the
// language fonts.
//
// The program names the live stream window the frame is to create (the
// viewer its LiveStreamWnd; the frame's window tests a stand-in).
//
// Threads: user-interface thread.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/frame/frame_video_window.h"
#include "mainwindow/frame/main_frame.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "mainwindow/skin/skin_info.h"
#include "viewer_services/config/viewer_config.h"

enum { IDR_MAINFRAME = 128 };

class ViewerApp : public CWinApp, public SkinHost, public FrameApplication {
public:
    explicit ViewerApp(VideoWindowFactory makeVideoWindow);
    ~ViewerApp() override;

    // True when the main frame exists (hidden); false when the program
    // ends: another instance runs, or the frame could not be created.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // ---- services of every window
    // Switches the display to width x height at 32 bits per pixel until
    // the user logs off, unless the display has that size already; records
    // the size as the screen size.
    void ChangeDisplayMode(int width, int height) override;
    // The language's font (the rule of lang_font.h) into `font`; answers
    // `font`, null for null. Chinese makes no font.
    CFont* CreateLangFont(CFont* font, int height, int weight, BYTE quality, BYTE pitchAndFamily,
                          const char* face) override;

    // ---- SkinHost
    SkinInfo* Skin() override { return &m_skin; }
    ViewerConfig* Config() override { return &config; }
    CameraTreeOwner* TreeOwner() override { return mainFrame; }

    // ---- FrameApplication
    void SetMainFrame(CMainFrame* frame) override { mainFrame = frame; }
    void GetScreenSize(int* width, int* height) override
    {
        *width = screenWidth;
        *height = screenHeight;
    }
    void SetScreenSize(int width, int height) override
    {
        screenWidth = width;
        screenHeight = height;
    }
    void SplashStatus(const char* text) override;
    void DestroySplash() override;

    CDlgSplash splash;
    ViewerConfig config;
    CMainFrame* mainFrame = nullptr;
    HANDLE mutex = nullptr;  // "Global\ZarvoView", held for the run
    int screenWidth = 0;
    int screenHeight = 0;

private:
    VideoWindowFactory m_makeVideoWindow;
    SkinInfo m_skin;
    bool m_winsock = false;
};
