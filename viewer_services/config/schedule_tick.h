// The once-a-second schedule tick: for every connected camera it decides the
// record type wanted now (weekly grid with the holiday row, forced
// recording, motion post-record countdown, full or short storage), hands the
// live slot its pre-record time, notices a clock set back or jumped forward,
// and sounds the alarm. It runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "viewer_config.h"

constexpr int64_t kShortStorageQuota = 1000000000;  // total quota below this: storage is short
constexpr int64_t kLowSpaceBytes = 1000;            // remaining below this: nothing records
constexpr int64_t kClockJumpSeconds = 1800;         // a forward step this long starts new files
// A step back up to this is a time-sync correction and changes nothing; a
// longer one ends the running recordings (their files are kept).
constexpr int64_t kClockBackSeconds = 300;
constexpr int kEndRecordingKeepFile = 0;

// What the tick needs of the recording manager, the live window and the
// rest of the program.
class ScheduleTickHost {
 public:
  virtual ~ScheduleTickHost() = default;
  virtual time_t Now() = 0;
  virtual int64_t TotalQuota() = 0;
  virtual int64_t RemainingQuota() = 0;
  // 1 when the recording drive had less than 1000 bytes left (and was changed).
  virtual int CheckRecordingDrive() = 0;
  virtual bool IsRecording(int key) = 0;
  virtual int RecordEnd(int key, int reason) = 0;
  // The live slot's pre-record seconds; false when the camera has no slot.
  virtual bool GetPreRecordTime(int key, int* seconds) = 0;
  virtual int SetPreRecordTime(int key, int seconds) = 0;
  virtual void WriteLog(int type, int key, int value) = 0;
  virtual void Beep(int frequency, int milliseconds) = 0;
  virtual void WaitCursor(bool on) = 0;
  virtual void Debug(const std::string& text) = 0;
};

// 1 while storage is short (the event and the alarm come once as it begins).
int CheckStorageShortage(ViewerConfig& config, ScheduleTickHost& host);
void ScheduleTick(ViewerConfig& config, ScheduleTickHost& host);

// The schedule row of a local date: its weekday 0 (Sunday)..6, or 7 on a holiday.
int ScheduleRow(const ViewerConfig& config, const struct tm& local);
