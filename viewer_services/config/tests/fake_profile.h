// A ProfileFile that keeps sections in memory and records every change, for
// tests of the store's own file writes.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <map>
#include <string>
#include <vector>

// Keeps a profile in a map: Write applies the changes in their order and logs each one, and the
// reads look in the same map, so they see earlier writes. The path is ignored, so one object acts
// as a single file whatever path is passed. Section and key names must match exactly, including
// case. Write always reports success.
class FakeProfile : public ProfileFile {
 public:
  std::map<std::string, Entries> sections;
  std::vector<std::string> log;  // "write S/K=V", "delete S", "section S"
  int writes = 0;                // calls of Write

  bool Write(const std::string&, const ProfileChanges& changes) override {
    ++writes;
    for (const ProfileChanges::Change& c : changes.changes()) {
      switch (c.kind) {
        case ProfileChanges::kSetKey:
          SetKey(c.section, c.key, c.value);
          break;
        case ProfileChanges::kDeleteSection:
          log.push_back("delete " + c.section);
          sections.erase(c.section);
          break;
        case ProfileChanges::kReplaceSection:
          log.push_back("section " + c.section);
          sections[c.section] = c.entries;
          break;
      }
    }
    return true;
  }
  bool ReadSection(const std::string&, const char* s, Entries* out) override {
    auto it = sections.find(s);
    if (it == sections.end()) return false;
    *out = it->second;
    return true;
  }
  std::string ReadString(const std::string&, const char* s, const char* k, const char* def) override {
    auto it = sections.find(s);
    if (it != sections.end())
      for (auto& kv : it->second)
        if (kv.first == k) return kv.second;
    return def;
  }
  int ReadInt(const std::string& p, const char* s, const char* k, int def) override {
    // A missing key and an empty value both give def. Other text must start with a number, or
    // std::stoi throws.
    std::string v = ReadString(p, s, k, "");
    return v.empty() ? def : std::stoi(v);
  }

 private:
  void SetKey(const std::string& s, const std::string& k, const std::string& v) {
    log.push_back("write " + s + "/" + k + "=" + v);
    Entries& e = sections[s];
    for (auto& kv : e)
      if (kv.first == k) {
        kv.second = v;
        return;
      }
    // New keys go last and changed keys keep their place, so entry order stays predictable.
    e.emplace_back(k, v);
  }
};
