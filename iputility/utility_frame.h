// The utility's main frame: a flat toolbar with tool tips, a status bar
// with the camera count, 772 x 500, centred. User-interface thread.
#pragma once

#include "classlib/classlib.h"

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  // The number the status bar shows ("Camera count:%d").
  void SetCameraCount(int count) { m_nCameraCount = count; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCTA cs);
  afx_msg void OnUpdateCameraCount(CCmdUI* cmdUI);
  afx_msg void OnAppAbout();
  DECLARE_MESSAGE_MAP()

 private:
  CToolBar m_wndToolBar;
  CStatusBar m_wndStatusBar;
  CImageList m_toolImages;
  int m_nCameraCount = 0;
};
