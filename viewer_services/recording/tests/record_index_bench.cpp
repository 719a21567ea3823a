// Costs of the recording index on a year of recordings of 16 cameras (a
// 30-minute file every half hour): the open of every camera's store (the
// load of its day table, which checks each day folder against its files)
// and the indexing of one finished file, each against a reference measured
// in the same run on the same tree: reading every index file once (the
// least that any load must do), and reading one day's index once.
//
//   record_index_bench [--cameras N] [--days N] [--files N] [--adds N] [--dir PATH]
//
// A program, not a test: it prints times and ratios. The MP4s are sparse,
// so the tree costs inodes, not space; it is built under --dir (default
// /tmp) and removed at the end.
#include "viewer_services/recording/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDrive = 3;
constexpr uint64_t kFileBytes = 600u * 1000 * 1000;  // half an hour of one camera

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string Key(int camera) {
  char b[16];
  std::snprintf(b, sizeof b, "00AABBCC%04X", camera & 0xFFFF);
  return b;
}

void PutFile(const std::string& path, const void* data, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || (n && write(fd, data, n) != static_cast<ssize_t>(n))) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

void SparseFile(const std::string& path, uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

void Le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The tree as the viewer leaves it after a year: every day listed, every
// index whole, every total right.
void BuildTree(const std::string& root, int cameras, const std::vector<time_t>& days, int files) {
  mkdir((root + "/__ZRVREC__").c_str(), 0755);
  for (int c = 0; c < cameras; ++c) {
    const std::string cam = root + "/__ZRVREC__/" + Key(c);
    mkdir(cam.c_str(), 0755);
    std::vector<uint8_t> data(8 + 4 * days.size());
    Le64(data.data(), kFileBytes * files * days.size());
    for (size_t k = 0; k < days.size(); ++k) {
      PackedDate d;
      time_t day = days[k];
      PackDate(&d, &day, 1);
      uint8_t* p = &data[8 + 4 * k];
      p[0] = static_cast<uint8_t>(d.year);
      p[1] = static_cast<uint8_t>(d.year >> 8);
      p[2] = d.month;
      p[3] = d.day;
      const std::string folder = cam + "/" + DayFolderName(day);
      mkdir(folder.c_str(), 0755);
      std::vector<uint8_t> index(files * kFileRecordSize + 8);
      for (int n = 0; n < files; ++n) {
        FileRecord r;
        r.number = static_cast<uint16_t>(n);
        r.start = PackedTime{static_cast<uint8_t>(n / 2), static_cast<uint8_t>(n % 2 * 30), 0};
        r.end = PackedTime{static_cast<uint8_t>(n / 2), static_cast<uint8_t>(n % 2 * 30 + 29), 59};
        r.type = 4;
        CopyField(r.name, kRecordNameField - 1, "camera");
        EncodeFileRecord(r, &index[n * kFileRecordSize]);
        char name[16];
        std::snprintf(name, sizeof name, "/%05d.mp4", n);
        SparseFile(folder + name, kFileBytes);
      }
      Le64(&index[files * kFileRecordSize], kFileBytes * files);
      PutFile(folder + "/ZRVRecC.ti", index.data(), index.size());
    }
    PutFile(cam + "/Data.ti", data.data(), data.size());
  }
}

// The reference: every index file of the tree read once.
double ReadEveryIndexOnce(int cameras, const std::vector<time_t>& days) {
  std::vector<uint8_t> buf(1 << 20);
  const double t0 = Now();
  for (int c = 0; c < cameras; ++c) {
    const std::string cam = CameraFolder(kDrive, Key(c));
    ReadFileAt(cam + "\\Data.ti", buf.data(), 0, static_cast<uint32_t>(buf.size()));
    for (time_t day : days)
      ReadFileAt(cam + "\\" + DayFolderName(day) + "\\ZRVRecC.ti", buf.data(), 0, static_cast<uint32_t>(buf.size()));
  }
  return Now() - t0;
}

double OpenEveryStore(int cameras) {
  const double t0 = Now();
  for (int c = 0; c < cameras; ++c) {
    RecordStore s;
    CopyField(s.info.key, kKeyField, Key(c).c_str());
    s.info.drive_mask = 1u << kDrive;
    if (!s.Open() || s.day_count() == 0) {
      std::fprintf(stderr, "open of camera %d failed\n", c);
      std::exit(1);
    }
  }
  return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  int cameras = 16, ndays = 365, files = 48, adds = 200;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--cameras")
      cameras = std::atoi(argv[i + 1]);
    else if (opt == "--days")
      ndays = std::atoi(argv[i + 1]);
    else if (opt == "--files")
      files = std::atoi(argv[i + 1]);
    else if (opt == "--adds")
      adds = std::atoi(argv[i + 1]);
    else if (opt == "--dir")
      dir = argv[i + 1];
  }
  adds = std::min(adds, ndays);
  setenv("TZ", "UTC", 1);
  tzset();
  std::string tmpl = dir + "/recindex-bench-XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back(0);
  if (!mkdtemp(t.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = t.data();
  SetDriveRoot(kDrive, root);
  std::vector<time_t> days;
  const time_t first = LocalMidnight(1262304000);  // 2010-01-01
  for (int k = 0; k < ndays; ++k) days.push_back(AddLocalDays(first, k));

  double t0 = Now();
  BuildTree(root, cameras, days, files);
  std::printf("tree: %d cameras x %d days x %d files (%ld MP4s), built in %.1f s\n", cameras, ndays, files,
              static_cast<long>(cameras) * ndays * files, Now() - t0);

  // Best of three, each after the tree is in the cache.
  double ref = 1e9, opened = 1e9;
  for (int round = 0; round < 3; ++round) {
    ref = std::min(ref, ReadEveryIndexOnce(cameras, days));
    opened = std::min(opened, OpenEveryStore(cameras));
  }
  std::printf("reference, every index file read once: %.1f ms\n", ref * 1e3);
  std::printf("open of %d stores: %.1f ms = %.2f x reference\n", cameras, opened * 1e3, opened / ref);

  // Indexing: one more file into each of `adds` days of camera 0, the way
  // the recording manager does it (index, then the drive total).
  RecordStore s;
  CopyField(s.info.key, kKeyField, Key(0).c_str());
  s.info.drive_mask = 1u << kDrive;
  s.Open();
  std::vector<uint8_t> buf(1 << 16);
  double added = 0, read_day = 1e9;
  for (int k = 0; k < adds; ++k) {
    const std::string folder = DayFolder(kDrive, Key(0), days[k]);
    const double r0 = Now();
    ReadFileAt(folder + "\\ZRVRecC.ti", buf.data(), 0, static_cast<uint32_t>(buf.size()));
    read_day = std::min(read_day, Now() - r0);
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.mp4", files);
    SparseFile(root + "/__ZRVREC__/" + Key(0) + "/" + DayFolderName(days[k]) + name, kFileBytes);
    const double a0 = Now();
    if (s.AddFile(kDrive, files, days[k] + 86000, days[k] + 86300, 4, "camera") != 1) {
      std::fprintf(stderr, "add %d failed\n", k);
      return 1;
    }
    s.AddDriveTotal(kDrive, kFileBytes, false);
    added += Now() - a0;
  }
  const double add = added / adds;
  std::printf("reference, one day's index read once: %.1f us\n", read_day * 1e6);
  std::printf("add of one file into a day of %d: %.1f us = %.2f x reference\n", files, add * 1e6, add / read_day);

  std::string cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup of %s failed\n", root.c_str());
  return 0;
}
