// The browse thread on a real socket, in the test's own network namespace:
// answers reach the owner, and stopping waits for the thread, never frees a
// record under a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "iputility/mdns_browser.h"
#include "mdns_test_util.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

using namespace mdnstest;

// Sends the camera's answer to the browser's port until pred() holds. The
// loop bound only keeps a broken build from hanging.
template <typename Pred>
bool AnswerUntil(Pred pred) {
  SysSocket s = SysSocketCreate(true);
  if (s == SYS_INVALID_SOCKET) return false;
  bool ok = false;
  for (int i = 0; i < 300 && !(ok = pred()); ++i) {
    SysSocketSendTo(s, kBrowseAnswer.data(), (int)kBrowseAnswer.size(), "127.0.0.1", kMdnsPort);
    SysSleep(50);
  }
  SysSocketClose(s);
  return ok;
}

std::atomic<int> g_found{0};
char g_name[100];

void CountDevice(DeviceRecord* r, int matched) {
  strcpy(g_name, r->instanceName);
  g_found.fetch_add(1);
}

TEST(MdnsThread, AnswersReachTheOwnerAcrossARestart) {
  MdnsBrowser* b = CreateBrowser(CountDevice);
  ASSERT_NE(nullptr, b);
  for (int run = 0; run < 2; ++run) {
    g_found = 0;
    ASSERT_EQ(0, StartBrowser(b));
    EXPECT_EQ(0, StartBrowser(b));  // a second start adds no second thread
    ASSERT_TRUE(AnswerUntil([] { return g_found.load() > 0; })) << "run " << run;
    ASSERT_EQ(0, StopBrowser(b));
    EXPECT_STREQ("Cam-01", g_name);
  }
  FreeBrowser(b);
}

std::atomic<int> g_big{0};
void CountBig(DeviceRecord* r, int matched) {
  if (strcmp(r->macText, "02A5C30000FF") == 0) g_big.fetch_add(1);
  g_found.fetch_add(1);
}

TEST(MdnsThread, OversizedDatagramsAreDropped) {
  // The same answer for another camera, padded past what is accepted: to
  // 1001 bytes (cut by the system to the read size) and to 1600 (more than
  // the receive buffer, refused by Winsock).
  Bytes big = kBrowseAnswer;
  memcpy(&big[120], "02A5C30000FF", 12);  // the "mac=" value
  ASSERT_EQ(kParseOk, Parse(big).rc);
  MdnsBrowser* b = CreateBrowser(CountBig);
  ASSERT_EQ(0, StartBrowser(b));
  g_found = 0;
  ASSERT_TRUE(AnswerUntil([] { return g_found.load() > 0; }));  // the browser listens
  SysSocket s = SysSocketCreate(true);
  for (size_t size : {(size_t)1001, (size_t)1600}) {
    Bytes padded = big;
    padded.resize(size, 0);
    for (int i = 0; i < 3; ++i) SysSocketSendTo(s, padded.data(), (int)padded.size(), "127.0.0.1", kMdnsPort);
  }
  SysSocketClose(s);
  // Datagrams are read in order: once a later one is seen, the large ones
  // were read before it.
  g_found = 0;
  ASSERT_TRUE(AnswerUntil([] { return g_found.load() > 0; }));
  StopBrowser(b);
  EXPECT_EQ(0, g_big.load());
  FreeBrowser(b);
}

TEST(MdnsThread, StopRightAfterStartEnds) {
  MdnsBrowser* b = CreateBrowser(nullptr);
  ASSERT_NE(nullptr, b);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, StartBrowser(b));
    ASSERT_EQ(0, StopBrowser(b));
  }
  FreeBrowser(b);
}

// The first callback holds until released; the record it was given is read
// after that, so a stop that freed the records early is a use after free.
SysSem g_entered, g_release;
std::atomic<int> g_calls{0};
std::string g_readLate;

void HoldingCallback(DeviceRecord* r, int matched) {
  if (g_calls.fetch_add(1) != 0) return;
  SysSemPost(g_entered);
  SysSemWait(g_release);
  g_readLate = r->instanceName;
}

std::atomic<int> g_stopped{0};
void StopFromAnotherThread(void* browser) {
  StopBrowser((MdnsBrowser*)browser);
  g_stopped = 1;
}

TEST(MdnsThread, StopWaitsForACallbackInProgress) {
  g_entered = SysSemCreate(0);
  g_release = SysSemCreate(0);
  MdnsBrowser* b = CreateBrowser(HoldingCallback);
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(0, StartBrowser(b));
  ASSERT_TRUE(AnswerUntil([] { return g_calls.load() > 0; }));
  SysSemWait(g_entered);

  SysThread stopper;
  ASSERT_TRUE(SysThreadCreate(&stopper, StopFromAnotherThread, b, 5));
  SysSleep(300);  // room for a stop that does not wait to go wrong
  EXPECT_EQ(0, g_stopped.load());
  SysSemPost(g_release);
  ASSERT_TRUE(SysThreadWait(stopper, SYS_WAIT_FOREVER));
  SysThreadClose(stopper);
  EXPECT_EQ(1, g_stopped.load());
  EXPECT_EQ("Cam-01", g_readLate);
  FreeBrowser(b);
  SysSemClose(g_entered);
  SysSemClose(g_release);
}

#if defined(LUMIVEX_WIN32)
// A callback that sends to a window of the thread that stops the browser
// (as the list view's does) must not deadlock the stop.
std::atomic<int> g_served{0};
HWND g_window;

LRESULT CALLBACK CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) {
    g_served.fetch_add(1);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

void SendingCallback(DeviceRecord* r, int matched) {
  if (g_calls.fetch_add(1) != 0) return;
  SysSemPost(g_entered);
  SendMessageA(g_window, WM_USER, 0, 0);
}

TEST(MdnsThread, StopServesMessagesSentByTheCallback) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "MdnsStopTest";
  ASSERT_NE(0, RegisterClassA(&wc));
  g_window = CreateWindowA("MdnsStopTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, g_window);
  g_calls = 0;
  g_entered = SysSemCreate(0);
  MdnsBrowser* b = CreateBrowser(SendingCallback);
  ASSERT_EQ(0, StartBrowser(b));
  ASSERT_TRUE(AnswerUntil([] { return g_calls.load() > 0; }));
  SysSemWait(g_entered);  // the callback now waits in SendMessage for us
  ASSERT_EQ(0, StopBrowser(b));
  EXPECT_EQ(1, g_served.load());
  FreeBrowser(b);
  SysSemClose(g_entered);
  DestroyWindow(g_window);
}
#endif

}  // namespace
