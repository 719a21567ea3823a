// A ProfileFile that keeps sections in memory and records every change, for
// tests of the store's own file writes.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <map>
#include <string>
#include <vector>

class FakeProfile : public ProfileFile {
 public:
  std::map<std::string, Entries> sections;
  std::vector<std::string> log;  // "write S/K=V", "delete S", "section S"

  bool WriteString(const std::string&, const char* s, const char* k, const std::string& v) override {
    log.push_back(std::string("write ") + s + "/" + k + "=" + v);
    Entries& e = sections[s];
    for (auto& kv : e)
      if (kv.first == k) {
        kv.second = v;
        return true;
      }
    e.emplace_back(k, v);
    return true;
  }
  bool DeleteSection(const std::string&, const char* s) override {
    log.push_back(std::string("delete ") + s);
    sections.erase(s);
    return true;
  }
  bool ReadSection(const std::string&, const char* s, Entries* out) override {
    auto it = sections.find(s);
    if (it == sections.end()) return false;
    *out = it->second;
    return true;
  }
  bool WriteSection(const std::string&, const char* s, const Entries& e) override {
    log.push_back(std::string("section ") + s);
    sections[s] = e;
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
    std::string v = ReadString(p, s, k, "");
    return v.empty() ? def : std::stoi(v);
  }
};
