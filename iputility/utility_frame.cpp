/*
 * Builds the main window's bars when the window is created and keeps the camera count on show.
 * SetCameraCount only stores the number; the status bar's update handler turns it into text when
 * the framework next asks for the pane's state.
 */
#include "utility_frame.h"

#include "utility_ids.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAMERA_COUNT, OnUpdateCameraCount)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
END_MESSAGE_MAP()

int CMainFrame::OnCreate(LPCREATESTRUCTA cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  // 24-bit 32 x 32 images in place of the resource's own; cyan is
  // transparent.
  if (!m_toolImages.Create(IDB_TOOLBAR_IMAGES, 32, 0, RGB(0, 255, 255))) return -1;
  // The toolbar control refers to the image list without owning it, so the list is a member that
  // lives as long as the frame.
  m_wndToolBar.GetToolBarCtrl().SetImageList(&m_toolImages);
  static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAMERA_COUNT};
  if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 2)) return -1;
  // Pane 0 is the separator, which takes the message text; the count is pane 1, 100 pixels wide.
  m_wndStatusBar.SetPaneInfo(1, ID_INDICATOR_CAMERA_COUNT, SBPS_NORMAL, 100);
  SetWindowPos(nullptr, 0, 0, 772, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  return 0;
}

void CMainFrame::OnUpdateCameraCount(CCmdUI* cmdUI) {
  CString text;
  text.Format("Camera count:%d", m_nCameraCount);
  cmdUI->Enable();
  cmdUI->SetText(text);
}

void CMainFrame::OnAppAbout() {
  CDialog about(IDD_ABOUTBOX, this);
  about.DoModal();
}
