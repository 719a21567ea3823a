// Text forms of the configuration file that need no file access: camera
// sections, schedule runs, enciphered credentials, quotas and the text of
// the whole file after a save's changes. Shared by the loader and saver,
// the tests and the fuzzers.
#pragma once

#include "viewer_config.h"

#include <cstdint>
#include <string>

namespace config_format {

using Entries = ProfileFile::Entries;

// Value of the first key equal to key ignoring case (as the private-profile
// interface looks keys up); def when there is none.
std::string Find(const Entries& entries, const char* key, const std::string& def);
// A decimal integer as the private-profile interface reads one: leading
// blanks, an optional sign, digits up to the first other character, clamped
// to the int32 range; def when there are no digits.
int ParseInt(const std::string& text, int def);
// An unsigned 64-bit decimal; 0 when the text is not one.
uint64_t ParseU64(const std::string& text);
std::string FormatU64(uint64_t value);

// The private-profile structure form: each byte as two hexadecimal digits,
// then the byte sum modulo 256 as two more.
std::string FormatStruct(const uint8_t* bytes, size_t n);
// false when the length, a digit or the checksum is wrong.
bool ParseStruct(const std::string& text, uint8_t* bytes, size_t n);

// A schedule row cut into runs of equal cells; type-0 runs are dropped.
struct ScheduleRun {
  uint8_t type;
  int16_t first;
  int16_t end;  // exclusive
};
std::vector<ScheduleRun> RowToRuns(const uint8_t row[kScheduleHours]);
std::string FormatRun(const ScheduleRun& run);
bool ParseRun(const std::string& text, ScheduleRun* run);

// The stored ID and PWD texts of a camera: each 16-byte field enciphered in
// one chain and base64-encoded on its own. false (texts untouched) when no
// cipher context can be made.
bool EncipherCredentials(const std::string& id, const std::string& pwd, std::string* id_text, std::string* pwd_text);
// Mirrors EncipherCredentials. A text that is not 24 base64 characters of a
// 16-byte block gives an empty credential; false when no context can be made
// (both empty then).
bool DecipherCredentials(const std::string& id_text, const std::string& pwd_text, std::string* id, std::string* pwd);

// The entries of a camera section, in the order the file has them; the ID
// and PWD lines carry the given stored texts.
Entries CameraSection(const CameraRecord& cam, const std::string& id_text, const std::string& pwd_text);
// Fills a record's settings from a section. false when the section has no
// valid MAC (it is then skipped). The credentials are returned as stored.
bool ParseCameraSection(const Entries& entries, CameraRecord* cam, std::string* id_text, std::string* pwd_text);

// The text of a whole INI file after changes, as the private-profile
// interface would leave it: "[section]" and "key=value" lines, each ended by
// CR LF, no blank lines, keys and values trimmed of blanks. Sections and
// keys are found ignoring case. Lines that are not a key (comments, text
// before the first section) stay where they are. A key set in a missing
// section adds the section at the end; a key new to its section goes at
// the section's end; a replaced section keeps its place. A section named
// twice is one section to the readers (the first): replacing or deleting it
// also removes the later ones, so they never come back. Written names and
// values pass through ProfileSafeValue.
std::string ApplyProfileChanges(const std::string& text, const ProfileChanges& changes);

}  // namespace config_format
