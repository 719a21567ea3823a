// Runs one camera search through the engine interface and prints what it
// found, one JSON object a line, for the end-to-end tests to judge:
//   {"start": r} ... {"ack": r, "acks": n, "ms": t} {"camera": {...}} ...
//   {"first_again": same} {"next_after_end": r} {"stop": r} {"free": r}
// Options: --domain D; --stop-after MS (stop the running search after MS ms,
// then stop again and free, as a viewer that restarts its search does);
// --restart (after the free, a second search must start: prints its start
// result and frees it at once).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "media_engine/syslayer/syslayer.h"
#include "media_engine/engine/zrvmme.h"

static SysSem g_ack;
static std::atomic<int> g_acks{0}, g_result{-1};
static std::atomic<uint64_t> g_ackTime{0};

static void OnAck(ZRVMME_Engine*, void*, uint32_t code, uint32_t id, uint32_t p1, uint32_t p2) {
  if (ZM_ACK_TYPE(code) != ZM_CMD_ACK_IPCAM_SEARCH) return;
  if (id != 0 || p1 != 0 || p2 != 0)
    g_result = 1000;  // never a valid result
  else
    g_result = ZM_ACK_RESULT(code);
  g_ackTime = SysGetTickMs();
  ++g_acks;
  SysSemPost(g_ack);
}

static void PrintText(const char* key, const char* s, bool comma) {
  printf("\"%s\": \"", key);
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if (*p < 0x20 || *p > 0x7E)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  printf("\"%s", comma ? ", " : "");
}

static void PrintResult(const IPCamSearchResult& r) {
  printf("{\"camera\": {");
  PrintText("ip", r.ip, true);
  PrintText("id", r.cameraId, true);
  PrintText("name", r.name, true);
  PrintText("model", r.model, true);
  printf("\"guest\": %d}}\n", r.guest);
}

int main(int argc, char** argv) {
  int stopAfter = -1;
  bool restart = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--domain") && i + 1 < argc) {
      if (ZRVMME_IPCamSearchSetDomain(argv[++i]) != 0) return 2;
    } else if (!strcmp(argv[i], "--stop-after") && i + 1 < argc) {
      stopAfter = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--restart")) {
      restart = true;
    } else {
      fprintf(stderr, "usage: ssdp_search_tool [--domain D] [--stop-after MS] [--restart]\n");
      return 2;
    }
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  g_ack = SysSemCreate(0);
  ZRVMME_Engine* e = nullptr;
  if (ZRVMME_Create(&e, nullptr, OnAck, nullptr) != 0) return 1;
  // Before any search: nothing to stop or read.
  IPCamSearchResult r;
  printf("{\"before\": [%d, %d, %d]}\n", ZRVMME_IPCamSearchStop(e), ZRVMME_IPCamSearchGetFirst(e, &r),
         ZRVMME_IPCamSearchFree(e));
  uint64_t t0 = SysGetTickMs();
  int start = ZRVMME_IPCamSearchStart(e);
  printf("{\"start\": %d, \"second_start\": %d}\n", start, ZRVMME_IPCamSearchStart(e));
  if (start != 0) return 1;
  int stop = -1;
  if (stopAfter >= 0) {
    SysSleep((uint32_t)stopAfter);
    stop = ZRVMME_IPCamSearchStop(e);
    printf("{\"stop\": %d, \"acks_at_stop\": %d}\n", stop, g_acks.load());
  }
  SysSemWait(g_ack);
  printf("{\"ack\": %d, \"ms\": %u}\n", g_result.load(), (unsigned)(g_ackTime - t0));
  int n = 0;
  IPCamSearchResult first;
  for (int rc = ZRVMME_IPCamSearchGetFirst(e, &r); rc == 0; rc = ZRVMME_IPCamSearchGetNext(e, &r)) {
    if (n++ == 0) first = r;
    PrintResult(r);
  }
  printf("{\"count\": %d, \"next_after_end\": %d}\n", n, ZRVMME_IPCamSearchGetNext(e, &r));
  if (n > 0) {
    int rc = ZRVMME_IPCamSearchGetFirst(e, &r);
    printf("{\"first_again\": %s}\n", rc == 0 && memcmp(&r, &first, sizeof r) == 0 ? "true" : "false");
  }
  printf("{\"stop_again\": %d}\n", ZRVMME_IPCamSearchStop(e));
  printf("{\"free\": %d, \"free_again\": %d}\n", ZRVMME_IPCamSearchFree(e), ZRVMME_IPCamSearchFree(e));
  if (restart) {
    printf("{\"restart\": %d}\n", ZRVMME_IPCamSearchStart(e));
    printf("{\"restart_free\": %d}\n", ZRVMME_IPCamSearchFree(e));
    SysSemWait(g_ack);
  }
  ZRVMME_Destroy(e);
  printf("{\"acks\": %d}\n", g_acks.load());
  return 0;
}
