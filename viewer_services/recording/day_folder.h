// One day folder of the recording tree and its "ZRVRecC.ti": read whole
// records, replaced whole (written to "ZRVRecC.new", then moved over the
// old index), checked against the MP4 files in the folder, and rebuilt from
// the movie boxes of the finished files when it is lost or damaged.
//
// No lock of its own: RecordIndex calls it under its lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "viewer_services/recording/record_store.h"

uint64_t LoadLE64(const uint8_t* p);
void StoreLE64(uint8_t* p, uint64_t v);

// "%s\\%.5d.mp4" of a day folder.
std::string Mp4Path(const std::string& day_folder, int number);

struct DayIndexFile {
  std::vector<FileRecord> records;  // the whole records, in file order
  uint64_t stored_total = 0;        // the u64 after them, when `whole`
  bool present = false;             // the file exists
  bool whole = false;               // whole records and a total, nothing more
};
DayIndexFile ReadDayIndex(const std::string& day_folder);
// Makes the records and their total the folder's index. False, with the old
// index as it was, when any step is refused.
bool ReplaceDayIndex(const std::string& day_folder, const std::vector<FileRecord>& records, uint64_t total);

// File number -> size of the folder's MP4 files, from one listing.
using Mp4Sizes = std::map<int, uint64_t>;
Mp4Sizes ListMp4Files(const std::string& day_folder);
// The sum of the sizes of the files the records name, each file once; a
// file that is not there counts 0.
uint64_t DerivedTotal(const std::vector<FileRecord>& records, const Mp4Sizes& sizes);

// The record of a finished MP4, from its movie box: the writer stamps that
// box when it finalises the file, so its time is the end and the start lies
// the movie's duration before it (but not before the folder's day: frames
// recorded before midnight). The file does not say its RecordType; it
// counts as continuous (4). False when it has no usable movie box or its
// times do not fit the folder's day.
bool RecordFromMovie(const std::string& mp4, int number, time_t folder_day, const char* camera_name, FileRecord* out);

struct DayCheck {
  int records = 0;
  uint64_t total = 0;
};
// Makes the folder's index agree with its files: keeps the whole records,
// indexes every finished MP4 that no record names (so a lost index is
// rebuilt), recomputes the total, and replaces the index when any of that
// changed it, with one debug line that tells what was repaired. An MP4
// without a movie box stays unindexed and is reported. With drop_gone the
// records of files that are gone are dropped too, and an index left naming
// nothing is deleted (a deletion that stopped half-way hands back what is
// left); without it nothing is deleted but a stale "ZRVRecC.new".
DayCheck CheckDayFolder(const std::string& day_folder, time_t day, const char* camera_name, bool drop_gone);
