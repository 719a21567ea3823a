// ZarvoIPUtility's application object and its document, which holds
// nothing: the view owns the browser. User-interface thread.
#pragma once

#include "classlib/classlib.h"

class CZarvoIPUtilityApp : public CWinApp {
 public:
  CZarvoIPUtilityApp();
  // Restarts elevated when needed (see elevation.h), starts Winsock 2.2,
  // sets the credential key file beside the program, and opens the
  // single document with its frame and view.
  BOOL InitInstance() override;
  // Winsock clean-up.
  int ExitInstance() override;

 private:
  bool m_winsock = false;
};

class CZarvoIPUtilityDoc : public CDocument {
  DECLARE_DYNCREATE(CZarvoIPUtilityDoc)
};
