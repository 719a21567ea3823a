// POSIX back end: each drive letter maps onto a folder given by
// SetDriveRoot; other paths keep their text with '/' separators.
#include "viewer_services/recording/record_fs.h"
#include "viewer_services/recording/record_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// Carries out the index's file primitives with POSIX calls on Windows-style paths. Most calls
// first turn the path into a local one through Translate and report failure when its drive letter
// has no root, so SetDriveRoot has to map a drive before paths on it work. The root table is the
// state shared between calls; its mutex is held just long enough to copy or set one entry, not
// during file access. Written data is flushed before Write and Truncate return, and Rename also
// syncs the folder.
std::mutex g_roots_mutex;
std::string g_roots[kDriveSlots];

// With drive D mapped to /mnt/d, "d:\cam\x\" becomes "/mnt/d/cam/x". Trailing slashes are cut
// because lstat would otherwise follow a link named with one; a lone "/" survives.
bool Translate(const std::string& path, std::string* out) {
  std::string rest = path;
  std::string prefix;
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // This bound also keeps the index into g_roots inside the array.
    if (c < 'A' || c >= 'A' + kDriveSlots) return false;
    {
      std::lock_guard<std::mutex> g(g_roots_mutex);
      prefix = g_roots[c - 'A'];
    }
    if (prefix.empty()) return false;
    rest = path.substr(2);
  }
  for (char& ch : rest)
    if (ch == '\\') ch = '/';
  *out = prefix + rest;
  while (out->size() > 1 && out->back() == '/') out->pop_back();
  return true;
}

// Windows' read-only attribute, as the native build shows it: a file that
// no one may write.
bool ReadOnlyMode(mode_t mode) { return S_ISREG(mode) && (mode & 0222) == 0; }

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".", the current folder.
std::string ParentOf(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// A rename is durable once its folder is.
void SyncFolder(const std::string& folder) {
  // A folder that cannot be opened is passed over: the rename has already happened and still
  // counts.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// A number out of range is ignored. An empty folder unmaps the drive: Translate then refuses its
// paths and DrivePresent answers false.
void SetDriveRoot(int drive, const std::string& unix_folder) {
  if (drive < 0 || drive >= kDriveSlots) return;
  std::lock_guard<std::mutex> g(g_roots_mutex);
  g_roots[drive] = unix_folder;
}

namespace recfs {

int64_t Size(const std::string& path) {
  std::string p;
  if (!Translate(path, &p)) return -1;
  struct stat st;
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// Returns the bytes read, fewer than count at the end of the file, and 0 on failure, so callers
// have to compare the result with what they asked for.
uint32_t Read(const std::string& path, void* buffer, uint32_t offset, uint32_t count) {
  std::string p;
  if (!Translate(path, &p)) return 0;
  int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  uint32_t done = 0;
  while (done < count) {
    // The offset is widened before the addition, so the sum cannot wrap at 32 bits.
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  close(fd);
  return done;
}

// Returns -1 when nothing was attempted, otherwise the bytes written, which can be fewer than
// count on a full disk.
int32_t Write(const std::string& path, const void* buffer, uint32_t offset, uint32_t count) {
  std::string p;
  if (!Translate(path, &p)) return -1;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return -1;
  struct stat st;
  // Root may open a file that has no write bits, so the mode is checked on the open descriptor as
  // well.
  if (fstat(fd, &st) != 0 || ReadOnlyMode(st.st_mode)) {
    close(fd);
    return -1;
  }
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  // Index writes are few and small; each reaches the disk before the next,
  // so that their order holds across a power cut.
  fsync(fd);
  close(fd);
  return static_cast<int32_t>(done);
}

bool Truncate(const std::string& path, uint32_t size) {
  std::string p;
  if (!Translate(path, &p)) return false;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  struct stat st;
  // The chain stops at the first failure: a read-only file is not cut, and true means that the new
  // size was flushed.
  bool ok = fstat(fd, &st) == 0 && !ReadOnlyMode(st.st_mode) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
  close(fd);
  return ok;
}

bool Rename(const std::string& from, const std::string& to) {
  std::string f, t;
  if (!Translate(from, &f) || !Translate(to, &t)) return false;
  struct stat st;
  // rename() asks permission of the folder and not of the file it replaces, so a read-only target
  // has to be refused here.
  if (lstat(t.c_str(), &st) == 0 && ReadOnlyMode(st.st_mode)) return false;
  if (rename(f.c_str(), t.c_str()) != 0) return false;
  SyncFolder(ParentOf(t));
  return true;
}

bool CanRemove(const std::string& path) {
  std::string p;
  if (!Translate(path, &p)) return false;
  struct stat st;
  // An entry that is already gone counts as removable; another error, such as a folder that may
  // not be searched, does not.
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  // The folder must take the change (a read-only medium or folder, an
  // immutable one); of the entry itself only an immutable or append-only
  // flag (EPERM) or the medium refuses an unlink, not its permission bits.
  if (access(ParentOf(p).c_str(), W_OK | X_OK) != 0) return false;
  // access() follows links and would judge the target; unlinking the link needs just the folder.
  if (S_ISLNK(st.st_mode)) return true;
  return access(p.c_str(), W_OK) == 0 || errno == EACCES;
}

bool CanWrite(const std::string& path) {
  std::string p;
  if (!Translate(path, &p)) return false;
  struct stat st;
  // A missing file answers false here, although Write would create it.
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode)) return false;
  return access(p.c_str(), W_OK) == 0;
}

bool Exists(const std::string& path) {
  std::string p;
  struct stat st;
  // lstat makes a link whose target is gone count as existing.
  return Translate(path, &p) && lstat(p.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  std::string p;
  struct stat st;
  return Translate(path, &p) && lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path, bool /*hidden*/) {
  std::string p;
  if (!Translate(path, &p)) return false;
  // An existing real folder is a success; a file or a link of that name is not. Missing parents
  // are not created.
  return mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(path));
}

bool RemoveFile(const std::string& path) {
  std::string p;
  return Translate(path, &p) && unlink(p.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
  std::string p;
  if (!Translate(path, &p)) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return false;
  // rmdir refuses a link, so the link itself is unlinked and its target stays.
  if (S_ISLNK(st.st_mode)) return unlink(p.c_str()) == 0;
  return rmdir(p.c_str()) == 0;
}

bool List(const std::string& path, std::vector<Entry>* out) {
  out->clear();
  std::string p;
  if (!Translate(path, &p)) return false;
  DIR* d = opendir(p.c_str());
  if (!d) return false;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    Entry en;
    en.name = name;
    // An entry that vanishes between readdir and lstat stays in the list with its flags false.
    if (lstat((p + "/" + name).c_str(), &st) == 0) {
      en.link = S_ISLNK(st.st_mode);
      en.folder = S_ISDIR(st.st_mode);
    }
    out->push_back(en);
  }
  closedir(d);
  return true;
}

bool ListSizes(const std::string& path, std::vector<Entry>* out) {
  out->clear();
  std::string p;
  if (!Translate(path, &p)) return false;
  DIR* d = opendir(p.c_str());
  if (!d) return false;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    Entry en;
    en.name = name;
    // Asking relative to the open folder avoids walking the whole path again for each entry.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      en.link = S_ISLNK(st.st_mode);
      en.folder = S_ISDIR(st.st_mode);
      if (S_ISREG(st.st_mode)) en.size = static_cast<uint64_t>(st.st_size);
    }
    out->push_back(en);
  }
  closedir(d);
  return true;
}

bool IsAlias(const std::string& /*path*/) { return false; }  // lstat sees every link

bool DrivePresent(int drive) {
  if (drive < 0 || drive >= kDriveSlots) return false;
  std::string root;
  {
    std::lock_guard<std::mutex> g(g_roots_mutex);
    root = g_roots[drive];
  }
  struct stat st;
  // A mapped folder that is gone, as after an unmount, reads as a drive that is not present.
  return !root.empty() && stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t PresentDriveMask() {
  uint32_t mask = 0;
  for (int d = 0; d < kDriveSlots; ++d)
    if (DrivePresent(d)) mask |= 1u << d;
  return mask;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so its length comes from n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string s(buf, static_cast<size_t>(n));
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace recfs
