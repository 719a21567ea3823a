/* A stand-in for the system's MIB-II agent "inetmib1.dll", built as a PE
 * DLL and placed first on the DLL search path of a test prefix. It writes
 * every variable binding of every query, one line each, to the file named
 * by LUMIVEX_SNMP_RECORD, and answers with the error status given in
 * LUMIVEX_SNMP_STATUS (default 0). Like the system's agent, its
 * initialisation writes through both of its pointer arguments. */
#include <windows.h>
#include <snmp.h>

#include <stdio.h>
#include <stdlib.h>

static void Record(const char* line) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("LUMIVEX_SNMP_RECORD", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs(line, f);
  fclose(f);
}

BOOL WINAPI SnmpExtensionInit(DWORD uptime, HANDLE* trapEvent, AsnObjectIdentifier* view) {
  static UINT ids[] = {1, 3, 6, 1, 2, 1};
  char line[64];
  *trapEvent = NULL;
  view->idLength = 6;
  view->ids = ids;
  snprintf(line, sizeof line, "init %lu\n", (unsigned long)uptime);
  Record(line);
  return TRUE;
}

BOOL WINAPI SnmpExtensionQuery(BYTE type, SnmpVarBindList* list, AsnInteger32* status, AsnInteger32* index) {
  char line[512], env[16];
  UINT i, k;
  for (i = 0; i < list->len; ++i) {
    SnmpVarBind* b = &list->list[i];
    int n = snprintf(line, sizeof line, "pdu %02x bind %u oid ", type, i);
    for (k = 0; k < b->name.idLength && n < 200; ++k)
      n += snprintf(line + n, sizeof line - n, k ? ".%u" : "%u", b->name.ids[k]);
    n += snprintf(line + n, sizeof line - n, " type %02x value ", b->value.asnType);
    if (b->value.asnType == ASN_INTEGER) {
      n += snprintf(line + n, sizeof line - n, "%ld", (long)b->value.asnValue.number);
    } else {
      for (k = 0; k < b->value.asnValue.string.length && n < 480; ++k)
        n += snprintf(line + n, sizeof line - n, "%02x", b->value.asnValue.string.stream[k]);
    }
    snprintf(line + n, sizeof line - n, "\n");
    Record(line);
  }
  *status = 0;
  if (GetEnvironmentVariableA("LUMIVEX_SNMP_STATUS", env, sizeof env)) *status = atoi(env);
  *index = *status ? 1 : 0;
  return TRUE;
}
