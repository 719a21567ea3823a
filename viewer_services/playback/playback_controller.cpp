// The play position, the maps of the search panel and the play tick.
#include "playback_controller.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kDaySeconds = 86400;
// Size of needLoad_. Code that indexes the vector by store checks against this limit first; a
// store from 64 on has no stale mark and is reloaded only when the day changes.
constexpr int kMaxStores = 64;

// An end with hour 24 gives 86400 or more: 24:00:10 becomes 86410 and still compares later than a
// start at 23:59:50 (86390).
int32_t SecondsOf(const PackedTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

// The playback time's seconds since the playback day's midnight (it may lie
// on another day: then the time of day).
int32_t TimeOfDay(time_t t, uint32_t day) {
  // With the time on the playback day the result is a plain difference, so 10:00:05 gives 36005. A
  // time on another day is measured from its own midnight, which keeps the result usable as a time
  // of day instead of a negative or huge number.
  if (t >= static_cast<time_t>(day) && t < static_cast<time_t>(day) + kDaySeconds) return static_cast<int32_t>(t - day);
  return static_cast<int32_t>(t - LocalMidnight(t));
}

// The range is half open: the next midnight already belongs to the following day. Day 0 stands for
// no day chosen and matches no time.
bool OnDay(time_t t, uint32_t day) {
  return day != 0 && t >= static_cast<time_t>(day) && t < static_cast<time_t>(day) + kDaySeconds;
}

}  // namespace

// An empty cell holds -1. The hour tables use -2 for "no record", because -1 is a valid record
// index there: the record that crosses in from the day before.
PlaybackController::PlaybackController() : needLoad_(kMaxStores, false) {
  for (int& c : cellStore_) c = -1;
  for (int h = 0; h < 24; ++h) hourFirst_[h] = hourLast_[h] = -2;
}

// CloseAll also stops the timer, so the second branch is needed only without a stream controller.
// CloseAll calls the view as well (visible cells, play button), so an attached view must still
// exist at this point.
PlaybackController::~PlaybackController() {
  if (stream_)
    CloseAll();
  else if (timerId_ && timer_)
    timer_->Kill(timerId_);
}

// The pointers are kept, not owned. The store count is a copy taken now; a later change in the
// number of stores must be passed in through SetStoreCount, or the new indices count as invalid.
void PlaybackController::Attach(PlaybackRecordings* recordings, StreamController* stream, PlaybackView* view,
                                PlayTimer* timer) {
  recordings_ = recordings;
  stream_ = stream;
  view_ = view;
  timer_ = timer;
  storeCount_ = recordings ? recordings->StoreCount() : 0;
}

void PlaybackController::Visible(int* first, int* last) {
  *first = 0;
  *last = kPlaybackCells - 1;
  if (view_) view_->GetVisibleCells(first, last);
}

int PlaybackController::FindStore(const char* key) {
  if (!key || !recordings_) return -1;
  int i = recordings_->FindStore(key);
  return StoreValid(i) ? i : -1;
}

RecordStore* PlaybackController::GetStore(int i) {
  return StoreValid(i) && recordings_ ? recordings_->GetStore(i) : nullptr;
}

// Keeps each store in at most one cell. If cell 3 shows store 5 and cell 0 shows store 2,
// SetCellStore(0, 5) puts store 2 into cell 3 and has the stream controller move the cameras
// along. The return value is the store the cell showed before, -1 for none or for a bad cell.
int PlaybackController::SetCellStore(int cell, int store) {
  if (cell < 0 || cell >= kPlaybackCells) return -1;
  int prev = cellStore_[cell];
  if (store >= 0) {
    int other = FindCellOfStore(store);
    if (other >= 0 && other != cell) {
      cellStore_[other] = prev;
      if (stream_) stream_->MoveCamera(other, cell);
    }
  }
  cellStore_[cell] = store;
  return prev;
}

// Negative stores are rejected first, since they would otherwise match the -1 of an empty cell.
int PlaybackController::FindCellOfStore(int store) const {
  if (store < 0) return -1;
  for (int c = 0; c < kPlaybackCells; ++c)
    if (cellStore_[c] == store) return c;
  return -1;
}

RecordStore* PlaybackController::GetCellStore(int cell) {
  return cell >= 0 && cell < kPlaybackCells ? GetStore(cellStore_[cell]) : nullptr;
}

int PlaybackController::GetCellStoreIndex(int cell) const {
  return cell >= 0 && cell < kPlaybackCells ? cellStore_[cell] : -1;
}

// A negative store resets the store of each cell. Empty cells fall out through the null result of
// GetStore.
void PlaybackController::ResetStore(int store) {
  auto reset = [this](int s) {
    RecordStore* st = GetStore(s);
    if (!st) return;
    if (stream_) stream_->CloseCamera(s, -1, kNextNone, nullptr, 0);
    // The day list is read from disk again before its next use: files of a
    // deleted day are never offered from the old list.
    if (s < kMaxStores) needLoad_[s] = true;
    // -2 records that no file is open, so SkipToNextFile later opens a file directly instead of
    // asking for a close and reopen.
    st->open_record = -2;
    // Midnight of 1 January 2000, local time: tm_year counts from 1900, and a tm_isdst of -1 lets
    // mktime work out daylight saving. The date lies before any later playback day, so Play(-1)
    // passes this store over until it is positioned again.
    struct tm tm2000 = {};
    tm2000.tm_year = 100;
    tm2000.tm_mday = 1;
    tm2000.tm_isdst = -1;
    st->playback_time = mktime(&tm2000);
  };
  // There is a single set of hour tables, filled for the camera GetDayMap last ran for. Resetting
  // a camera that is not focused therefore leaves them alone.
  bool clearHours = store < 0 || IsFocusedStore(store);
  if (store < 0) {
    for (int c = 0; c < kPlaybackCells; ++c) reset(cellStore_[c]);
  } else {
    reset(store);
  }
  if (clearHours)
    for (int h = 0; h < 24; ++h) hourFirst_[h] = hourLast_[h] = -2;
}

// The answer comes from IsDeletionTarget alone; no lock is taken here, whatever the debug text
// says. Callers ask before they touch the day list or open a file, so that a day being deleted is
// not opened again.
bool PlaybackController::CanOpenStore(int store) {
  if (!recordings_ || !StoreValid(store)) return false;
  if (!recordings_->IsDeletionTarget(store, playbackDay_)) return true;
  RecordStore* st = GetStore(store);
  RecordDebugOut("TryEnterCriticalSection Failed %d, %s\n", store, st ? st->key().c_str() : "");
  return false;
}

// ------------------------------------------------------------------ maps

uint32_t PlaybackController::GetMonthMap(int year, int month, MonthMap* out) {
  // Bit i of days[d - 1] is set when store i has recordings on day d. With stores 0 and 3 recorded
  // on the 5th, days[4] is 1 | 8 = 9. The return value joins the masks of the whole month.
  memset(out, 0, sizeof *out);
  int n = DaysInMonth(year, month);
  uint32_t all = 0;
  // A mask has 32 bits: stores from 32 on are not shown in it.
  for (int i = 0; i < storeCount_ && i < 32; ++i) {
    RecordStore* st = GetStore(i);
    if (!st) continue;
    for (int d = 1; d <= n && d <= 31; ++d) {
      PackedDate pd;
      pd.year = static_cast<uint16_t>(year);
      pd.month = static_cast<uint8_t>(month);
      pd.day = static_cast<uint8_t>(d);
      time_t day = DayOfPackedDate(pd);
      if (day != 0 && st->FindDay(static_cast<uint32_t>(day)) >= 0) {
        out->days[d - 1] |= 1u << i;
        all |= 1u << i;
      }
    }
  }
  return all;
}

// Call it with the store's lock held, since it may replace the list. After a reload, record
// indices taken from the old list may mean other files; callers that could otherwise just seek use
// the reloaded flag to force a reopen.
void PlaybackController::EnsureDay(int store, RecordStore* st, bool* reloaded) {
  bool need = st->day_list().loaded_day != playbackDay_ || (store >= 0 && store < kMaxStores && needLoad_[store]);
  if (need) {
    st->LoadDay(playbackDay_);
    if (store >= 0 && store < kMaxStores) needLoad_[store] = false;
  }
  if (reloaded) *reloaded = need;
}

// Besides filling out, this sets hourFirst_ and hourLast_, which GetMinuteMap and GetSecondMap
// read. It has to run first for the same camera and day. The result is the hour to select: that of
// the playback time if it lies on the day, else the first hour with records, else -1.
int PlaybackController::GetDayMap(const char* key, uint8_t out[24]) {
  memset(out, 0, 24);
  int store = FindStore(key);
  RecordStore* st = GetStore(store);
  if (!st) return -1;
  int result =
      OnDay(st->playback_time, playbackDay_) ? static_cast<int>((st->playback_time - playbackDay_) / 3600) : -1;
  st->Lock();
  EnsureDay(store, st, nullptr);
  int count = static_cast<int>(st->day_list().records.size());
  // The search starts at -1 so that the crossing record is included. Each later hour starts from
  // the last record of the hour before, because that record may run on into the next one.
  int windowFirst = -1;
  for (int h = 0; h < 24; ++h) {
    int first = windowFirst, last = count - 1;
    int r = st->FindRecord(static_cast<time_t>(playbackDay_) + 3600 * h, 0, &first, &last);
    if (r != 1) {
      hourFirst_[h] = hourLast_[h] = -2;
      continue;
    }
    hourFirst_[h] = first;
    // A last index below the first is raised to it, so the range holds at least one record and the
    // loops over it run.
    hourLast_[h] = last < first ? first : last;
    if (result < 0) result = h;
    uint8_t types = 0;
    // Scanning ends as soon as the bits 2 and 4 are both present; type bits of the remaining
    // records in the hour are then not collected.
    for (int i = hourFirst_[h]; i <= hourLast_[h] && (types & 6) != 6; ++i)
      if (const DayRecord* d = st->GetRecord(i)) types |= d->rec.type;
    out[h] = types;
    if (hourLast_[h] >= 0) windowFirst = hourLast_[h];
  }
  st->Unlock();
  return result;
}

// The result is the minute to select, chosen like the hour in GetDayMap: from the playback time,
// else from the first record met, else -1. An hour marked -2 returns before the lock is taken.
int PlaybackController::GetMinuteMap(const char* key, int hour, uint8_t out[60], int firstRecord[60]) {
  memset(out, 0, 60);
  for (int m = 0; m < 60; ++m) firstRecord[m] = -2;
  int store = FindStore(key);
  RecordStore* st = GetStore(store);
  if (!st || hour < 0 || hour > 23) return -1;
  int result =
      OnDay(st->playback_time, playbackDay_) ? static_cast<int>((st->playback_time - playbackDay_) / 60 % 60) : -1;
  int hf = hourFirst_[hour], hl = hourLast_[hour];
  if (hf == -2) return result;
  st->Lock();
  for (int i = hf; i <= hl; ++i) {
    const DayRecord* d = st->GetRecord(i);
    if (!d) continue;
    const FileRecord& r = d->rec;
    int from, to;
    // A record from 10:50 to 11:20 covers minutes 50 to 59 in hour 10 and, through the other
    // branch, 0 to 20 in hour 11. Index -1 is kept out because its start hour belongs to the day
    // before.
    if (i != -1 && r.start.hour == hour) {
      from = r.start.minute;
      to = r.end.hour > hour ? 59 : r.end.minute;  // hour 24: ran past midnight
      if (result < 0) result = from;
    } else {
      from = 0;
      // The crossing record ends in hour 0; a record from an earlier hour
      // ends in this one or runs through it.
      to = (i == -1 || r.end.hour == hour) ? r.end.minute : 59;
      if (result < 0) result = 0;
    }
    for (int m = from; m <= to && m < 60; ++m) {
      // Types of records that share a minute are joined, while firstRecord keeps the lowest index
      // because the loop runs upwards.
      out[m] |= r.type;
      if (firstRecord[m] == -2) firstRecord[m] = i;
    }
  }
  st->Unlock();
  return result;
}

int PlaybackController::GetSecondMap(const char* key, int hour, int minute, uint8_t out[60], int firstRec,
                                     int lastRec) {
  int store = FindStore(key);
  RecordStore* st = GetStore(store);
  if (!st || hour < 0 || hour > 23 || minute < 0 || minute > 59) return -1;
  int result = OnDay(st->playback_time, playbackDay_) ? static_cast<int>((st->playback_time - playbackDay_) % 60) : -1;
  // With no record range from the caller the whole hour's range is searched. If that is -2 too,
  // the hour has no recordings.
  if (firstRec == -2) {
    firstRec = hourFirst_[hour];
    lastRec = hourLast_[hour];
  }
  if (firstRec == -2) return result;
  // Starts and ends are compared as minutes of the day. stopped holds the second at which the
  // previous matching record ended within this minute.
  int t = hour * 60 + minute;
  int stopped = 0;
  int written = -1;
  st->Lock();
  for (int i = firstRec; i <= lastRec; ++i) {
    const DayRecord* d = st->GetRecord(i);
    if (!d) continue;
    const FileRecord& r = d->rec;
    int o = r.start.hour * 60 + r.start.minute;
    // A record that began at 23:xx the evening before gets start minute -1, ahead of minute 0. For
    // 23:50:30 to 00:05:10, minute 3 is then covered in full and minute 5 up to second 10.
    if (hour == 0 && r.start.hour == 23) o = -1;
    int e = r.end.hour * 60 + r.end.minute;
    // The mirror case at the end of the day: an end at 00:03 seen from hour 23 becomes 3 + 1440 =
    // 1443, later than 23:59 (1439).
    if (hour == 23 && r.end.hour == 0) e += 1440;
    if (o > t || t > e) continue;
    // A record that began in an earlier minute takes over at the second where the record before it
    // stopped, or at 0 if it is the first.
    int from = t == o ? r.start.second : stopped;
    int to = t == e ? r.end.second : 59;
    for (int s = from; s <= to && s < 60; ++s) out[s] = r.type;
    if (written < 0 && from <= to) written = from;
    stopped = to;
  }
  st->Unlock();
  if (result < 0) result = written;
  return result;
}

// ----------------------------------------------------------- opening files

int32_t PlaybackController::StartSeconds(const Found& f) {
  // Seconds relative to the playback day's midnight, negative for the crossing record: a start at
  // 23:50:00 is 85800 - 86400 = -600. Subtracting this from a time of day gives the right offset
  // into the file in both cases.
  int32_t s = SecondsOf(f.rec.rec.start);
  return f.index == -1 ? s - kDaySeconds : s;
}

// No shift is needed for the crossing record, as its end already lies on the playback day.
int32_t PlaybackController::EndSeconds(const Found& f) { return SecondsOf(f.rec.rec.end); }

bool PlaybackController::FindCovering(RecordStore* st, time_t t, int level, bool orAfter, Found* out) {
  if (!OnDay(t, playbackDay_)) return false;  // never loads another day behind the caller's back
  int first = -1, last = static_cast<int>(st->day_list().records.size()) - 1;
  // The record is copied into out, so the caller can go on using it after releasing the store's
  // lock, when the list may change.
  if (st->FindRecord(t, level, &first, &last) == 1) {
    const DayRecord* d = st->GetRecord(first);
    if (!d) return false;
    out->index = first;
    out->rec = *d;
    return true;
  }
  if (!orAfter) return false;
  int32_t secs = static_cast<int32_t>(t - playbackDay_);
  const std::vector<DayRecord>& recs = st->day_list().records;
  for (size_t i = 0; i < recs.size(); ++i) {
    // Takes the first record in list order that starts strictly later. The crossing record needs
    // no test here because it began before midnight.
    if (SecondsOf(recs[i].rec.start) > secs) {
      out->index = static_cast<int>(i);
      out->rec = recs[i];
      return true;
    }
  }
  return false;
}

bool PlaybackController::FirstRecord(const DayRecordList& list, Found* out) {
  // The crossing record began the day before, so it comes ahead of index 0.
  if (list.HasCrossing()) {
    out->index = -1;
    out->rec = list.crossing;
    return true;
  }
  if (list.records.empty()) return false;
  out->index = 0;
  out->rec = list.records[0];
  return true;
}

std::string PlaybackController::RecordPath(RecordStore* st, const Found& f) const {
  // A file is stored under the day it started on, so the crossing record's path uses the previous
  // day's folder. Record 42 gets the name \00042.mp4, and drive 'c' or 'C' becomes index 2.
  time_t day = f.index == -1 ? AddLocalDays(playbackDay_, -1) : static_cast<time_t>(playbackDay_);
  char letter = f.rec.drive;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  char name[16];
  snprintf(name, sizeof name, "\\%.5d.mp4", f.rec.rec.number);
  return DayFolder(letter - 'A', st->key(), day) + name;
}

// Returns 1 when a record covers t, even if the stream controller then refuses the open; 0 means
// there is nothing to show. The play position is left unchanged.
int PlaybackController::OpenAtTime(int cell, time_t t, int level) {
  if (cell < 0 || cell >= kPlaybackCells || !stream_) return 0;
  int store = cellStore_[cell];
  RecordStore* st = GetStore(store);
  if (!st || !CanOpenStore(store)) return 0;
  st->Lock();
  EnsureDay(store, st, nullptr);
  Found f;
  if (!FindCovering(st, t, level, false, &f)) {
    st->Unlock();
    return 0;
  }
  std::string path = RecordPath(st, f);
  int32_t offset = static_cast<int32_t>(t - playbackDay_) - StartSeconds(f);
  if (offset < 0) offset = 0;
  // Set before the open is requested, because OnFileOpened looks up the type and start time of the
  // new file through open_record.
  st->open_record = f.index;
  st->playback_time = t;
  st->Unlock();
  stream_->OpenCamera(store, cell, path.c_str(), static_cast<uint32_t>(offset), 0);
  return 1;
}

// Picks the cheapest way to reach the offset: open when the store has no slot, close and reopen
// when another file is loaded, seek when the right file is already there. Callers hold the store's
// lock.
int PlaybackController::OpenOrMove(int cell, int store, RecordStore* st, const Found& f, uint32_t offset, bool reloaded,
                                   bool onlyOpen) {
  std::string path = RecordPath(st, f);
  URLData* d = stream_->GetURLData(store);
  st->playback_time = static_cast<time_t>(playbackDay_) + StartSeconds(f) + static_cast<int32_t>(offset);
  if (!d || onlyOpen) {
    st->open_record = f.index;
    return stream_->OpenCamera(store, cell, path.c_str(), offset, 0);
  }
  // After a reload the file is reopened even if the path is equal, since the list it was chosen
  // from has been replaced.
  if (strcmp(d->url, path.c_str()) != 0 || reloaded) {
    st->open_record = f.index;
    return stream_->CloseCamera(store, cell, kNextReopen, path.c_str(), offset);
  }
  int r = stream_->SeekCamera(store, offset);
  // A seek on the focused camera also moves the common play position.
  if (IsFocusedStore(store)) playSeconds_ = StartSeconds(f) + static_cast<int32_t>(offset);
  return r;
}

void PlaybackController::GoToFirstImageAll() {
  StopPlayTimer();
  if (!playbackDay_ || !stream_) return;
  int first, last;
  Visible(&first, &last);
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st || st->selected_day_mark == 0 || !CanOpenStore(store)) continue;
    st->Lock();
    bool reloaded = false;
    EnsureDay(store, st, &reloaded);
    Found f;
    if (!FirstRecord(st->day_list(), &f)) {
      st->Unlock();
      continue;
    }
    // The first picture of the day in a crossing file is at midnight, not at the file's start:
    // with a start of -600 the offset is 600 seconds.
    uint32_t offset = f.index == -1 ? static_cast<uint32_t>(-StartSeconds(f)) : 0;
    time_t firstPicture = static_cast<time_t>(playbackDay_) + (f.index == -1 ? 0 : StartSeconds(f));
    // A store already standing on its first picture is left alone unless its list was just
    // reloaded.
    if (st->playback_time != firstPicture || reloaded) OpenOrMove(cell, store, st, f, offset, reloaded, false);
    st->Unlock();
  }
}

void PlaybackController::GoToFirstImage(int cell) {
  if (!playbackDay_ || !stream_ || cell < 0 || cell >= kPlaybackCells) return;
  int store = cellStore_[cell];
  RecordStore* st = GetStore(store);
  if (!st || !CanOpenStore(store)) return;
  st->Lock();
  EnsureDay(store, st, nullptr);
  Found f;
  if (!FirstRecord(st->day_list(), &f)) {
    st->Unlock();
    return;
  }
  uint32_t offset = f.index == -1 ? static_cast<uint32_t>(-StartSeconds(f)) : 0;
  // Passing onlyOpen requests a plain open even when the store already has a slot. Unlike
  // GoToFirstImageAll, this leaves the play timer running.
  OpenOrMove(cell, store, st, f, offset, false, true);
  st->Unlock();
}

void PlaybackController::GoToLastImageAll() {
  StopPlayTimer();
  if (!playbackDay_ || !stream_) return;
  int first, last;
  Visible(&first, &last);
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st || !CanOpenStore(store)) continue;
    st->Lock();
    bool reloaded = false;
    EnsureDay(store, st, &reloaded);
    const DayRecordList& list = st->day_list();
    Found f;
    if (!list.records.empty()) {
      f.index = static_cast<int>(list.records.size()) - 1;
      f.rec = list.records.back();
    } else if (list.HasCrossing()) {
      f.index = -1;
      f.rec = list.crossing;
    } else {
      st->Unlock();
      continue;
    }
    // The target is one second before the end. A file from 10:00:00 to 10:20:00 gives h = 37199
    // and offset 1199. For a file too short for that, the offset is held at 0.
    int32_t h = EndSeconds(f) - 1;
    int32_t offset = h - StartSeconds(f);
    if (offset < 0) offset = 0;
    if (st->playback_time != static_cast<time_t>(playbackDay_) + h || reloaded)
      OpenOrMove(cell, store, st, f, static_cast<uint32_t>(offset), reloaded, false);
    st->Unlock();
  }
}

void PlaybackController::SeekAllToTime(int hour, int minute, int second) {
  StopPlayTimer();
  // Stored before the day is checked, so the chosen time is kept even when no day is loaded yet.
  playSeconds_ = 3600 * hour + 60 * minute + second;
  if (!playbackDay_ || !stream_) return;
  int first, last;
  Visible(&first, &last);
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st || st->playback_time == PlayPosition() || !CanOpenStore(store)) continue;
    st->Lock();
    bool reloaded = false;
    EnsureDay(store, st, &reloaded);
    Found f;
    // A camera without a recording at this time keeps its present picture; it is neither closed
    // nor moved.
    if (FindCovering(st, PlayPosition(), 2, false, &f)) {
      int32_t offset = playSeconds_ - StartSeconds(f);
      if (offset < 0) offset = 0;
      // OpenOrMove may overwrite the play position for the focused camera. It is put back because
      // the remaining cells are still to be sought to the same PlayPosition.
      int32_t keep = playSeconds_;
      OpenOrMove(cell, store, st, f, static_cast<uint32_t>(offset), reloaded, false);
      playSeconds_ = keep;
    }
    st->Unlock();
  }
}

void PlaybackController::StepFrame(bool previous) {
  StopPlayTimer();
  if (!playbackDay_ || !stream_) return;
  int first, last;
  Visible(&first, &last);
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st || !CanOpenStore(store)) continue;
    ZRVMME_URLState state = stream_->GetCameraState(store);
    if (state == ZRVMME_URL_BUFFERING || state == ZRVMME_URL_PLAYING) stream_->PauseCamera(store, 0, 0);
    st->Lock();
    const DayRecord* open = st->GetRecord(st->open_record);
    if (!open) {
      st->Unlock();
      continue;
    }
    Found cur;
    cur.index = st->open_record;
    cur.rec = *open;
    int32_t tod = static_cast<int32_t>(st->playback_time - playbackDay_);
    const DayRecordList& list = st->day_list();
    Found to;
    uint32_t offset = 0;
    if (previous) {
      // Still inside the file, so the engine steps back by itself. For the crossing record the
      // limit is midnight rather than the file's start, which keeps stepping within the playback
      // day.
      if (tod > (cur.index == -1 ? 0 : StartSeconds(cur))) {
        st->Unlock();
        stream_->NextPrevFrameCamera(store, true);
        continue;
      }
      if (cur.index > 0) {
        to.index = cur.index - 1;
        to.rec = list.records[static_cast<size_t>(to.index)];
      } else if (cur.index == 0 && list.HasCrossing()) {
        to.index = -1;
        to.rec = list.crossing;
      } else {
        st->Unlock();
        continue;
      }
      // Stepping back enters the earlier file at its end: 1200 for 10:00:00 to 10:20:00. In a
      // crossing file that starts at -600 the offset is 600, which is midnight.
      int32_t len = to.index == -1 ? -StartSeconds(to) : EndSeconds(to) - StartSeconds(to);
      offset = static_cast<uint32_t>(len < 0 ? 0 : len);
    } else {
      // The last second counts as the end of the file. With an end at 37200, second 37198 still
      // steps inside it and 37199 moves on to the next file.
      if (tod + 1 < EndSeconds(cur)) {
        st->Unlock();
        stream_->NextPrevFrameCamera(store, false);
        continue;
      }
      // From the crossing record (-1) this gives 0, the first record of the day.
      size_t next = static_cast<size_t>(cur.index + 1);
      if (next >= list.records.size()) {
        st->Unlock();
        continue;
      }
      to.index = static_cast<int>(next);
      to.rec = list.records[next];
    }
    st->open_record = to.index;
    std::string path = RecordPath(st, to);
    st->playback_time = static_cast<time_t>(playbackDay_) + StartSeconds(to) + static_cast<int32_t>(offset);
    st->Unlock();
    if (stream_->GetURLData(store))
      stream_->CloseCamera(store, cell, kNextReopen, path.c_str(), offset);
    else
      stream_->OpenCamera(store, cell, path.c_str(), offset, 0);
  }
}

// ---------------------------------------------------------------- playing

int PlaybackController::Play(int store) {
  if (!playbackDay_ || !stream_) return 0;
  int first, last;
  Visible(&first, &last);
  int chosen = -1;
  // Without a given store, the visible camera with the earliest playback time starts, and the
  // others join through the play tick once the position reaches them. A camera whose slot still
  // has a job running is closed instead of being considered.
  if (store < 0) {
    time_t best = 0;
    for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
      int s = cellStore_[cell];
      RecordStore* st = GetStore(s);
      if (!st) continue;
      URLData* d = stream_->GetURLData(s);
      if (d && d->streamJob != kJobIdle) {
        stream_->CloseCamera(s, -1, kNextNone, nullptr, 0);
        continue;
      }
      if (!CanOpenStore(s) || st->playback_time < static_cast<time_t>(playbackDay_)) continue;
      if (chosen < 0 || st->playback_time < best) {
        chosen = s;
        best = st->playback_time;
      }
    }
  } else {
    // One camera is to play alone: the other visible ones are closed before it starts.
    for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
      int s = cellStore_[cell];
      if (s < 0 || s == store) continue;
      stream_->CloseCamera(s, -1, kNextNone, nullptr, 0);
      URLData* d = stream_->GetURLData(s);
      RecordDebugOut("CloseCamera %d - %d %d\n", s, d ? d->streamJob : 0, d ? d->dwNextJob : 0);
    }
    if (GetStore(store) && CanOpenStore(store)) {
      URLData* d = stream_->GetURLData(store);
      // The slot is still busy, so only the play request is made. The position and the timer are
      // not set here; PlayStart sets both when the stream controller calls it.
      if (d && d->streamJob != kJobIdle) {
        stream_->PlayCamera(store);
        return 1;
      }
      chosen = store;
    }
  }
  if (chosen < 0) return 0;
  // The position must equal the chosen camera's time before the timer runs, as the ticks count on
  // from it.
  playSeconds_ = TimeOfDay(GetStore(chosen)->playback_time, playbackDay_);
  stream_->PlayCamera(chosen);
  StartPlayTimer(500, 0, 2);
  return 1;
}

void PlaybackController::PauseAll() {
  StopPlayTimer();
  if (!stream_) return;
  int first, last;
  Visible(&first, &last);
  // StopPlayTimer pauses cameras only if a timer was running and only those in the playing state;
  // this loop covers the remaining visible ones.
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell)
    if (GetStore(cellStore_[cell])) stream_->PauseCamera(cellStore_[cell], 0, 0);
}

// Returns 1 if the play button was pressed and has now been released. The pausing is done only
// when a timer was running, so repeated calls are harmless to the streams.
int PlaybackController::StopPlayTimer() {
  if (timerId_) {
    if (timer_) timer_->Kill(timerId_);
    timerId_ = 0;
    if (stream_) {
      int first, last;
      Visible(&first, &last);
      for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
        int s = cellStore_[cell];
        if (GetStore(s) && stream_->GetCameraState(s) == ZRVMME_URL_PLAYING && CanOpenStore(s))
          stream_->PauseCamera(s, 0, 0);
      }
    }
  }
  return view_ && view_->ReleasePlayButton() ? 1 : 0;
}

void PlaybackController::StartPlayTimer(uint32_t delay, uint16_t value, uint32_t user) {
  // The old timer is killed directly. StopPlayTimer would also pause the cameras and release the
  // play button, which is wrong when playing is about to go on.
  if (timerId_ && timer_) timer_->Kill(timerId_);
  timerId_ = 0;
  tickCounter_ = value;
  // Ticks already posted by an earlier timer carry its generation and are
  // dropped when they arrive.
  ++generation_;
  if (timer_) timerId_ = timer_->Start(delay, generation_, user);
}

int PlaybackController::PlayStart(int cell) {
  RecordStore* st = GetCellStore(cell);
  if (!st || !stream_) {
    if (view_) view_->ReleasePlayButton();
    return 0;
  }
  int store = cellStore_[cell];
  playSeconds_ = TimeOfDay(st->playback_time, playbackDay_);
  stream_->PlayCamera(store);
  RecordDebugOut("\nPlayStart %d\n\n", cell);
  StartPlayTimer(500, 0, 2);
  return 1;
}

int PlaybackController::PlayIfDue(int cell) {
  RecordStore* st = GetCellStore(cell);
  if (!st || !stream_) return 0;
  // A camera whose picture lies ahead waits: at position 35990 and playback time 36000 this
  // returns 0 until ten more seconds have been counted.
  if (playSeconds_ < TimeOfDay(st->playback_time, playbackDay_)) return 0;
  stream_->PlayCamera(cellStore_[cell]);
  return 1;
}

void PlaybackController::OnPlayTick(uint32_t generation, uint32_t user) {
  if (user != 2 || timerId_ == 0 || generation != generation_ || !stream_) return;
  // Two ticks of 500 ms make one second of play position.
  if (++tickCounter_ >= 2) {
    tickCounter_ = 0;
    ++playSeconds_;
  }
  int first, last;
  Visible(&first, &last);
  bool any = false;
  for (int cell = 0; cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st) continue;
    // Cameras outside the visible cells are paused and have no say in whether the position should
    // jump.
    if (cell < first || cell > last) {
      ZRVMME_URLState s = stream_->GetCameraState(store);
      if (s == ZRVMME_URL_BUFFERING || s == ZRVMME_URL_PLAYING) stream_->PauseCamera(store, 0, 0);
      continue;
    }
    ZRVMME_URLState state = stream_->GetCameraState(store);
    // A camera that is playing, buffering or busy with a job keeps this value, so the position
    // does not jump while it is at work.
    bool has = true;
    if (state == ZRVMME_URL_CLOSED) {
      RecordDebugOut("playTimerProc GoToImage %d\n", cell);
      has = GoToImage(cell, 2) == 1;
    } else {
      URLData* d = stream_->GetURLData(store);
      if (d && d->streamJob == kJobIdle && (state == ZRVMME_URL_OPENED || state == ZRVMME_URL_PAUSED)) {
        // A paused camera standing at another time is reopened at the play position; one that is
        // opened or already there starts once it is due.
        if (state == ZRVMME_URL_PAUSED && st->playback_time != PlayPosition())
          has = GoToImage(cell, 2) != 0;
        else
          has = PlayIfDue(cell) != 0;
        RecordDebugOut("%d pURLData->dwNextJob %d\n", cell, d->dwNextJob);
      }
      if (IsFocusedStore(store)) UpdateTimeBar(cell);
    }
    any = any || has;
  }
  // No visible camera has anything at this position, so jump to the nearest later file. If there
  // is none on this day, playing ends.
  if (!any && SkipToNextFile() == 0) StopPlayTimer();
}

int PlaybackController::SkipToNextFile() {
  if (!playbackDay_ || !stream_) return 0;
  int first, last;
  Visible(&first, &last);
  int bestStore = -1, bestCell = -1;
  Found best;
  int32_t bestStart = INT_MAX;
  for (int cell = first; cell <= last && cell < kPlaybackCells; ++cell) {
    int store = cellStore_[cell];
    RecordStore* st = GetStore(store);
    if (!st || !CanOpenStore(store)) continue;
    st->Lock();
    EnsureDay(store, st, nullptr);
    Found f;
    bool found = FindCovering(st, PlayPosition(), 2, true, &f);
    st->Unlock();
    if (!found) continue;
    int32_t start = StartSeconds(f);
    // The open file covers the position but gave no data: let the next tick
    // open it again. An open file that starts later is a candidate like any
    // other: the jump seeks it to its start.
    if (f.index == st->open_record && start <= playSeconds_) {
      st->open_record = -2;
      continue;
    }
    // The earliest start after the position wins. At position 36600 with files starting at 37000
    // and 37500, the jump goes to 37000.
    if (start > playSeconds_ && start < bestStart) {
      RecordDebugOut("Cam%d next %d:%d:%d(%d)\n", store, start / 3600, start / 60 % 60, start % 60, f.index);
      bestStart = start;
      best = f;
      bestStore = store;
      bestCell = cell;
    }
  }
  if (bestStore < 0) return 0;
  // Must come before PlayPosition is used below, which is computed from it.
  playSeconds_ = bestStart;
  RecordStore* st = GetStore(bestStore);
  st->playback_time = PlayPosition();
  if (best.index == st->open_record) {
    stream_->SeekCamera(bestStore, 0);
    return 1;
  }
  // Read before open_record is overwritten; it decides between a plain open and a close followed
  // by a reopen.
  bool hadOpen = st->open_record != -2;
  st->open_record = best.index;
  std::string path = RecordPath(st, best);
  if (!hadOpen)
    stream_->OpenCamera(bestStore, bestCell, path.c_str(), 0, 0);
  else
    stream_->CloseCamera(bestStore, bestCell, kNextReopen, path.c_str(), 0);
  return 1;
}

void PlaybackController::CloseAll() {
  StopPlayTimer();
  if (!stream_) return;
  // Goes over all cells, not just the visible ones, because hidden cameras may still have a file
  // open.
  for (int cell = 0; cell < kPlaybackCells; ++cell)
    if (cellStore_[cell] >= 0) stream_->CloseCamera(cellStore_[cell], -1, kNextNone, nullptr, 0);
}

// ------------------------------------------------------- stream callbacks

void PlaybackController::OnFileOpened(int store, uint8_t* recordType, time_t* startTime) {
  RecordStore* st = GetStore(store);
  if (!st) return;
  st->Lock();
  // Relies on open_record having been set before the open was requested. If it names no record,
  // the caller's type and start time stay as they were.
  const DayRecord* d = st->GetRecord(st->open_record);
  if (d) {
    *recordType = d->rec.type;
    // The crossing file's start time of day belongs to the day before, so its date must be taken
    // from there.
    time_t day = st->open_record == -1 ? AddLocalDays(playbackDay_, -1) : static_cast<time_t>(playbackDay_);
    *startTime = day + SecondsOf(d->rec.start);
    RecordDebugOut("OpenCamera%d %d: %d: %d\n", store, d->rec.start.hour, d->rec.start.minute, d->rec.start.second);
  }
  st->Unlock();
}

// FocusedStore gives -1 when no camera is focused; the sign test keeps an empty cell's -1 from
// matching it.
bool PlaybackController::IsFocusedStore(int store) { return view_ && store >= 0 && view_->FocusedStore() == store; }

void PlaybackController::UpdateTimeBar(int cell) {
  int store = GetCellStoreIndex(cell);
  RecordStore* st = GetStore(store);
  if (!st || !IsFocusedStore(store)) return;
  int32_t tod = TimeOfDay(st->playback_time, playbackDay_);
  int h = tod / 3600, m = tod / 60 % 60, s = tod % 60;
  // Changes only the levels that differ, from the hour down, so that an ordinary tick within one
  // minute just selects the new second.
  if (h == view_->SelectedHour()) {
    if (m != view_->SelectedMinute()) {
      view_->SelectMinute(m);
      if (s != view_->SelectedSecond()) view_->ShowMinute(h, m, s);
    } else if (s != view_->SelectedSecond()) {
      view_->SelectSecond(s);
    }
  } else {
    view_->SelectHour(h);
    if (m != view_->SelectedMinute()) view_->ShowHour(h, m);
  }
}

void PlaybackController::InvalidatePane(int cell) {
  if (view_) view_->InvalidatePane(cell);
}

void PlaybackController::UnlockPlayDay(int store) {
  if (recordings_) recordings_->UnlockPlayDay(store);
}
