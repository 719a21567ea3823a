// A console driver of the multicast DNS browser for the end-to-end test: it
// browses, or queues one assignment every 3 seconds as the assignment worker
// does, and prints every device report as one line.
//   mdns_probe browse CAMERAS ANSWERS   (until that many cameras answered that often)
//   mdns_probe assign MAC USER PASSWORD NEWIP MASK GATEWAY   (NEWIP "-" for DHCP)
// The credential block is enciphered under the key file that the credential
// cipher finds (LUMIVEX_CREDENTIAL_KEY).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "viewer_services/crypto/credential_cipher.h"
#include "iputility/mdns_browser.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

const uint64_t kGiveUpMs = 60000;  // a broken build must not hang the test

// Full answers per record; records stay put until StopBrowser.
const int kMaxCameras = 16;
DeviceRecord* g_records[kMaxCameras];
int g_answers[kMaxCameras];
std::atomic<int> g_wantAnswers{0};
std::atomic<int> g_camerasDone{0};
std::atomic<int> g_outcome{0};  // 1 complete, 2 authentication failed
char g_mac[20];

void Report(DeviceRecord* r, int matched) {
  printf("device matched=%d addressOnly=%d name=%s ip=%s mac=%s dhcp=%d fw=%s port=%u\n", matched, r->addressOnly,
         r->instanceName, r->ipText, r->macText, (int)r->dhcp, r->firmware, (unsigned)r->httpPort);
  fflush(stdout);
  bool ours = g_mac[0] && strcasecmp(r->macText, g_mac) == 0;
  if (matched && ours)
    g_outcome = 1;
  else if (!matched && ours && r->addressOnly)
    g_outcome = 2;
  if (r->addressOnly) return;
  for (int i = 0; i < kMaxCameras; ++i) {
    if (g_records[i] && g_records[i] != r) continue;
    g_records[i] = r;
    if (++g_answers[i] == g_wantAnswers.load()) g_camerasDone.fetch_add(1);
    break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  MdnsBrowser* b = CreateBrowser(Report);
  if (!b || StartBrowser(b) != 0) return 3;
  uint64_t start = SysGetTickMs();
  int rc = 0;
  if (strcmp(argv[1], "browse") == 0 && argc == 4) {
    int cameras = atoi(argv[2]);
    g_wantAnswers = atoi(argv[3]);
    while (g_camerasDone.load() < cameras && SysGetTickMs() - start < kGiveUpMs) SysSleep(50);
    rc = g_camerasDone.load() >= cameras ? 0 : 1;
  } else if (strcmp(argv[1], "assign") == 0 && argc == 8) {
    snprintf(g_mac, sizeof g_mac, "%s", argv[2]);
    uint8_t block[32];
    if (!CredentialEncryptBlock(argv[3], argv[4], block)) return 4;
    char* eid = SysBase64Encode(block, sizeof block);
    if (!eid) return 4;
    const char* ip = strcmp(argv[5], "-") == 0 ? "" : argv[5];
    GenerateReplyKey(b);
    uint64_t last = 0;
    while (!g_outcome.load() && SysGetTickMs() - start < kGiveUpMs) {
      if (last == 0 || SysGetTickMs() - last > 3000) {
        QueueAssignment(b, eid, argv[2], ip, argv[6], argv[7]);
        last = SysGetTickMs();
      }
      SysSleep(50);
    }
    CancelAssignment(b);
    SysFree(eid);
    printf("outcome %s\n", g_outcome == 1 ? "complete" : g_outcome == 2 ? "authentication failed" : "none");
    rc = g_outcome.load() ? 0 : 1;
  } else {
    rc = 2;
  }
  StopBrowser(b);
  FreeBrowser(b);
  fflush(stdout);
  return rc;
}
