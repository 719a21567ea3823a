/*
 * Runs the address assignment from its dialog: reads and checks the fields, starts one worker
 * thread and shows what that thread posts back. The run record, the notify window, the end event
 * and the browser pointer sit in one static WorkerState, which the dialog and the worker share.
 * Assign goes through check, request, Begin and Start in that order; the worker then reaches the
 * probes and the browser through the small adapter classes here, releases the run and posts its
 * end. Stop and close mark the run as finished and wait a limited time for the thread.
 */
#include "assign_dialog.h"

#include <stdio.h>

#include <atomic>

#include "assign_input.h"
#include "media_engine/syslayer/syslayer.h"
#include "net_probes.h"
#include "utility_ids.h"
#include "viewer_services/crypto/credential_cipher.h"

namespace {

// The credentials leave the program only enciphered; without the key file
// nothing is sent.
const char kNoKeyText[] = "The credential key file (CredentialKey.txt) was not found.";
const char kNoResourceText[] = "Not enough resource.";
const DWORD kStopWaitMs = 5000;

// One instance serves the whole program. browser is written before the thread is created and read
// by it at its start; notify is atomic because the dialog may change it while the worker is
// posting.
struct WorkerState {
  AssignRun run;
  std::atomic<HWND> notify{nullptr};
  HANDLE ended = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);  // manual reset; set while no worker runs
  MdnsBrowser* browser = nullptr;
};

WorkerState& State() {
  static WorkerState state;
  return state;
}

// Posts rather than sends, so the worker goes on even while the dialog's thread waits for it in
// WaitEnded. With no window set the message is dropped.
void Notify(UINT msg, WPARAM wp) {
  if (HWND h = State().notify.load()) ::PostMessageA(h, msg, wp, 0);
}

class ProbeNetwork : public AssignNetwork {
 public:
  uint32_t LocalAdapterIndex() override {
    char local[16];
    return GetLocalIp(local) ? FindAdapterIndex(local) : 0;
  }
  void DeleteArpEntry(uint32_t address, uint32_t adapter) override {
    if (!DeleteArpEntryOn(address, adapter)) Notify(WM_ASSIGN_NOTE, 0);  // "Load library fail"; the run goes on
  }
  int TestAddress(const char* ip) override { return ::TestAddress(ip); }
};

class BrowserChannel : public AssignChannel {
 public:
  explicit BrowserChannel(MdnsBrowser* b) : m_b(b) {}
  void NewReplyKey() override { GenerateReplyKey(m_b); }
  void Queue(const AssignRequest& r) override {
    QueueAssignment(m_b, r.credentialBlock, r.mac, r.newIp, r.newMask, r.newGateway);
  }
  void Withdraw() override { CancelAssignment(m_b); }

 private:
  MdnsBrowser* m_b;
};

class SystemClock : public AssignClock {
 public:
  uint64_t NowMs() override { return SysGetTickMs(); }
  void SleepMs(uint32_t ms) override { ::Sleep(ms); }
};

class PostedProgress : public AssignProgress {
 public:
  void Queued(int n) override { Notify(WM_ASSIGN_PROGRESS, static_cast<WPARAM>(n)); }
};

DWORD WINAPI WorkerThread(void*) {
  WorkerState& s = State();
  ProbeNetwork network;
  BrowserChannel channel(s.browser);
  SystemClock clock;
  PostedProgress progress;
  RunAssignWorker(s.run, network, channel, clock, progress);
  // Release comes before the post, so the dialog finds the run idle when it handles the end and
  // can begin another. The event is set last: once WaitEnded returns true, the worker has nothing
  // left to post.
  s.run.Release();
  Notify(WM_ASSIGN_FINISHED, 0);
  ::SetEvent(s.ended);
  return 0;
}

}  // namespace

AssignRun& AssignmentWorker::Run() { return State().run; }

bool AssignmentWorker::Start(MdnsBrowser* browser) {
  WorkerState& s = State();
  s.browser = browser;
  ::ResetEvent(s.ended);
  HANDLE t = ::CreateThread(nullptr, 0, &WorkerThread, nullptr, 0, nullptr);
  if (!t) {
    // No thread will do the worker's part here, so the run is taken through ending back to idle
    // and the event set again. Otherwise Begin would refuse later runs and waits would time out.
    s.run.Finish(AssignOutcome::kStopped);
    s.run.Release();
    ::SetEvent(s.ended);
    return false;
  }
  ::CloseHandle(t);  // the end is signalled by the event
  return true;
}

void AssignmentWorker::SetNotifyWindow(HWND window) { State().notify.store(window); }

bool AssignmentWorker::WaitEnded(DWORD timeoutMs) {
  HANDLE ended = State().ended;
  DWORD start = ::GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps. With a limit of
    // 5000 and 1200 ms spent, the next wait lasts at most 3800 ms; once the limit is reached, a
    // zero wait gives the final answer.
    DWORD spent = ::GetTickCount() - start;
    if (spent >= timeoutMs && timeoutMs != INFINITE) return ::WaitForSingleObject(ended, 0) == WAIT_OBJECT_0;
    DWORD left = timeoutMs == INFINITE ? INFINITE : timeoutMs - spent;
    DWORD r = ::MsgWaitForMultipleObjects(1, &ended, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    // A message sent from another thread has arrived. PeekMessageA delivers it to its window
    // procedure and leaves posted messages in the queue, so the sender is not blocked while this
    // thread waits.
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

// ---------------------------------------------------------------- serial field

BEGIN_MESSAGE_MAP(CHexEdit, CEdit)
ON_WM_CHAR()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
END_MESSAGE_MAP()

void CHexEdit::OnChar(UINT ch, UINT, UINT) {
  // Control+C, +V and +X also arrive here as control characters. They fail the test, so the edit
  // control does not act on them a second time after OnKeyDown.
  if (IsSerialChar(ch)) Default();
}

void CHexEdit::OnKeyDown(UINT ch, UINT, UINT) {
  if (ch == VK_CONTROL) m_control = true;
  if (ch == VK_INSERT) return;
  if (ch == VK_DELETE) {
    Cut();
    return;
  }
  if (m_control && (ch == 'C' || ch == 'V' || ch == 'X')) {
    // Pasted text is taken as it comes; Assign checks it.
    if (ch == 'C')
      Copy();
    else if (ch == 'V')
      Paste();
    else
      Cut();
    return;
  }
  Default();
}

void CHexEdit::OnKeyUp(UINT ch, UINT, UINT) {
  if (ch == VK_CONTROL) m_control = false;
  Default();
}

// ---------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(CAssignIPDlg, CDialog)
ON_BN_CLICKED(IDC_ASSIGN, OnAssign)
ON_BN_CLICKED(IDC_CLOSE_STOP, OnCloseStop)
ON_BN_CLICKED(IDC_RADIO_DHCP, OnDhcp)
ON_BN_CLICKED(IDC_RADIO_STATIC, OnStatic)
ON_MESSAGE(WM_ASSIGN_FINISHED, OnAssignFinished)
ON_MESSAGE(WM_ASSIGN_PROGRESS, OnAssignProgress)
ON_MESSAGE(WM_ASSIGN_NOTE, OnAssignNote)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAssignIPDlg::CAssignIPDlg(MdnsBrowser* browser, const char* serialPreset, CWnd* parent)
    : CDialog(IDD_ASSIGN_IP, parent),
      m_browser(browser),
      m_serialPreset(serialPreset),
      m_preset(serialPreset && *serialPreset) {}

BOOL CAssignIPDlg::OnInitDialog() {
  m_serial.SubclassDlgItem(IDC_SERIAL, this);
  m_user.SubclassDlgItem(IDC_USER_ID, this);
  m_password.SubclassDlgItem(IDC_PASSWORD, this);
  m_ip.SubclassDlgItem(IDC_IP_ADDRESS, this);
  m_mask.SubclassDlgItem(IDC_SUBNET_MASK, this);
  m_gateway.SubclassDlgItem(IDC_GATEWAY, this);
  m_progress.SubclassDlgItem(IDC_PROGRESS, this);
  AssignmentWorker::SetNotifyWindow(m_hWnd);

  GetDlgItem(IDC_CAPTION_TEXT)->SetWindowText("Assign the IP Address of the Quendaris IP Camera.");
  char local[16];
  bool haveLocal = GetLocalIp(local) != 0;
  uint32_t ip, mask, gateway;
  DefaultAddresses(haveLocal ? local : nullptr, &ip, &mask, &gateway);
  m_ip.SetAddress(ip);
  m_mask.SetAddress(mask);
  m_gateway.SetAddress(gateway);
  // The credential fields hold 15 characters and a terminator.
  m_user.SetLimitText(CREDENTIAL_TEXT_MAX);
  m_password.SetLimitText(CREDENTIAL_TEXT_MAX);
  m_serial.SetLimitText(kAssignMacLength);
  if (m_preset) {
    m_serial.SetWindowText(m_serialPreset);
    m_serial.EnableWindow(FALSE);
  } else {
    m_serial.SetWindowText("02A5C3");  // the maker's prefix, for the user to complete
  }
  ::CheckRadioButton(m_hWnd, IDC_RADIO_DHCP, IDC_RADIO_STATIC, IDC_RADIO_STATIC);
  m_progress.SetRange(0, kAssignProgressRange);
  m_progress.SetPos(0);
  if (!haveLocal) Message("Not found local IP address.");
  return TRUE;
}

BOOL CAssignIPDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CAssignIPDlg::Message(const char* text) { ::MessageBoxA(m_hWnd, text, "Assign IP address", MB_OK); }

// Idle (inputs enabled, "Close") or running (inputs disabled, "Stop").
void CAssignIPDlg::SetRunning(bool running) {
  m_user.EnableWindow(!running);
  m_password.EnableWindow(!running);
  // A preset serial stays locked in the idle state too, and the address fields open again only in
  // static mode.
  m_serial.EnableWindow(!running && !m_preset);
  GetDlgItem(IDC_ASSIGN)->EnableWindow(!running);
  GetDlgItem(IDC_RADIO_DHCP)->EnableWindow(!running);
  GetDlgItem(IDC_RADIO_STATIC)->EnableWindow(!running);
  bool addresses = !running && m_radio == 1;
  m_ip.EnableWindow(addresses);
  m_mask.EnableWindow(addresses);
  m_gateway.EnableWindow(addresses);
  GetDlgItem(IDC_CLOSE_STOP)->SetWindowText(running ? "Stop" : "Close");
  m_progress.SetPos(0);
}

void CAssignIPDlg::OnDhcp() {
  m_radio = 0;
  m_ip.EnableWindow(FALSE);
  m_mask.EnableWindow(FALSE);
  m_gateway.EnableWindow(FALSE);
}

void CAssignIPDlg::OnStatic() {
  m_radio = 1;
  m_ip.EnableWindow(TRUE);
  m_mask.EnableWindow(TRUE);
  m_gateway.EnableWindow(TRUE);
}

void CAssignIPDlg::OnAssign() {
  SetRunning(true);
  DWORD ip = 0, mask = 0, gateway = 0;
  // GetAddress returns how many of the four parts are filled in, so fewer than 4 means an
  // incomplete address.
  bool ipBlank = m_ip.GetAddress(ip) < 4;
  m_mask.GetAddress(mask);
  m_gateway.GetAddress(gateway);
  // fields keeps plain pointers into these strings, so they have to live until MakeAssignRequest
  // has copied the text.
  CString user = m_user.GetWindowText(), password = m_password.GetWindowText(), serial = m_serial.GetWindowText();
  AssignFields fields = {m_radio == 0, ipBlank, ip, mask, gateway, user, password, serial};
  AssignInputError error = CheckAssignFields(fields);
  AssignRequest request;
  const char* refusal = AssignInputMessage(error);
  // Each step runs only if none before it refused. Begin claims the shared run and so comes after
  // the checks: an earlier refusal leaves the run untouched. If Start fails, it has already
  // released the run itself.
  if (!refusal && !MakeAssignRequest(fields, &request)) refusal = kNoKeyText;
  if (!refusal && !AssignmentWorker::Run().Begin(request))
    refusal = kNoResourceText;  // the last run's worker is still ending
  if (!refusal && !AssignmentWorker::Start(m_browser)) refusal = kNoResourceText;
  if (refusal) {
    Message(refusal);
    SetRunning(false);
  }
}

// Finish changes nothing if the run has already ended, so an outcome that came first is kept. The
// wait is bounded; a worker still busy in a probe may go on after it.
void CAssignIPDlg::StopRun() {
  AssignmentWorker::Run().Finish(AssignOutcome::kStopped);
  AssignmentWorker::WaitEnded(kStopWaitMs);
}

void CAssignIPDlg::OnCloseStop() {
  if (AssignmentWorker::Run().Phase() == AssignPhase::kIdle) {
    EndDialog(IDCANCEL);
    return;
  }
  // The worker's end message re-enables the dialog.
  StopRun();
}

void CAssignIPDlg::OnCancel() {
  if (AssignmentWorker::Run().Phase() != AssignPhase::kIdle) StopRun();
  EndDialog(IDCANCEL);
}

LRESULT CAssignIPDlg::OnAssignProgress(WPARAM wp, LPARAM) {
  m_progress.SetPos(static_cast<int>(wp));
  return 0;
}

LRESULT CAssignIPDlg::OnAssignNote(WPARAM, LPARAM) {
  Message(PROBE_TEXT_LOAD_LIBRARY_FAIL);
  return 0;
}

LRESULT CAssignIPDlg::OnAssignFinished(WPARAM, LPARAM) {
  SetRunning(false);
  AssignRun& run = AssignmentWorker::Run();
  // Outcome and request are still there after the worker's Release, which changes only the phase.
  switch (run.Outcome()) {
    case AssignOutcome::kAddressInUse: {
      char text[96];
      snprintf(text, sizeof text, "The IP Address %s is already in use.", run.Request().newIp);
      Message(text);
      break;
    }
    case AssignOutcome::kNoAdapter:
      Message(PROBE_TEXT_NO_ADAPTER);
      break;
    case AssignOutcome::kNoRawSocket:
      Message(PROBE_TEXT_ADMINISTRATOR);
      Message(PROBE_TEXT_NO_RESOURCE);
      break;
    default:
      break;  // the list shows the camera's answer; Stop and the time limit end silently
  }
  return 0;
}

void CAssignIPDlg::OnDestroy() {
  // Cleared as the window goes away, so that a worker still ending no longer posts to its handle.
  AssignmentWorker::SetNotifyWindow(nullptr);
  Default();
}
