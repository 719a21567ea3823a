// Helpers of the MP4 tests: running ffmpeg/ffprobe and the box walker,
// making small H.264 streams, splitting Annex B streams into NAL units.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/unix_shell.h"

namespace mp4test {

// Runs a shell command; returns its standard output, sets *status.
inline std::string Shell(const std::string& cmd, int* status = nullptr) { return UnixShell(cmd, status); }

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return v;
  uint8_t b[65536];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) v.insert(v.end(), b, b + n);
  fclose(f);
  return v;
}

inline std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty()) v.push_back(l);
  return v;
}

inline std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  v.push_back(cur);
  return v;
}

inline std::string Unique(const char* tag) {
  char b[128];
  snprintf(b, sizeof b, "%s_%d", tag, (int)getpid());
  return b;
}

// NAL units of an Annex B stream, each from its header byte.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> nals;
  size_t i = 0, start = std::string::npos;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        nals.emplace_back(s.begin() + start, s.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < s.size()) nals.emplace_back(s.begin() + start, s.end());
  return nals;
}

// One ffprobe packet: dts/pts in ms, size, file position, key flag.
struct Packet {
  long long pts, dts;
  long long duration;
  long long size, pos;
  bool key;
  int stream;
};

// ffprobe's packets with times in milliseconds.
inline std::vector<Packet> Packets(const std::string& file, bool ignoreEditList) {
  std::string cmd = "ffprobe -v error ";
  if (ignoreEditList) cmd += "-ignore_editlist 1 ";
  cmd += "-show_entries packet=stream_index,pts_time,dts_time,duration_time,size,pos,flags -of csv=p=0 '" + file +
         "' 2>/dev/null";
  std::vector<Packet> v;
  for (const std::string& l : Lines(Shell(cmd))) {
    std::vector<std::string> f = Split(l, ',');
    if (f.size() < 7) continue;
    Packet p;
    p.stream = atoi(f[0].c_str());
    auto ms = [](const std::string& t) {
      return t == "N/A" ? -1LL : (long long)floor(atof(t.c_str()) * 1000.0 + 1e-6);
    };
    p.pts = ms(f[1]);
    p.dts = ms(f[2]);
    p.duration = ms(f[3]);
    p.size = atoll(f[4].c_str());
    p.pos = atoll(f[5].c_str());
    p.key = f[6].find('K') != std::string::npos;
    v.push_back(p);
  }
  return v;
}

}  // namespace mp4test
