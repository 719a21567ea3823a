// What the playback tests share: local days and times of a recorded day, and
// a video display and search panel that show a fixed range of cells and
// select nothing.
#pragma once

#include <cstdint>
#include <ctime>

#include "viewer_services/playback/playback_seams.h"

namespace playback_test {

// Local midnight of a day of 2026.
inline time_t Day(int month, int mday) {
  struct tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = mday;
  t.tm_isdst = -1;
  return mktime(&t);
}

inline int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

class StillView : public PlaybackView {
 public:
  StillView(int first, int last) : first_(first), last_(last) {}
  void GetVisibleCells(int* f, int* l) override {
    *f = first_;
    *l = last_;
  }
  void InvalidatePane(int) override {}
  int FocusedStore() override { return -1; }
  bool ReleasePlayButton() override { return false; }
  int SelectedHour() override { return 0; }
  int SelectedMinute() override { return 0; }
  int SelectedSecond() override { return 0; }
  void SelectHour(int) override {}
  void SelectMinute(int) override {}
  void SelectSecond(int) override {}
  void ShowMinute(int, int, int) override {}
  void ShowHour(int, int) override {}

 private:
  int first_;
  int last_;
};

}  // namespace playback_test
