/*
 * Answers questions about playback cells by translating between three numbers: the display cell,
 * the record store it shows and the stream slot that plays the store. The playback controller maps
 * cells to stores and the stream controller maps stores to slots. A negative index or null store
 * at any step ends the lookup with false, -1 or an empty name.
 */
#include "playback_cells.h"

#include "viewer_services/recording/record_manager.h"

bool PrintPictureOf(const PanePicture& picture, PrintPicture* out)
{
    switch (picture.layout) {
    case kSnapshotYuy2:
        out->format = PrintPicture::kPacked422;
        break;
    case kSnapshotBgr32:
        out->format = PrintPicture::kRgb32;
        break;
    case kSnapshotBgr24:
        out->format = PrintPicture::kRgb24;
        break;
    // Leaves *out untouched, as the format is settled before the other fields are filled.
    default:
        return false;
    }
    out->sizeCode = picture.sizeCode;
    out->pixels = picture.pixels;
    out->time = picture.time;
    out->milliseconds = picture.milliseconds;
    return true;
}

bool PlaybackCells::SlotClock(int slot, time_t* fileStart, uint64_t* presentMs, uint8_t* recordType)
{
    if (slot < 0 || slot >= kPlaybackSlots)
        return false;
    // Goes from slot to store to open file; the outputs are written only when both steps succeed.
    const int store = m_stream->GetCellCamera(slot, true);
    const URLData* d = store >= 0 ? m_stream->GetURLData(store) : nullptr;
    if (!d)
        return false;
    *fileStart = d->startTime;
    *presentMs = d->render.presentTime;
    *recordType = d->recordType;
    return true;
}

void PlaybackCells::SetCellTime(int cell, time_t t)
{
    if (RecordStore* st = m_playback->GetCellStore(cell))
        st->playback_time = t;
}

bool PlaybackCells::CellTitle(int cell, std::string* name, bool* selectedDay)
{
    const RecordStore* st = m_playback->GetCellStore(cell);
    if (!st)
        return false;
    *name = st->info.name;
    *selectedDay = st->selected_day_mark != 0;
    return true;
}

int PlaybackCells::FocusedCell()
{
    // The panel knows the focus as a store, so it is mapped back to a cell.
    const int store = m_panel->FocusedStore();
    return store >= 0 ? m_playback->FindCellOfStore(store) : -1;
}

void PlaybackCells::SelectCell(int cell)
{
    const RecordStore* st = m_playback->GetCellStore(cell);
    // A click on a cell without a store, or whose store lacks the selected day, changes nothing.
    if (st && st->selected_day_mark)
        m_panel->FocusStoreFromPane(m_playback->GetCellStoreIndex(cell));
}

int PlaybackCells::SlotOfCell(int cell)
{
    const int store = m_playback->GetCellStoreIndex(cell);
    return store >= 0 ? m_stream->FindSlot(store) : -1;
}

bool PlaybackCells::SlotPicture(int slot, PrintPicture* out)
{
    PanePicture picture;
    // The conversion runs only once the display has filled the picture.
    return m_display->CopySlotPicture(slot, &picture) && PrintPictureOf(picture, out);
}

std::string PlaybackCells::CameraName(int cell)
{
    const RecordStore* st = m_playback->GetCellStore(cell);
    return st ? st->info.name : "";
}
