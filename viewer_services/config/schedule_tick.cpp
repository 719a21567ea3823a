/*
 * Runs one step of recording control per call: storage is checked first, then the schedule row is
 * chosen and each camera's wanted record type is compared with its current one. Only a difference
 * updates the type and the pre-record time. LastTickTime carries the clock to the next call, which
 * is how clock steps are noticed, and AlarmCountdown links a shortage to the beeps at the end. The
 * countdowns go by calls, not by measured time, so their length depends on a regular tick.
 */
#include "schedule_tick.h"

#include <cstdio>

namespace {

struct tm LocalTm(time_t t) {
  struct tm lt = {};
#ifdef LUMIVEX_WIN32
  lt = *localtime(&t);
#else
  localtime_r(&t, &lt);
#endif
  return lt;
}

}  // namespace

int ScheduleRow(const ViewerConfig& config, const struct tm& local) {
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  // Type 0 matches a single date, type 1 a whole year, and type 2 one month of one year.
  for (const HolidayEntry& h : config.Holidays) {
    if ((h.type == 0 && h.year == year && h.month == month && h.day == local.tm_mday) ||
        (h.type == 1 && h.year == year) || (h.type == 2 && h.year == year && h.month == month))
      return kHolidayRow;
  }
  return local.tm_wday;
}

int CheckStorageShortage(ViewerConfig& config, ScheduleTickHost& host) {
  if (host.TotalQuota() >= kShortStorageQuota) {
    if (config.ShortStorage) host.Debug("not short storage\n");
    config.ShortStorage = 0;
    return 0;
  }
  // Leaving here while the flag is set limits the log entry and alarm below to the first tick of a
  // shortage.
  if (config.ShortStorage) return 1;
  config.ShortStorage = 1;
  host.Debug("Short storage\n");
  if (config.LogItems & 0x04) host.WriteLog(2, -1, 0);
  if (config.AlarmCountdown == 0 && (config.AlarmType & 0x04))
    config.AlarmCountdown = config.AlarmInterval + config.AlarmDuration;
  return 1;
}

void ScheduleTick(ViewerConfig& config, ScheduleTickHost& host) {
  const time_t now = host.Now();
  if (!CheckStorageShortage(config, host)) {
    const struct tm lt = LocalTm(now);
    const int row = ScheduleRow(config, lt);
    const bool drive_full = host.CheckRecordingDrive() == 1;
    const bool space_low = host.RemainingQuota() < kLowSpaceBytes;
    const int64_t back = static_cast<int64_t>(config.LastTickTime) - static_cast<int64_t>(now);
    const bool set_back = back > kClockBackSeconds;
    const bool jumped = static_cast<int64_t>(now) - config.LastTickTime > kClockJumpSeconds;
    if (set_back) host.WaitCursor(true);

    const int count = config.GetCameraCount();
    for (int i = 0; i < count; ++i) {
      CameraRecord* cam = config.GetCameraAt(i);
      if (!cam) continue;
      const int key = cam->Key;
      uint8_t wanted = RecordNone;
      if (cam->Connected) {
        const uint8_t cell = cam->GetScheduleCell(row, lt.tm_hour);
        if (drive_full || space_low) {
          wanted = RecordNone;
        } else if (config.ForceRecording) {
          wanted = RecordContinuous;
        } else if (cell == RecordContinuous || cell == RecordNone) {
          wanted = cell;
        } else if (cam->Flags & kCameraFlagMotion) {
          // Motion reloads the countdown on every such tick. With PostRectime 15, the camera stays
          // in RecordMotion for 15 more ticks after the flag clears, unless an earlier case
          // applies.
          cam->PostCountdown = cam->PostRectime;
          wanted = RecordMotion;
        } else if (cam->PostCountdown > 0) {
          --cam->PostCountdown;
          wanted = RecordMotion;
        }
      } else {
        cam->Flags |= kCameraFlagOffline;
      }

      if (wanted != cam->CurRecordType) {
        char text[320];
        std::snprintf(text, sizeof text, "Camera %s(%s) changed recordtype %d\n", cam->Name.c_str(), cam->MAC.c_str(),
                      wanted);
        host.Debug(text);
        // Swaps the old type's bits for the new ones; the mask leaves the other flags alone.
        cam->Flags = (cam->Flags & ~(cam->CurRecordType & kCameraFlagRecordBits)) | (wanted & kCameraFlagRecordBits);
        cam->CurRecordType = wanted;
        int slot_seconds = 0;
        if (host.GetPreRecordTime(key, &slot_seconds)) {
          if (wanted == RecordMotion && slot_seconds != cam->PreRectime) host.SetPreRecordTime(key, cam->PreRectime);
          if (wanted == RecordContinuous && slot_seconds != 0) host.SetPreRecordTime(key, 0);
        }
      }

      if (set_back) {
        // The file being written is ended and kept: recordings made before
        // the step stay, and the next file starts at the new time.
        if (host.IsRecording(key)) host.RecordEnd(key, kEndRecordingKeepFile);
      } else if (jumped && cam->CurRecordType != RecordNone) {
        // Ending the file here makes the next tick start a new one at the new time.
        cam->Flags &= ~kCameraFlagRecordBits;
        cam->CurRecordType = RecordNone;
      }
    }
    if (set_back) {
      host.Debug("Clock set back: recordings ended\n");
      if (config.LogItems & 0x08) host.WriteLog(10, -1, -1);
      host.WaitCursor(false);
    }
    config.LastTickTime = now;
  }

  // Tested before the decrement. An interval of 10 and a duration of 5 start the countdown at 15,
  // giving beeps on 5 ticks and then 10 silent ones.
  if (config.AlarmCountdown > config.AlarmInterval) host.Beep(1046, 500);
  if (config.AlarmCountdown > 0) --config.AlarmCountdown;
}
