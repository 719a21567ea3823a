// display_bench: what a presenter thread does for one picture of the big
// pane (scaling when needed, lens correction, conversion into the slot,
// copy into the pane surface's memory) against libswscale's conversion of
// the same picture measured in the same run, and the building of the
// on-screen list with 16 titles. Not run by ctest.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "mainwindow/video/osd_model.h"
#include "mainwindow/video/slot_picture.h"

namespace {

double SecondsPer(const std::function<void()>& fn)
{
    using clock = std::chrono::steady_clock;
    fn();
    int n = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        fn();
        ++n;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.5);
    return elapsed / n;
}

std::vector<uint8_t> Picture(int w, int h)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return p;
}

}  // namespace

int main()
{
    printf("%-34s %10s %10s %8s\n", "picture", "ours ms", "swscale ms", "ratio");
    const int sizes[][2] = {{352, 288}, {720, 480}, {1280, 720}, {1920, 1080}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        const std::vector<uint8_t> pic = Picture(w, h);
        SlotPicture slot;
        std::vector<uint8_t> pane(720 * 4 * 480);
        // The reference scales to the same size as the slot does (area
        // averaging when it shrinks).
        const PictureFit fit = FitPicture(w, h);
        SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, fit.width, fit.height, AV_PIX_FMT_BGRA,
                                         fit.factor > 1 ? SWS_AREA : SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
        const uint8_t* planes[3] = {pic.data(), pic.data() + w * h, pic.data() + w * h + (w / 2) * (h / 2)};
        const int strides[3] = {w, w / 2, w / 2};
        uint8_t* dst[1] = {out.data()};
        const int dstStride[1] = {fit.width * 4};
        const double ref = SecondsPer([&] { sws_scale(sws, planes, strides, 0, h, dst, dstStride); });
        for (double k : {0.0, -7e-07}) {
            const double ours = SecondsPer([&] {
                slot.Write(pic.data(), w, h, kSurfaceRgb32, k);
                CopyPictureRows(slot.data(), slot.width(), slot.height(), 4, pane.data(), 720 * 4, 720, 480);
            });
            char name[64];
            snprintf(name, sizeof name, "%dx%d %s%s", w, h, k != 0 ? "lens+" : "", "RGB32+copy");
            printf("%-34s %10.3f %10.3f %8.2f\n", name, ours * 1e3, ref * 1e3, ours / ref);
        }
        sws_freeContext(sws);
    }

    PaneRect rects[kMaxPanes];
    LayoutPaneRects(kLayout4x4, 720, 540, rects);
    OsdInput in;
    in.layout = kLayout4x4;
    in.paneCount = 16;
    in.page = DisplayPage{0, 15};
    in.rects = rects;
    for (int i = 0; i < 16; ++i) {
        in.positions[i].hasTitle = true;
        in.positions[i].name = "Camera number " + std::to_string(i);
        in.positions[i].highlighted = true;
        in.positions[i].icon = kIconContinuous;
    }
    OsdList list;
    const double osd = SecondsPer([&] { BuildOsd(in, &list); });
    printf("on-screen list, 16 titles and icons: %.4f ms\n", osd * 1e3);
    return 0;
}
