/*
 * Turns calendar, map, tree and button input into playback requests, and keeps the marks and time
 * maps in step with the recorded days. A selected day flows from LoadMonth's bit masks through
 * SelectDayCameras, which picks a camera, to ShowCameraDay, ShowHour and ShowMinute, each filling
 * one map and choosing the cell that the next one starts from. Everything hangs on the selected
 * date, the focused store and m_dayStores, the mask of stores that have that date. Bind must come
 * first, because nearly every method goes through the bound parts, and EnterPlayback sets the
 * store count that the store loops run to.
 */
#include "search_panel.h"

#include <cstring>

#include "viewer_services/recording/record_store.h"

namespace {

constexpr int kDaySeconds = 86400;

// An index outside 0..63 gives an empty mask, so callers can test any store number without an
// undefined shift. Bit(3) is 8, Bit(-1) is 0.
uint64_t Bit(int store) { return store >= 0 && store < kSearchPanelStores ? uint64_t{1} << store : 0; }

// Gives the day value used both as the key for FindDay and as the controller's playback day.
// LoadMonth takes 0 to mean that there is no such day.
time_t MidnightOf(int year, int month, int day)
{
    PackedDate d;
    d.year = static_cast<uint16_t>(year);
    d.month = static_cast<uint8_t>(month);
    d.day = static_cast<uint8_t>(day);
    return DayOfPackedDate(d);
}

// The playback time's seconds since its own day's midnight.
int TimeOfDay(time_t t) { return static_cast<int>(t - LocalMidnight(t)); }

// Maps a pane's size code to pixels, for example 3 to 640 by 480. For any other code, such as
// PanePicture's initial -1, it answers false and leaves w and h untouched.
bool SizeOfCode(int code, int* w, int* h)
{
    static const int kSizes[5][2] = {{176, 144}, {352, 288}, {320, 240}, {640, 480}, {720, 480}};
    if (code < 0 || code > 4)
        return false;
    *w = kSizes[code][0];
    *h = kSizes[code][1];
    return true;
}

}  // namespace

SearchPanel::SearchPanel(const CalendarDate& today) : m_month(today.month), m_year(today.year) {}

void SearchPanel::Bind(const SearchPanelParts& parts)
{
    // Only the pointers are copied and nothing here frees them, so the parts must stay alive as
    // long as the panel is used. The three maps are used at once and must not be null.
    m_parts = parts;
    for (int i = 0; i < 3; ++i)
        m_maps[i] = parts.maps[i];
    m_maps[0]->SetCellCount(24);
    m_maps[1]->SetCellCount(60);
    m_maps[2]->SetCellCount(60);
    m_bound = true;
}

// ---------------------------------------------------------------- months

void SearchPanel::LoadMonth(int year, int month, uint64_t out[31])
{
    MonthMap masks;
    m_parts.playback->GetMonthMap(year, month, &masks);
    for (int d = 0; d < 31; ++d)
        out[d] = masks.days[d];
    // The controller's masks carry stores 0..31; the others are asked of
    // their own index, so that no store shows another's days.
    const int days = calendar::DaysInMonth(year, month);
    for (int s = 32; s < m_storeCount && s < kSearchPanelStores; ++s) {
        RecordStore* st = Store(s);
        if (!st)
            continue;
        // Bounded by the month's real length, so that no date such as 30 February is turned into a
        // day and looked up.
        for (int d = 1; d <= days; ++d) {
            const time_t day = MidnightOf(year, month, d);
            if (day != 0 && st->FindDay(static_cast<uint32_t>(day)) >= 0)
                out[d - 1] |= Bit(s);
        }
    }
}

// Works on the month the calendar shows, which may differ from the selected one. The masks stay in
// m_shown together with their year and month, so that JudgeSelectedDay can tell whether they also
// serve the selected day.
void SearchPanel::MarkShownMonth()
{
    CalendarModel* cal = m_parts.calendar;
    m_shownYear = cal->Year();
    m_shownMonth = cal->Month();
    LoadMonth(m_shownYear, m_shownMonth, m_shown);
    // All 31 days are set, marked or not, so that no mark of the month shown before remains.
    for (int d = 1; d <= 31; ++d)
        cal->SetState(d, m_shown[d - 1] != 0 ? 1 : 0);
    m_parts.view->InvalidateCalendar();
}

uint64_t SearchPanel::ShownDayStores(int day) const { return day >= 1 && day <= 31 ? m_shown[day - 1] : 0; }

uint64_t SearchPanel::JudgeSelectedDay()
{
    if (m_day < 1 || m_day > 31)
        return 0;
    // The kept masks are reused when the calendar shows the selected month. They are only as fresh
    // as the last MarkShownMonth, so that must run first after recordings change. Otherwise the
    // selected month is loaded separately, leaving the shown marks alone.
    if (m_shownYear == m_year && m_shownMonth == m_month)
        return m_shown[m_day - 1];
    uint64_t masks[31];
    LoadMonth(m_year, m_month, masks);
    return masks[m_day - 1];
}

// ------------------------------------------------------------ entering

void SearchPanel::EnterPlayback()
{
    m_storeCount = m_parts.recordings->StoreCount();
    // Store sets are 64-bit masks, so a higher index would have no bit of its own.
    if (m_storeCount > kSearchPanelStores)
        m_storeCount = kSearchPanelStores;
    m_parts.playback->SetStoreCount(m_storeCount);

    std::vector<RecordedCameraItem> items;
    for (int s = 0; s < m_storeCount; ++s) {
        RecordStore* st = Store(s);
        if (!st || st->day_count() == 0)
            continue;
        RecordedCameraItem item;
        item.store = s;
        item.name = st->info.name;
        item.detail = std::string(st->info.address) + "(" + st->info.key + ")";
        items.push_back(item);
    }
    // The tree is filled before SelectDayCameras runs, because image updates and selection do
    // nothing for a store that is not in the tree yet.
    m_parts.tree->Refill(items);

    // The month must be set before MarkShownMonth, which reads the year and month back from the
    // calendar.
    m_parts.calendar->ShowMonth(m_year, m_month);
    m_parts.calendar->SetDay(m_day);
    MarkShownMonth();
    if (m_day > 0)
        SelectDayCameras();
    // Reopening comes last because ShowCameraDay, reached through SelectDayCameras, may reset the
    // controller and set another playback day. Stores without a cell are passed over.
    for (int s = 0; s < m_storeCount; ++s) {
        const int cell = m_parts.playback->FindCellOfStore(s);
        RecordStore* st = Store(s);
        if (cell != -1 && st)
            m_parts.playback->OpenAtTime(cell, st->playback_time, 2);
    }
}

void SearchPanel::ResetPlayback() { m_parts.playback->ResetStore(-1); }

// ------------------------------------------------------- the selected day

void SearchPanel::SelectDayCameras()
{
    m_dayStores = JudgeSelectedDay();
    int candidate = -1;
    for (int s = 0; s < m_storeCount; ++s) {
        RecordStore* st = Store(s);
        const bool has = (m_dayStores & Bit(s)) != 0;
        if (st)
            st->selected_day_mark = has ? 1 : 0;
        // The first store with the day is taken, unless the focused one has it too. With stores 1
        // and 3 in the mask, a focus on 3 stays on 3, while a focus on 2 moves to 1.
        if (has && (candidate < 0 || s == m_focused))
            candidate = s;
        m_parts.tree->UpdateItemImages(s, has);
        const int cell = m_parts.playback->FindCellOfStore(s);
        if (cell != -1)
            m_parts.display->InvalidatePane(cell);
    }
    if (candidate >= 0 && Store(candidate)) {
        // The focus is set before the tree is asked to select, since the tree's notice may come
        // back through OnTreeSelection.
        m_focused = candidate;
        m_parts.tree->SelectCamera(candidate, true);
        ShowCameraDay();
    } else if (m_dayStores == 0) {
        ClearTimeMaps();
    }
}

int SearchPanel::ShowCameraDay()
{
    if (m_day < 1)
        return 0;
    m_parts.view->SetWaitCursor(true);
    uint8_t hours[24] = {};
    int result = 0;
    RecordStore* st = Store(m_focused);
    if (st) {
        PlaybackController* pc = m_parts.playback;
        const uint32_t day = static_cast<uint32_t>(MidnightOf(m_year, m_month, m_day));
        // The controller is reset and given the new day before GetDayMap is asked. When the day is
        // unchanged, playback is left as it stands.
        if (pc->PlaybackDay() != day) {
            pc->ResetStore(-1);
            pc->SetPlaybackDay(day);
        }
        const int first = pc->GetDayMap(st->info.key, hours);
        int hour = first, minute = -1;
        // If the store's playback time lies in this day, the maps open there instead of at the
        // first recorded hour. At 49520 seconds after midnight, the hour is 49520 / 3600 = 13 and
        // the minute 825 % 60 = 45.
        if (static_cast<uint32_t>(LocalMidnight(st->playback_time)) == pc->PlaybackDay()) {
            const int tod = TimeOfDay(st->playback_time);
            hour = tod / 3600;
            minute = tod / 60 % 60;
        }
        if (hour >= 0 && hour < 24 && hours[hour] != 0)
            m_maps[0]->SetSelected(hour);
        if (hour >= 0) {
            ShowHour(hour, minute);
            result = 1;
        }
    }
    // Runs without a store as well: hours is then all zero, which clears the flags left by the
    // previous camera.
    for (int h = 0; h < 24; ++h)
        m_maps[0]->SetCellFlag(h, hours[h]);
    m_parts.view->InvalidateMap(SearchPanelView::kHourMap);
    m_parts.view->InvalidateName();
    m_parts.view->SetWaitCursor(false);
    return result;
}

// Fills the minute map and goes on to the seconds. Each minute's record number is stored as its
// cell value, which ShowMinute reads back, so the map has to be filled before that call.
void SearchPanel::ShowHour(int hour, int minute)
{
    uint8_t flags[60] = {};
    int records[60];
    // -2 stands for a minute without a record. ShowMinute tests for this same value, so the two
    // must change together.
    for (int& r : records)
        r = -2;
    RecordStore* st = Store(m_focused);
    if (st)
        m_parts.playback->GetMinuteMap(st->info.key, hour, flags, records);
    int first = -1;
    for (int m = 0; m < 60; ++m) {
        m_maps[1]->SetCellFlag(m, flags[m]);
        m_maps[1]->SetCellValue(m, records[m]);
        if (first < 0 && flags[m])
            first = m;
    }
    // The wanted minute is kept only if it has data, otherwise the first one with data is taken.
    // With data in 10 and 40, a wish for 40 gives 40, a wish for 25 gives 10, and -1 gives 10.
    const int chosen = minute >= 0 && minute < 60 && flags[minute] ? minute : first;
    m_maps[1]->SetSelected(chosen);
    if (chosen >= 0)
        ShowMinute(hour, chosen, st ? TimeOfDay(st->playback_time) % 60 : -1);
    m_parts.view->InvalidateMap(SearchPanelView::kMinuteMap);
}

void SearchPanel::ShowMinute(int hour, int minute, int second)
{
    uint8_t flags[60] = {};
    RecordStore* st = Store(m_focused);
    if (st) {
        // The range runs from this minute's record to the next minute's. If minute 10 holds 300
        // and minute 11 holds 340, it is 300 to 340. If minute 11 holds -2, the end falls below
        // 300 and is replaced by the hour's last record.
        const int from = m_maps[1]->GetCellValue(minute);
        int to = m_maps[1]->GetCellValue(minute + 1);
        // The minute before a gap, and minute 59, have no record of the next
        // minute to end the range with: the hour's last record ends it.
        if (from != -2 && to < from)
            to = m_parts.playback->HourLast(hour);
        m_parts.playback->GetSecondMap(st->info.key, hour, minute, flags, from, to);
    }
    int first = -1;
    for (int s = 0; s < 60; ++s) {
        m_maps[2]->SetCellFlag(s, flags[s]);
        if (first < 0 && flags[s])
            first = s;
    }
    // As with the minutes, the wanted second is kept if it has data, else the first with data is
    // chosen. Passing -1 asks for the first.
    m_maps[2]->SetSelected(second >= 0 && second < 60 && flags[second] ? second : first);
    m_parts.view->InvalidateMap(SearchPanelView::kSecondMap);
}

void SearchPanel::ClearTimeMaps()
{
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < m_maps[i]->CellCount(); ++c) {
            m_maps[i]->SetCellFlag(c, 0);
            if (i == 1)
                m_maps[i]->SetCellValue(c, 0);
        }
        m_parts.view->InvalidateMap(i);
    }
}

// ------------------------------------------------------------ the input

void SearchPanel::OnCalendarSelect(int code, int value)
{
    CalendarModel* cal = m_parts.calendar;
    if (code == kCalendarMarkedDay) {
        // Choosing the selected date again does nothing, so playback is not thrown back to the
        // first picture.
        if (cal->Year() == m_year && cal->Month() == m_month && cal->Day() == m_day)
            return;
        m_year = cal->Year();
        m_month = cal->Month();
        m_day = cal->Day();
        // This comes before the jump to the first image, because it is what hands the new day to
        // the controller.
        SelectDayCameras();
        m_parts.playback->GoToFirstImageAll();
    } else if (code == kCalendarMonthChanged || code == kCalendarYearChanged) {
        MarkShownMonth();
        // Browsing changes only the calendar, not the selected date. With 12 May selected, turning
        // to June shows no selected day, and turning back to May shows the 12th again.
        cal->SetDay(cal->Year() == m_year && cal->Month() == m_month ? m_day : 0);
    }
}

bool SearchPanel::FocusedInView()
{
    const int cell = m_parts.playback->FindCellOfStore(m_focused);
    // Starts as an empty range, so the answer is false if the frame leaves the values as they are.
    int first = 0, last = -1;
    m_parts.frame->GetVisibleCells(&first, &last);
    return cell != -1 && cell >= first && cell <= last;
}

void SearchPanel::Message(const char* key, const char* def)
{
    m_parts.frame->ShowMessageBox(m_parts.view->Text("Playback", key, def));
}

void SearchPanel::OnMapSelect(int map, int cell)
{
    if (!FocusedInView()) {
        Message("Msg_DragCam", "The selected camera is not in view.\n Please drag and drop on the view screen!");
        return;
    }
    if (map == SearchPanelView::kHourMap)
        ShowHour(cell, m_maps[1]->Selected());
    else if (map == SearchPanelView::kMinuteMap)
        ShowMinute(m_maps[0]->Selected(), cell, -1);
    // Read after the refill above, because ShowHour and ShowMinute may have moved the minute and
    // second to cells with data.
    int h = m_maps[0]->Selected(), m = m_maps[1]->Selected(), s = m_maps[2]->Selected();
    if (map == SearchPanelView::kMinuteMap)
        m = cell;
    if (map == SearchPanelView::kSecondMap)
        s = cell;
    if (h < 0)
        return;  // no hour to seek in
    // A map without data selects nothing: the start of the hour or minute.
    m_parts.playback->SeekAllToTime(h, m < 0 ? 0 : m, s < 0 ? 0 : s);
}

void SearchPanel::OnTreeSelection(intptr_t itemData)
{
    // A negative value names no store, so the focus stays where it was.
    if (itemData < 0)
        return;
    m_focused = static_cast<int>(itemData);
    m_parts.view->InvalidateName();
    RecordStore* st = Store(m_focused);
    // The mark was set by SelectDayCameras. A camera without the selected day still takes the
    // focus and the name, but the maps and the playback day are not changed for it.
    if (st && st->selected_day_mark == 1) {
        if (m_day > 0)
            ShowCameraDay();
        m_parts.display->DrawPaneFrames();
    }
}

void SearchPanel::FocusStoreFromPane(int store)
{
    m_focused = store;
    m_parts.view->InvalidateName();
    m_parts.tree->SelectCamera(store, true);
    if (m_day > 0)
        ShowCameraDay();
}

// Previous (step -1) or next (+1) camera that has the selected day.
void SearchPanel::WalkCamera(int step)
{
    const int n = m_storeCount;
    if (n < 2 || (step > 0 && m_dayStores == 0))
        return;
    const int focused = m_focused >= 0 && m_focused < n ? m_focused : -1;
    int s = focused + step;
    if (s < 0 || s >= n)
        s = step < 0 ? n - 1 : 0;
    int found = -1;
    // Walks until it is back at the focused store. With 5 stores, the day in 1 and 4, and the
    // focus on 4, a step of +1 wraps to 0, skips it and finds 1. Without a focus, the walk starts
    // at store 0 going forward or at the last one going back.
    while (s != focused) {
        if (m_dayStores & Bit(s)) {
            found = s;
            break;
        }
        s += step;
        if (s < 0 || s >= n) {
            if (focused < 0)
                break;  // without a focused store the walk does not wrap
            s = step < 0 ? n - 1 : 0;
        }
    }
    if (found < 0)
        return;
    m_focused = found;
    ShowCameraDay();
    m_parts.tree->SelectCamera(found, true);
    m_parts.display->DrawPaneFrames();
}

void SearchPanel::OnCommand(unsigned command, bool pressed)
{
    PlaybackController* pc = m_parts.playback;
    switch (command) {
    case kCmdFirstPicture:
        pc->GoToFirstImageAll();
        break;
    case kCmdPreviousFrame:
        pc->StepFrame(true);
        break;
    case kCmdNextFrame:
        pc->StepFrame(false);
        break;
    case kCmdLastPicture:
        pc->GoToLastImageAll();
        break;
    case kCmdPreviousCamera:
        WalkCamera(-1);
        break;
    case kCmdNextCamera:
        WalkCamera(+1);
        break;
    case kCmdPlayPause:
        // The button has already changed state when this runs. If Play answers 0, it is released
        // again so that it does not show playback that did not start.
        if (!pressed)
            pc->PauseAll();
        else if (pc->Play(m_focused) == 0)
            m_parts.view->SetPlayPressed(false);
        break;
    case kCmdSnapshot:
        SaveSnapshot();
        break;
    case kCmdPrint:
        Print();
        break;
    default:
        break;
    }
}

void SearchPanel::SaveSnapshot()
{
    RecordStore* st = Store(m_focused);
    if (!st)
        return;
    if (m_parts.view->PlayPressed()) {
        Message("Msg_PlayNotSaveImg", "When playing, you can't save a image.");
        return;
    }
    if (!FocusedInView()) {
        Message("Msg_SelCam", "Select a Camera, Please!");
        return;
    }
    const int slot = m_parts.stream->FindSlot(m_focused);
    PanePicture picture;
    int w = 0, h = 0;
    // The tests depend on their order: the slot is checked before it is used, and the size code is
    // read only after the copy succeeded. The picture is copied before the save dialog opens, so
    // the file holds the picture from the moment of the command.
    if (slot < 0 || !m_parts.display->CopySlotPicture(slot, &picture) || !SizeOfCode(picture.sizeCode, &w, &h))
        return;
    std::string path;
    if (!m_parts.view->AskSnapshotPath(&path))
        return;
    m_parts.recordings->SaveSnapshot(path, picture.pixels.data(), picture.pixels.size(), w, h, picture.layout,
                                     picture.time, st->info.name);
}

void SearchPanel::Print()
{
    if (m_parts.view->PlayPressed()) {
        Message("Msg_PlayNotPrintImg", "When playing, you can't print a image.");
        return;
    }
    int first = 0, last = -1;
    m_parts.frame->GetVisibleCells(&first, &last);
    std::vector<int> cells;
    // Only cells of the visible page that lie within the playback cells and show a store are
    // offered. With none left the dialog is not opened, as it needs at least one.
    for (int c = first; c <= last && c < kPlaybackCells; ++c)
        if (c >= 0 && m_parts.playback->GetCellStore(c))
            cells.push_back(c);
    if (!cells.empty())
        m_parts.frame->RunPrintDialog(cells);
}

// ------------------------------------------------------ the storage thread

void SearchPanel::ReleaseDeletionDay(int store)
{
    const uint32_t day = m_parts.playback->PlaybackDay();
    if (day == 0)
        return;
    // The day played, or the day before it, which holds the recording that
    // runs past midnight into it.
    const uint32_t before = static_cast<uint32_t>(AddLocalDays(day, -1));
    if (!m_parts.recordings->IsDeletionTarget(store, day) && !m_parts.recordings->IsDeletionTarget(store, before))
        return;
    const URLData* slot = m_parts.stream->GetURLData(store);
    if (slot && slot->releaseGate)
        return;  // a close for the deletion is on its way and holds the gate
    if (!m_parts.recordings->TryLockPlayDay(store)) {
        // The gate is held for another close still on its way: close this
        // stream all the same, without the gate, rather than wait here for
        // an acknowledgement that only this thread can run.
        m_parts.stream->CloseCamera(store, -1, kNextNone, nullptr, 0);
        return;
    }
    // On 0 the gate stays held until the close is acknowledged. On any other result it is given
    // back here, since otherwise it would stay held for this store.
    if (m_parts.stream->CloseCamera(store, -1, kNextCloseForDeletion, nullptr, 0) != 0)
        m_parts.recordings->UnlockPlayDay(store);
}

int SearchPanel::OnRecordingsDeleted()
{
    // Taken before SelectDayCameras overwrites m_dayStores. The marks are reloaded next, because
    // JudgeSelectedDay may answer from them.
    const uint64_t before = m_day > 0 ? m_dayStores : 0;
    MarkShownMonth();
    if (m_day > 0) {
        const uint64_t now = JudgeSelectedDay();
        if (now != before) {
            // Resets just the stores that had the day and lost it. With 0b0110 before and 0b0100
            // now, only store 1 is reset.
            for (int s = 0; s < m_storeCount; ++s)
                if ((before & Bit(s)) && !(now & Bit(s)))
                    m_parts.playback->ResetStore(s);
            SelectDayCameras();
        }
    }
    return 1;
}

// ------------------------------------------------------------ the view

std::string SearchPanel::FocusedName()
{
    // The name can be asked for before Bind. Store and Text both go through bound pointers, so
    // until then the built-in text is returned.
    RecordStore* st = m_bound ? Store(m_focused) : nullptr;
    if (st)
        return st->info.name;
    return m_bound ? m_parts.view->Text("Playback", "NOSELECTCAM", "No selected") : "No selected";
}

void SearchPanel::GetVisibleCells(int* first, int* last) { m_parts.frame->GetVisibleCells(first, last); }

void SearchPanel::InvalidatePane(int cell) { m_parts.display->InvalidatePane(cell); }

// Answers true only if the button was pressed and has been released by this call.
bool SearchPanel::ReleasePlayButton()
{
    if (!m_parts.view->PlayPressed())
        return false;
    m_parts.view->SetPlayPressed(false);
    return true;
}

void SearchPanel::Select(int map, int cell)
{
    // The map is repainted only when SetSelected answers true, which spares repaints while the
    // controller moves the selection during playback.
    if (m_maps[map]->SetSelected(cell))
        m_parts.view->InvalidateMap(map);
}
