/*
 * BuildOsd turns the state of the visible page into a list of texts, icons, dots, frames and a
 * selection rectangle, and draws nothing itself. For each position on the page it finds the pane,
 * then takes the wording, colours and boxes from the small helpers above it. The helpers depend on
 * their arguments alone, so the same input gives the same list.
 */
#include "osd_model.h"

#include <cstdio>

#include "mainwindow/video/display_zoom.h"

// Shortens by characters, not bytes, and adds the two dots on top of the limit: in a 3x3 layout a
// 20-letter name becomes 15 letters plus "..", 17 in all. A single pane shows the name in full.
std::string CutTitle(const std::string& name, int layout, bool bigPane, bool (*isLeadByte)(unsigned char))
{
    size_t limit;
    switch (layout) {
    case kLayout1x1:
        return name;
    case kLayout2x2:
        limit = 20;
        break;
    case kLayout1P7:
        limit = bigPane ? 25 : 10;
        break;
    case kLayout3x3:
        limit = 15;
        break;
    case kLayout1P12:
        limit = bigPane ? 20 : 10;
        break;
    default:
        limit = 10;
        break;
    }
    // Byte offset after `limit` characters; a two-byte character counts once
    // and is never split.
    size_t chars = 0, i = 0;
    while (i < name.size() && chars < limit) {
        // A lead byte that is the last byte of the name counts as a single character, so i cannot
        // run past the end. Without isLeadByte every byte is one character.
        const bool lead = isLeadByte && isLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size();
        i += lead ? 2 : 1;
        ++chars;
    }
    // A name that ends exactly at the limit is returned whole, without dots.
    if (i >= name.size())
        return name;
    return name.substr(0, i) + "..";
}

std::string PlaybackTimeText(const LocalClock& t, int milliseconds, int layout)
{
    // Clamping to 0..999 keeps the hundredths at two digits: 1234 becomes 999 and prints as 99.
    if (milliseconds < 0)
        milliseconds = 0;
    if (milliseconds > 999)
        milliseconds = 999;
    char text[64];
    if (layout == kLayout1x1 || layout == kLayout2x2)
        std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d, %.2d:%.2d:%.2d.%.2d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, milliseconds / 10);
    else
        std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.2d", t.hour, t.minute, t.second, milliseconds / 10);
    return text;
}

uint32_t PlayDotColour(uint8_t recordType)
{
    switch (recordType) {
    case 2:
        return OsdRgb(95, 176, 255);
    case 4:
        return OsdRgb(232, 49, 0);
    default:
        return OsdRgb(102, 143, 176);
    }
}

// A running recording wins over an alarm: the alarm icon needs record type 0, a connected camera
// and motion together. Other record types give 0, no icon.
int RecordIconObject(uint8_t recordType, bool connected, bool motionAlarm)
{
    if (recordType == 4)
        return kIconContinuous;
    if (recordType == 2)
        return kIconMotion;
    if (recordType == 0 && connected && motionAlarm)
        return kIconAlarm;
    return 0;
}

// The whole value is compared, not its bits, so 0x84 gives 0 and not one of the two icons.
int StateIconObject(int icon)
{
    switch (icon) {
    case 4:
        return kIconContinuous;
    case 2:
        return kIconMotion;
    case 0x80:
        return kIconAlarm;
    default:
        return 0;
    }
}

// Boxes are in the same coordinates as the pane and scale with its width by integer division. With
// p.x 0 and p.w 240 the title box spans 5 to 165, the icon box 140 to 237 and the time box 75 to
// 235.
OsdBox OsdKeyBox(const PaneRect& p, OsdKind kind)
{
    OsdBox b;
    switch (kind) {
    case kOsdTitle:
        b = {p.x + 5, p.y + 2, p.x + 5 + (2 * p.w) / 3, p.y + 26};
        break;
    case kOsdIcon:
        b = {p.x + (7 * p.w) / 12, p.y + 2, p.x + (7 * p.w) / 12 + (5 * p.w) / 12 - 3, p.y + 26};
        break;
    case kOsdZoom:
        b = {p.x + p.w / 2 - 60, p.y + 2, p.x + p.w / 2 + 180, p.y + 26};
        break;
    case kOsdTime:
        // Composed in its own bitmap in overlay modes; this is that bitmap.
        b = {p.x + p.w / 3 - 5, p.y + p.h - 20, p.x + p.w / 3 - 5 + (p.w - p.w / 3), p.y + p.h - 5};
        break;
    }
    return b;
}

OsdBox IconBox(const PaneRect& p) { return {p.x + p.w - 18, p.y + 2, p.x + p.w - 18 + kIconSize, p.y + 2 + kIconSize}; }

void BuildOsd(const OsdInput& in, OsdList* out)
{
    *out = OsdList();
    const int n = in.paneCount;
    // The list was cleared first, so a caller that passes no panes gets an empty list and not the
    // previous one.
    if (n <= 0 || !in.rects)
        return;
    const int bigPane = LayoutBigPane(in.layout);
    for (int i = in.page.first; i <= in.page.last && i < kDisplaySlots; ++i) {
        if (i < 0)
            continue;
        const OsdPosition& pos = in.positions[i];
        // Positions number through all pages while panes restart on each: with 4 panes and a page
        // of 4 to 7, position 6 lands in pane 2.
        const int pane = i % n;
        const PaneRect& r = in.rects[pane];
        if (in.displayMode != 0 && pos.hasTitle) {
            OsdText t;
            t.pane = pane;
            t.kind = kOsdTitle;
            t.font = kFontTitle;
            t.text = CutTitle(pos.name, in.layout, i - in.page.first == bigPane, in.isLeadByte);
            t.colour = pos.highlighted ? kOsdYellow : kOsdGrey;
            t.x = r.x + 5;
            t.y = r.y + 2;
            t.align = kAlignLeft;
            t.keyBox = OsdKeyBox(r, kOsdTitle);
            out->texts.push_back(t);
        }
        // Icons belong to mode 1 only and the time with its dot to mode 2 only, while titles
        // appear in both; mode 0 leaves just frames and selection.
        if (in.displayMode == 1 && pos.icon) {
            OsdIcon ic;
            ic.pane = pane;
            ic.object = pos.icon;
            const OsdBox b = IconBox(r);
            ic.x = b.left;
            ic.y = b.top;
            ic.keyBox = OsdKeyBox(r, kOsdIcon);
            out->icons.push_back(ic);
        }
        if (in.displayMode == 2 && pos.hasTime) {
            OsdText t;
            t.pane = pane;
            t.kind = kOsdTime;
            t.font = kFontTime;
            t.text = pos.timeText;
            t.colour = pos.highlighted ? kOsdYellow : kOsdGrey;
            // With right alignment x is the right end of the text, 8 pixels inside the pane.
            t.x = r.x + r.w - 8;
            t.y = r.y + r.h - 20;
            t.align = kAlignRight;
            t.keyBox = OsdKeyBox(r, kOsdTime);
            out->texts.push_back(t);
            OsdDot d;
            d.box = {r.x + r.w - 18, r.y + 10, r.x + r.w - 5, r.y + 23};
            d.colour = PlayDotColour(pos.recordType);
            out->dots.push_back(d);
        }
    }
    // The zoom label needs the single-pane layout, so rects[0] is the whole picture area.
    if (in.displayMode != 0 && in.layout == kLayout1x1) {
        const PaneRect& r = in.rects[0];
        OsdText t;
        t.pane = 0;
        t.kind = kOsdZoom;
        t.font = kFontZoom;
        t.text = ZoomLabelText(in.zoomLabel, in.zoomLevel);
        t.colour = kOsdYellow;
        t.x = r.x + r.w / 2;
        t.y = r.y + 2;
        t.align = kAlignCentre;
        t.keyBox = OsdKeyBox(r, kOsdZoom);
        out->texts.push_back(t);
    }
    // Every pane gets a frame, including those without a camera position.
    for (int p = 0; p < n; ++p)
        out->frames.push_back(in.rects[p]);
    const int sel = in.selectedPosition;
    // A selection on another page, or a negative one, leaves hasSelection as the cleared list set
    // it. The pane is counted from the page's first position: 6 on a page starting at 4 is pane 2.
    if (sel >= in.page.first && sel <= in.page.last && sel >= 0) {
        out->hasSelection = true;
        out->selection = in.rects[(sel - in.page.first) % n];
    }
}
