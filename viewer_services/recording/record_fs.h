// The few file-system primitives under the index's file operations; one
// back end per platform (record_fs_win32.cpp, record_fs_posix.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recfs {

struct Entry {
  std::string name;
  bool folder = false;
  bool link = false;   // a symbolic link, junction or other reparse point
  bool alias = false;  // opens as some other file than its own name (a link the
                       // system does not report as one): never to be touched
  uint64_t size = 0;   // of a file, as the listing gives it (ListSizes only)
};

int64_t Size(const std::string& path);  // -1 when it cannot be opened for reading
uint32_t Read(const std::string& path, void* buffer, uint32_t offset, uint32_t count);
// A read-only file (on POSIX: one without any write permission bit) refuses
// writes, cuts and being replaced, whoever asks, as Windows refuses them.
int32_t Write(const std::string& path, const void* buffer, uint32_t offset, uint32_t count);
bool Truncate(const std::string& path, uint32_t size);  // creates the file when missing
// Gives a file or folder a new name in the same folder; an existing file of
// that name is replaced. The new name is on the disk when it returns true.
bool Rename(const std::string& from, const std::string& to);
// Whether the file or folder could be deleted now (false when the medium,
// the folder holding it or the entry itself refuses); true when it is gone.
bool CanRemove(const std::string& path);
// Whether an existing file takes writes in place now.
bool CanWrite(const std::string& path);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);  // a real folder, not a link to one
bool MakeFolder(const std::string& path, bool hidden);
bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);  // an empty folder, or a link to a folder
bool List(const std::string& path, std::vector<Entry>* out);
// Names, kinds and file sizes of the entries, without List's alias check:
// cheap enough for every day folder at every start.
bool ListSizes(const std::string& path, std::vector<Entry>* out);
// True when opening the path reaches some other file than the path names.
bool IsAlias(const std::string& path);
bool DrivePresent(int drive);
// Bit d set for every drive d present, from one question to the system.
uint32_t PresentDriveMask();
std::string ProgramFolder();

}  // namespace recfs
