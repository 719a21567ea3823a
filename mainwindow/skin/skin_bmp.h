// The one BMP form the skin accepts, checked before any pixel is read.
// Builds in both configurations (the native one for fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kSkinBmpHeaderBytes = 54,  // file header 14 + information header 40; pixels follow at once
    kSkinBmpMaxSide = 8192,
};

struct SkinBmpLayout {
    int32_t width = 0;
    int32_t height = 0;        // negative: rows stored top-down
    uint16_t bitCount = 0;     // 24 or 32
    uint32_t pixelBytes = 0;   // file size - data offset, as the file header says
    uint32_t neededBytes = 0;  // rows x padded row length
};

// Checks the first 54 bytes of a skin bitmap of `fileSize` bytes: "BM",
// data offset 54, a 40-byte information header, one plane, 24 or 32 bits
// uncompressed, sides within kSkinBmpMaxSide, and pixel data that both
// fits in the file and covers every row. False leaves *out untouched.
bool CheckSkinBmpHeader(const uint8_t* head, size_t headLen, uint64_t fileSize, SkinBmpLayout* out);
