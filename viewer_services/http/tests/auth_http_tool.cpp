// Runs authentication requests through the client, all at once, and prints
// one JSON object a line per URL for the end-to-end tests to judge:
//   {"url", "started", "status", "text", "callbacks", "ms", "close_ms"}
// ms is the time from start to the callback; close_ms how long the close
// took. Options: --user U, --password P (texts of at most 15 characters),
// --close-after MS (close each request MS ms after its start, whether or not
// it has answered; otherwise each is closed once its callback came, or
// after 20 s without one).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "viewer_services/http/auth_http_client.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "media_engine/syslayer/syslayer.h"

struct Job {
  std::string url;
  AuthHttpRequest* request = nullptr;
  uint64_t startMs = 0;
  std::atomic<int> callbacks{0};
  std::atomic<uint64_t> callbackMs{0};
  int status = -1;
  std::string text;
  bool textNull = true;
  SysSem done = nullptr;
  SysMutex lock = SysMutexCreate();  // orders the store of the handle and the callback
};

static void OnReply(AuthHttpRequest* request, void* user, AuthHttpStatus status, const char* text) {
  Job* j = (Job*)user;
  SysMutexLock(j->lock);
  j->status = request == j->request ? status : 1000;  // the wrong handle: never a status
  SysMutexUnlock(j->lock);
  j->textNull = text == nullptr;
  if (text) j->text = text;
  j->callbackMs = SysGetTickMs() - j->startMs;
  ++j->callbacks;
  SysSemPost(j->done);
}

static void PrintText(const std::string& s) {
  putchar('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      printf("\\%c", c);
    else if (c < 0x20 || c > 0x7E)
      printf("\\u%04x", c);
    else
      putchar(c);
  }
  putchar('"');
}

int main(int argc, char** argv) {
  const char* user = "admin";
  const char* password = "1234";
  int closeAfter = -1;
  std::vector<Job*> jobs;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--user") && i + 1 < argc)
      user = argv[++i];
    else if (!strcmp(argv[i], "--password") && i + 1 < argc)
      password = argv[++i];
    else if (!strcmp(argv[i], "--close-after") && i + 1 < argc)
      closeAfter = atoi(argv[++i]);
    else {
      jobs.push_back(new Job);
      jobs.back()->url = argv[i];
    }
  }
  uint8_t id[16], pwd[16];
  CredentialFieldFromText(user, id);
  CredentialFieldFromText(password, pwd);
  for (Job* j : jobs) {
    j->done = SysSemCreate(0);
    j->startMs = SysGetTickMs();
    SysMutexLock(j->lock);
    j->request = AuthHttpGetStart(j->url.c_str(), id, pwd, OnReply, j);
    SysMutexUnlock(j->lock);
  }
  for (Job* j : jobs) {
    uint64_t closeMs = 0;
    if (j->request) {
      if (closeAfter >= 0) {
        uint64_t at = j->startMs + (uint64_t)closeAfter, now = SysGetTickMs();
        if (at > now) SysSleep((uint32_t)(at - now));
      } else {
        for (int k = 0; k < 200 && j->callbacks == 0; ++k) SysSleep(100);
      }
      uint64_t t = SysGetTickMs();
      AuthHttpGetClose(j->request);
      closeMs = SysGetTickMs() - t;
    }
    printf("{\"url\": ");
    PrintText(j->url);
    printf(", \"started\": %s, \"status\": %d, \"text\": ", j->request ? "true" : "false", j->status);
    if (j->textNull)
      printf("null");
    else
      PrintText(j->text);
    printf(", \"ms\": %u, \"close_ms\": %u", (unsigned)j->callbackMs.load(), (unsigned)closeMs);
    // A callback that the close did not wait for is counted here, late.
    if (j->request && j->callbacks == 0) SysSleep(AUTH_WAIT_MS + 1000);
    printf(", \"callbacks\": %d}\n", j->callbacks.load());
    fflush(stdout);
  }
  for (Job* j : jobs) {
    SysSemClose(j->done);
    SysMutexClose(j->lock);
    delete j;
  }
  return 0;
}
