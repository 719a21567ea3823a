// The whole text of an INI file after a save's changes. The file is parsed
// into sections of lines the way the private-profile interface reads it, the
// changes are applied in order, and the text is written back in that
// interface's own form, so a file we write reads exactly as one it wrote.
#include "config_format.h"

#include <cctype>
#include <utility>

namespace config_format {

namespace {

struct Line {
  std::string key;  // the whole line when it has no '='
  std::string value;
  bool has_value = false;
};

struct Section {
  std::string name;
  bool header = true;  // false only for the lines before the first section
  std::vector<Line> lines;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<Section> Parse(const std::string& text) {
  std::vector<Section> doc;
  doc.push_back(Section{std::string(), false, {}});
  size_t pos = 0;
  while (pos < text.size()) {
    // CR, LF and CR LF all end a line; the empty lines between are skipped.
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = Trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty()) continue;
    size_t close = line[0] == '[' ? line.find(']') : std::string::npos;
    if (close != std::string::npos) {
      doc.push_back(Section{Trim(line.substr(1, close - 1)), true, {}});
      continue;
    }
    Line l;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      l.key = line;
    } else {
      l.key = Trim(line.substr(0, eq));
      l.value = Trim(line.substr(eq + 1));
      l.has_value = true;
    }
    doc.back().lines.push_back(std::move(l));
  }
  return doc;
}

// Index of the first section of that name, -1 when there is none.
int FindSection(const std::vector<Section>& doc, const std::string& name) {
  for (size_t i = 0; i < doc.size(); ++i)
    if (doc[i].header && SameName(doc[i].name, name)) return static_cast<int>(i);
  return -1;
}

int FindOrAddSection(std::vector<Section>* doc, const std::string& name) {
  int i = FindSection(*doc, name);
  if (i >= 0) return i;
  doc->push_back(Section{name, true, {}});
  return static_cast<int>(doc->size() - 1);
}

// Removes the sections of that name after index `keep` (all of them for -1).
void RemoveSections(std::vector<Section>* doc, const std::string& name, int keep) {
  for (size_t i = doc->size(); i-- > static_cast<size_t>(keep + 1);)
    if ((*doc)[i].header && SameName((*doc)[i].name, name)) doc->erase(doc->begin() + i);
}

// Names and values of the changes are made safe; what the file already holds
// is kept as it is, so that a second write of the same text changes nothing.
void SetKey(std::vector<Section>* doc, const ProfileChanges::Change& c) {
  Section& s = (*doc)[FindOrAddSection(doc, ProfileSafeValue(c.section))];
  std::string key = ProfileSafeValue(c.key), value = ProfileSafeValue(c.value);
  for (Line& l : s.lines) {
    if (SameName(l.key, key)) {
      l.value = value;
      l.has_value = true;
      return;
    }
  }
  s.lines.push_back(Line{key, value, true});
}

void ReplaceSection(std::vector<Section>* doc, const ProfileChanges::Change& c) {
  const std::string name = ProfileSafeValue(c.section);
  int i = FindOrAddSection(doc, name);
  RemoveSections(doc, name, i);
  Section& s = (*doc)[i];
  s.lines.clear();
  for (const auto& e : c.entries) s.lines.push_back(Line{ProfileSafeValue(e.first), ProfileSafeValue(e.second), true});
}

}  // namespace

std::string ApplyProfileChanges(const std::string& text, const ProfileChanges& changes) {
  std::vector<Section> doc = Parse(text);
  for (const ProfileChanges::Change& c : changes.changes()) {
    switch (c.kind) {
      case ProfileChanges::kSetKey:
        SetKey(&doc, c);
        break;
      case ProfileChanges::kReplaceSection:
        ReplaceSection(&doc, c);
        break;
      case ProfileChanges::kDeleteSection:
        RemoveSections(&doc, ProfileSafeValue(c.section), -1);
        break;
    }
  }
  std::string out;
  out.reserve(text.size() + 1024);
  for (const Section& s : doc) {
    if (s.header) {
      out += '[';
      out += s.name;
      out += "]\r\n";
    }
    for (const Line& l : s.lines) {
      out += l.key;
      if (l.has_value) {
        out += '=';
        out += l.value;
      }
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace config_format
