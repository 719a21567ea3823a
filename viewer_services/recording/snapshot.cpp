/*
 * Turns one decoded picture into an uncompressed 24-bit BMP on disk. WriteSnapshotBmp drives the
 * steps in order: it settles the file name, converts the picture to padded BGR rows with the top
 * row first, lets an optional painter draw on those rows, checks the free space, then builds the
 * whole file in memory and writes it. The disk is not touched until conversion and space check
 * have passed, so a refusal there leaves an existing file as it was.
 */
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "viewer_services/recording/record_manager.h"

#ifdef LUMIVEX_POSIX
#include <sys/statvfs.h>
#endif

namespace {

void StoreLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t Channel(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);  // truncated, as the conversion has always done
}

// Free bytes of the volume the file goes to; 0 when it cannot be asked.
uint64_t FreeBytes(const std::string& path) {
#ifdef LUMIVEX_WIN32
  // A path without a drive letter, such as a network share, answers 0, and WriteSnapshotBmp then
  // refuses to write.
  if (path.size() < 2 || path[1] != ':') return 0;
  char root[4] = {path[0], ':', '\\', 0};
  ULARGE_INTEGER avail;
  if (!GetDiskFreeSpaceExA(root, &avail, nullptr, nullptr)) return 0;
  return avail.QuadPart;
#else
  std::string dir = path;
  const size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
#endif
}

}  // namespace

// Only a .jpg or .jpeg ending, in any case, is exchanged: "a.JPG" becomes "a.bmp" and "a.png"
// stays. A dot followed by a separator belongs to a folder name, so "x.jpg\shot" stays too.
std::string SnapshotBmpPath(const std::string& chosen) {
  const size_t dot = chosen.find_last_of('.');
  if (dot == std::string::npos || chosen.find_first_of("\\/", dot) != std::string::npos) return chosen;
  std::string ext = chosen.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".jpg" || ext == ".jpeg" ? chosen.substr(0, dot) + ".bmp" : chosen;
}

// Local time with an unpadded hour, for example "2024/03/05, 7:04:09.012".
std::string SnapshotStamp(time_t t, int milliseconds) {
  struct tm lt;
#ifdef LUMIVEX_WIN32
  lt = *localtime(&t);
#else
  localtime_r(&t, &lt);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d, %d:%.2d:%.2d.%.3d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, milliseconds);
  return text;
}

bool ConvertPictureToBgr(const uint8_t* picture, size_t picture_bytes, int width, int height, int layout,
                         std::vector<uint8_t>* rows) {
  // The size limit keeps the products below in range: 16384 x 16384 x 4 is 2^30, which fits even a
  // 32-bit size_t, and the finished BMP's size fits an int32_t.
  if (!picture || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  // Odd sizes round the chroma planes up, so the last column and row have
  // their own chroma sample instead of reading past the plane.
  const size_t cw = (w + 1) / 2;
  const size_t ch = (h + 1) / 2;
  // Zero marks the YUV layouts, whose size and pixel access are worked out separately below.
  const size_t rgbBytes = layout == kSnapshotRgb555 || layout == kSnapshotRgb565 ? 2
                          : layout == kSnapshotBgr24                             ? 3
                          : layout == kSnapshotBgr32                             ? 4
                                                                                 : 0;
  // A layout not named here is read as packed 4:2:2, four bytes per pixel pair. A 5x3 picture
  // needs 15 + 2 * 3 * 2 = 27 bytes as I420 and 3 * 4 * 3 = 36 as packed pairs.
  const size_t need = layout == kSnapshotI420 ? w * h + 2 * cw * ch : rgbBytes ? w * h * rgbBytes : cw * 4 * h;
  if (picture_bytes < need) return false;
  // BMP rows are padded to a multiple of four bytes: width 5 gives 15 bytes, rounded up to 16. The
  // zero fill below leaves the padding defined.
  const size_t stride = (w * 3 + 3) & ~static_cast<size_t>(3);
  rows->assign(stride * h, 0);
  for (size_t y = 0; y < h; ++y) {
    uint8_t* out = rows->data() + y * stride;
    if (rgbBytes) {
      // Packed RGB rows, as the display keeps them on RGB desktops; five and
      // six bit channels are widened by repeating their top bits.
      const uint8_t* in = picture + y * w * rgbBytes;
      for (size_t x = 0; x < w; ++x, in += rgbBytes) {
        uint8_t* o = out + x * 3;
        if (rgbBytes >= 3) {
          o[0] = in[0];
          o[1] = in[1];
          o[2] = in[2];
          continue;
        }
        const unsigned v = in[0] | in[1] << 8;
        const unsigned r = layout == kSnapshotRgb565 ? v >> 11 : (v >> 10) & 31;
        const unsigned g = layout == kSnapshotRgb565 ? (v >> 5) & 63 : (v >> 5) & 31;
        const unsigned b = v & 31;
        // Plain shifting would leave full white at 248; with the top bits repeated, 31 becomes 248
        // | 7 = 255 and 0 stays 0.
        o[0] = static_cast<uint8_t>(b << 3 | b >> 2);
        o[1] = static_cast<uint8_t>(layout == kSnapshotRgb565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2));
        o[2] = static_cast<uint8_t>(r << 3 | r >> 2);
      }
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      int Y, U, V;
      if (layout == kSnapshotI420) {
        Y = picture[y * w + x];
        // One chroma sample serves a 2x2 block, and the V plane follows the U plane directly.
        U = picture[w * h + (y / 2) * cw + x / 2];
        V = picture[w * h + cw * ch + (y / 2) * cw + x / 2];
      } else {
        // Two neighbouring pixels share four bytes in the order Y0 U Y1 V.
        const uint8_t* pair = picture + y * cw * 4 + (x / 2) * 4;
        Y = pair[(x & 1) ? 2 : 0];
        U = pair[1];
        V = pair[3];
      }
      // Video-range YUV to RGB: with neutral chroma (128), Y 16 gives 0 and Y 235 gives 254.9, cut
      // to 254. Values outside 16..235 or strong colours leave 0..255, hence the clamp in Channel.
      const double yy = 1.164 * (Y - 16);
      out[x * 3 + 0] = Channel(yy + 2.018 * (U - 128));
      out[x * 3 + 1] = Channel(yy - 0.813 * (V - 128) - 0.391 * (U - 128));
      out[x * 3 + 2] = Channel(yy + 1.596 * (V - 128));
    }
  }
  return true;
}

bool WriteSnapshotBmp(const std::string& chosen_path, const uint8_t* picture, size_t picture_bytes, int width,
                      int height, int layout, time_t t, int milliseconds, const std::string& camera_name,
                      SnapshotTextPainter* painter) {
  const std::string path = SnapshotBmpPath(chosen_path);
  std::vector<uint8_t> rows;
  if (!ConvertPictureToBgr(picture, picture_bytes, width, height, layout, &rows)) return false;
  const size_t stride = rows.size() / static_cast<size_t>(height);
  // The text goes on while the rows are still top row first; the copy into the file turns them
  // over.
  if (painter)
    painter->DrawTexts(rows.data(), width, height, static_cast<int>(stride), camera_name,
                       SnapshotStamp(t, milliseconds));
  const uint32_t image = static_cast<uint32_t>(rows.size());
  if (FreeBytes(path) < static_cast<uint64_t>(image) + 54) return false;

  // The vector starts zeroed, so header fields not set below (reserved words, compression,
  // resolution, palette counts) are 0 as an uncompressed BMP needs. The 54 bytes are the 14-byte
  // file header plus the 40-byte info header.
  std::vector<uint8_t> file(54 + rows.size());
  uint8_t* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreLE32(p + 2, image + 54);
  StoreLE32(p + 10, 54);
  StoreLE32(p + 14, 40);
  StoreLE32(p + 18, static_cast<uint32_t>(width));
  // A positive height declares rows stored bottom up, which the copy loop must match.
  StoreLE32(p + 22, static_cast<uint32_t>(height));
  StoreLE16(p + 26, 1);
  StoreLE16(p + 28, 24);
  StoreLE32(p + 34, image);
  for (int y = 0; y < height; ++y)  // bottom row first
    std::memcpy(p + 54 + static_cast<size_t>(y) * stride, rows.data() + static_cast<size_t>(height - 1 - y) * stride,
                stride);
  // Through the recording file layer, which speaks the Windows path form in
  // both builds. A partly written file stays; the answer says it is not whole.
  if (WriteFileAt(path, nullptr, 0, -1) != 0) return false;
  // The cut just before emptied any older file, so a longer earlier picture cannot leave its tail
  // behind the new one.
  const int32_t put = WriteFileAt(path, file.data(), 0, static_cast<int32_t>(file.size()));
  return put == static_cast<int32_t>(file.size());
}
