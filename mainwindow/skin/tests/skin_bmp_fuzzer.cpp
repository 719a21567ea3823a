// Fuzzes the skin BMP header check: the input is the whole file.
#include "mainwindow/skin/skin_bmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkinBmpLayout l;
    if (CheckSkinBmpHeader(data, size, size, &l)) {
        // What the loader then reads must lie inside the file and cover the rows.
        if (static_cast<uint64_t>(l.pixelBytes) + kSkinBmpHeaderBytes > size || l.pixelBytes < l.neededBytes)
            __builtin_trap();
    }
    return 0;
}
