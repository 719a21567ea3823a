// A console driver of the network probes for the namespace tests; one
// command per run, one result line:
//   localip             -> "localip R TEXT"
//   adapter IP          -> "adapter INDEX"
//   test IP             -> "test R"
//   flush IP            -> "flush R loaded L set S"
//   echo IP N           -> N echo requests from one object: "echo I GOT" each
//   time IP N           -> N address tests: "time R median MS max MS" (a figure)
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "iputility/icmp_packet.h"
#include "iputility/net_probes.h"
#include "media_engine/syslayer/syslayer.h"

int main(int argc, char** argv) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  int rc = 0;
  if (argc == 2 && strcmp(argv[1], "localip") == 0) {
    char ip[16];
    int r = GetLocalIp(ip);
    printf("localip %d %s\n", r, ip);
  } else if (argc == 3 && strcmp(argv[1], "adapter") == 0) {
    printf("adapter %u\n", (unsigned)FindAdapterIndex(argv[2]));
  } else if (argc == 3 && strcmp(argv[1], "test") == 0) {
    printf("test %d\n", TestAddress(argv[2]));
  } else if (argc == 3 && strcmp(argv[1], "flush") == 0) {
    FlushReport report;
    int r = FlushArpEntry(argv[2], &report);
    printf("flush %d loaded %d set %d\n", r, report.libraryLoaded ? 1 : 0, report.setResult);
  } else if (argc == 4 && strcmp(argv[1], "echo") == 0) {
    IcmpEcho* e = IcmpEchoOpen(argv[2]);
    if (!e) {
      printf("echo none\n");
    } else {
      const char* payload = ICMP_ECHO_PAYLOAD;
      char reply[128];
      for (int i = 1; i <= atoi(argv[3]); ++i)
        printf("echo %d %d\n", i, IcmpEchoSend(e, payload, (int)strlen(payload), reply, sizeof reply, 500));
      IcmpEchoClose(e);
    }
  } else if (argc == 4 && strcmp(argv[1], "time") == 0) {
    std::vector<uint64_t> ms;
    int r = 0;
    for (int i = 0; i < atoi(argv[3]); ++i) {
      uint64_t t0 = SysGetTickMs();
      r = TestAddress(argv[2]);
      ms.push_back(SysGetTickMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return 2;
    printf("time %d median %u max %u\n", r, (unsigned)ms[ms.size() / 2], (unsigned)ms.back());
  } else {
    rc = 2;
  }
  fflush(stdout);
  WSACleanup();
  return rc;
}
