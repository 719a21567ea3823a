/*
 * Starts the utility in a fixed order, since later steps rest on earlier ones. The elevation
 * decision comes first and may end this process in favour of an elevated copy. Winsock and the
 * credential key path follow, and only then does the shell command create document, frame and
 * view, which may need both. ExitInstance undoes the Winsock start.
 */
#include "utility_app.h"

#include <winsock2.h>
#include <shellapi.h>
#include <string.h>

#include "camera_list_view.h"
#include "elevation.h"
#include "utility_frame.h"
#include "utility_ids.h"
#include "viewer_services/crypto/credential_cipher.h"

namespace {

CZarvoIPUtilityApp theApp;

class Win32Elevation : public ElevationSystem {
 public:
  bool IsVistaOrLater() override {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Vista is major version 6, so XP's 5.1 gives false; a failed query gives false as well.
    return ::GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
  }
  bool IsElevated() override {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return ok && elevation.TokenIsElevated;
  }
  bool RelaunchElevated(const char* marker) override {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means a truncated path, which must not be launched.
    if (n == 0 || n >= sizeof path) return false;
    SHELLEXECUTEINFOA run{};
    run.cbSize = sizeof run;
    run.lpVerb = "runas";
    run.lpFile = path;
    run.lpParameters = marker;
    run.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExA(&run) != FALSE;
  }
};

// "CredentialKey.txt" in the program's folder.
void SetKeyFileBesideProgram() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  char* slash = strrchr(path, '\\');
  // Keeps the backslash: in "C:\App\x.exe" it is at index 6, so folder is 7 and the file name is
  // copied from there, its terminating zero included.
  size_t folder = slash ? (size_t)(slash - path + 1) : 0;
  if (folder + sizeof CREDENTIAL_KEY_FILE_NAME > sizeof path) return;
  memcpy(path + folder, CREDENTIAL_KEY_FILE_NAME, sizeof CREDENTIAL_KEY_FILE_NAME);
  CredentialKeySetPath(path);
}

}  // namespace

IMPLEMENT_DYNCREATE(CZarvoIPUtilityDoc, CDocument)

CZarvoIPUtilityApp::CZarvoIPUtilityApp() : CWinApp("Zarvo IP Utility") {}

BOOL CZarvoIPUtilityApp::InitInstance() {
  Win32Elevation system;
  if (DecideStart(system, m_lpCmdLine) == StartDecision::kEndForElevatedCopy) return FALSE;
  WSADATA wsa;
  m_winsock = ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  SetKeyFileBesideProgram();
  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CZarvoIPUtilityDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CZarvoIPUtilityView)));
  CCommandLineInfo info;
  ParseCommandLine(info);
  if (!ProcessShellCommand(info)) return FALSE;
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

int CZarvoIPUtilityApp::ExitInstance() {
  // Only a successful WSAStartup is balanced; after an early end of InitInstance the flag is still
  // false.
  if (m_winsock) ::WSACleanup();
  return CWinApp::ExitInstance();
}
