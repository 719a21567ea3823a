/*
 * Draws the camera name and time stamp onto snapshot rows with GDI, and connects
 * RecordManager::SaveSnapshot to the BMP writer. The rows are copied into a memory bitmap, drawn
 * on there and copied back.
 */
#include <cstring>

#include "viewer_services/recording/record_manager.h"

namespace {

class GdiPainter : public SnapshotTextPainter {
 public:
  void DrawTexts(uint8_t* bgr, int width, int height, int stride, const std::string& name,
                 const std::string& stamp) override {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top row first, like the rows handed in
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // A failure here or at the bitmap returns with the rows unchanged, so the snapshot is still
    // saved, without text.
    if (!dc) return;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
      if (bmp) DeleteObject(bmp);
      DeleteDC(dc);
      return;
    }
    // A 24-bit DIB section pads its rows to four bytes; one block copy works only because the
    // caller's stride follows the same rule.
    const size_t bytes = static_cast<size_t>(stride) * height;
    std::memcpy(bits, bgr, bytes);
    HGDIOBJ old_bmp = SelectObject(dc, bmp);
    HFONT font = CreateFontA(14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    Outlined(dc, 5, 3, TA_LEFT | TA_TOP, name);
    Outlined(dc, width - 5, height - 3, TA_RIGHT | TA_BOTTOM, stamp);
    // GDI may batch drawing calls, so they must be finished before the bitmap memory is read
    // directly.
    GdiFlush();
    std::memcpy(bgr, bits, bytes);
    // The old objects go back first, because GDI does not delete a bitmap or font properly while
    // it is selected into a context.
    if (old_font) SelectObject(dc, old_font);
    if (font) DeleteObject(font);
    SelectObject(dc, old_bmp);
    DeleteObject(bmp);
    DeleteDC(dc);
  }

 private:
  // Eight black copies shifted by one pixel form an outline under the white text, keeping it
  // readable on light and dark pictures. This relies on the transparent background mode set by the
  // caller; opaque text boxes would cover the picture.
  static void Outlined(HDC dc, int x, int y, UINT align, const std::string& text) {
    SetTextAlign(dc, align);
    const int n = static_cast<int>(text.size());
    SetTextColor(dc, RGB(0, 0, 0));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy) TextOutA(dc, x + dx, y + dy, text.c_str(), n);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, x, y, text.c_str(), n);
  }
};

}  // namespace

// The single painter keeps no state between calls and lives until the program ends; callers must
// not delete it.
SnapshotTextPainter* GdiSnapshotPainter() {
  static GdiPainter painter;
  return &painter;
}

int RecordManager::SaveSnapshot(const std::string& path, const uint8_t* picture, size_t picture_bytes, int width,
                                int height, int layout, time_t t, int milliseconds, const std::string& camera_name) {
  return WriteSnapshotBmp(path, picture, picture_bytes, width, height, layout, t, milliseconds, camera_name,
                          GdiSnapshotPainter())
             ? 1
             : 0;
}
