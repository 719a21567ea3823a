// What the playback controller asks of the program around it: the recording
// manager's stores, the video display and search panel, and the periodic
// play timer. The windows and the recording manager implement these; tests
// give stand-ins.
//
// Threads: every call comes from the user-interface thread. The timer's own
// thread only hands each tick over (StreamController::PostTick).
#pragma once

#include <cstdint>
#include <string>

#include "viewer_services/recording/record_store.h"

class StreamController;

// The recording manager as playback uses it.
class PlaybackRecordings {
 public:
  virtual ~PlaybackRecordings() = default;
  virtual int StoreCount() = 0;
  // The store of index 0..StoreCount()-1.
  virtual RecordStore* GetStore(int index) = 0;
  // The index of the store of a camera key; -1 none.
  virtual int FindStore(const std::string& key) = 0;
  // The store's camera and this day are what the storage thread deletes.
  virtual bool IsDeletionTarget(int store, uint32_t day) = 0;
  // Releases the play-day gate the storage thread waits on for store.
  virtual void UnlockPlayDay(int store) = 0;
};

// Any manager with these members (the recording manager) serves.
template <class Manager>
class RecordingsOf : public PlaybackRecordings {
 public:
  explicit RecordingsOf(Manager* m) : m_(m) {}
  int StoreCount() override { return m_->StoreCount(); }
  RecordStore* GetStore(int index) override { return m_->GetStore(index); }
  int FindStore(const std::string& key) override { return m_->FindStore(key); }
  bool IsDeletionTarget(int store, uint32_t day) override { return m_->IsDeletionTarget(store, day); }
  void UnlockPlayDay(int store) override { m_->UnlockPlayDay(store); }

 private:
  Manager* m_;
};

// The video display and the search panel as playback uses them.
class PlaybackView {
 public:
  virtual ~PlaybackView() = default;
  // The first and the last display cell of the page shown.
  virtual void GetVisibleCells(int* first, int* last) = 0;
  // Has the video display repaint the cell.
  virtual void InvalidatePane(int cell) = 0;
  virtual int FocusedStore() = 0;  // the search panel's focused camera, -1 none
  // Releases the play button; true when it was pressed.
  virtual bool ReleasePlayButton() = 0;
  // The hour, minute and second selected in the search panel's maps.
  virtual int SelectedHour() = 0;
  virtual int SelectedMinute() = 0;
  virtual int SelectedSecond() = 0;
  // Moves the selection of the hour, minute or second map (no notification).
  virtual void SelectHour(int h) = 0;
  virtual void SelectMinute(int m) = 0;
  virtual void SelectSecond(int s) = 0;
  // Fills the second map with minute h:m, selecting second s.
  virtual void ShowMinute(int h, int m, int s) = 0;
  // Fills the minute map with hour h, selecting minute m (and its seconds).
  virtual void ShowHour(int h, int m) = 0;
};

// The periodic play timer. Start returns a non-zero id; every period the
// timer hands (generation, user) to the user-interface thread
// (StreamController::PostTick) without waiting.
class PlayTimer {
 public:
  virtual ~PlayTimer() = default;
  virtual uint32_t Start(uint32_t periodMs, uint32_t generation, uint32_t user) = 0;
  // Stops the timer of id; a tick already handed over may still arrive.
  virtual void Kill(uint32_t id) = 0;
};
#ifdef LUMIVEX_WIN32
// A multimedia timer (timeSetEvent) whose ticks go to stream->PostTick.
PlayTimer* CreateMultimediaPlayTimer(StreamController* stream);
#endif
