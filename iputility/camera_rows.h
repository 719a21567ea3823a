// The camera list's rows, apart from the list control: the copy of a device
// record that the browse thread hands to the window, the order of two rows
// and the "New" mark. Pure code, tested natively.
//
// The browse thread rewrites its records in place and frees them all when
// the search restarts, so the window never reads a record: it works from
// these copies, and uses the record's address only as the row's identity.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mdns_browser.h"

// What the list does with one answer (decided on the browse thread, where
// the assignment run is consulted; see assign_run.h).
enum class AnswerAction {
  kNone,                  // nothing changes, nothing is shown
  kUpdateRow,             // add or refresh the camera's row
  kCompleteAndUpdateRow,  // the assignment was applied: refresh the row, "Assign complete."
  kAuthenticationFailed,  // the camera refused the credentials: "Authentication failed."
};

struct DeviceAnswer {
  const DeviceRecord* record;  // the row's identity; never read through
  uint32_t generation;         // the search the answer belongs to
  AnswerAction action;
  char name[sizeof(((DeviceRecord*)nullptr)->instanceName)];  // UTF-8, as the camera sent it
  char ip[sizeof(((DeviceRecord*)nullptr)->ipText)];
  char mac[sizeof(((DeviceRecord*)nullptr)->macText)];
  char firmware[sizeof(((DeviceRecord*)nullptr)->firmware)];
  uint16_t httpPort;
  int32_t dhcp;
  int32_t addressOnly;
  uint64_t firstSeen;
};

// Copies the fields the list shows; to be called on the browse thread while
// the record is handed over.
void CopyDeviceAnswer(const DeviceRecord& record, uint32_t generation, AnswerAction action, DeviceAnswer* out);

// The order of two rows by the texts of the sort column: at most the first
// 255 characters of each, compared byte by byte as unsigned values (so
// "127.0.0.10" comes before "127.0.0.9"). Negative, 0 or positive as for
// ascending order; descending order swaps the operands.
int CompareRowTexts(const char* a, const char* b, bool ascending);

enum { kRowCompareLength = 255 };

// The sort column and direction. Initially column 1 ("Name") ascending, so
// the first click on "Name" sorts descending.
struct SortOrder {
  int column = 1;
  bool ascending = true;
  // A click on the sort column reverses the order; on another column it
  // makes that the sort column, ascending.
  void Click(int clicked);
};

enum {
  kNewMarkMs = 30000,       // the "N" stays at least this long after the first full answer
  kNewMarkTimerMs = 10000,  // the list looks at its marks this often
};

// Whether a tick at now clears the "N" of a camera first seen at firstSeen
// (both SysGetTickMs milliseconds): when firstSeen is more than 30 s before
// now.
bool NewMarkExpired(uint64_t firstSeen, uint64_t now);

// The home page of a camera: "http://%s:%d" with port 80 for 0.
void HomePageUrl(const char* ip, uint16_t httpPort, char* out, size_t capacity);
