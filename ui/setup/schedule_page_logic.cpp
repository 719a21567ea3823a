/*
 * Carries schedule bytes and record seconds between the grid model and the camera records of the
 * store. ShowCamera picks the key that later cell and slider edits write to; each edit looks the
 * record up again by that key, so no record pointer is kept between calls. The resets write the
 * records first and then clear the grid, while ApplyAll copies the grid and both seconds into each
 * camera in turn.
 */
#include "schedule_page_logic.h"

#include <algorithm>
#include <cstring>

bool SchedulePageLogic::ShowCamera(int key, int* preSeconds, int* postSeconds)
{
    const CameraRecord* cam = m_store->FindCameraByKey(key);
    if (!cam)
        return false;
    m_shown = key;
    m_grid->ShowSchedule(cam->Schedule);
    *preSeconds = cam->PreRectime;
    *postSeconds = cam->PostRectime;
    return true;
}

void SchedulePageLogic::OnCellChanged(const GridCell& cell)
{
    CameraRecord* cam = Shown();
    if (!cam || !cell.IsDayCell())
        return;
    // The indexes swap: grid row 14, column 3 lands in Schedule[2][14].
    cam->Schedule[cell.column - 1][cell.row] = m_grid->ScheduleByte(cell.row, cell.column);
}

void SchedulePageLogic::OnCellsChanged(const std::vector<GridCell>& cells)
{
    for (const GridCell& c : cells)
        OnCellChanged(c);
}

void SchedulePageLogic::OnPreRecord(int seconds)
{
    // Clamping comes before the narrowing: -1 becomes 0 here, where the cast alone would make it
    // 65535.
    if (CameraRecord* cam = Shown())
        cam->PreRectime = static_cast<uint16_t>(std::clamp(seconds, kPreRecordMin, kPreRecordMax));
}

void SchedulePageLogic::OnPostRecord(int seconds)
{
    if (CameraRecord* cam = Shown())
        cam->PostRectime = static_cast<uint16_t>(std::clamp(seconds, kPostRecordMin, kPostRecordMax));
}

void SchedulePageLogic::ResetCamera(int key)
{
    CameraRecord* cam = m_store->FindCameraByKey(key);
    if (!cam)
        return;
    std::memset(cam->Schedule, 0, sizeof cam->Schedule);
    cam->PreRectime = kResetPreRecord;
    cam->PostRectime = kResetPostRecord;
}

void SchedulePageLogic::ResetShown()
{
    if (!Shown())
        return;
    ResetCamera(m_shown);
    OnCellsChanged(m_grid->ClearAll());
}

void SchedulePageLogic::ResetAll()
{
    for (int i = 0; i < m_store->GetCameraCount(); ++i)
        ResetCamera(m_store->GetCameraKey(i));
    OnCellsChanged(m_grid->ClearAll());
}

void SchedulePageLogic::StoreGridToCamera(int key, int preSeconds, int postSeconds)
{
    CameraRecord* cam = m_store->FindCameraByKey(key);
    if (!cam)
        return;
    // A held cell has the colour white, so a camera other than the shown one gets 0 there.
    const bool shown = key == m_shown;
    for (int c = 1; c <= kGridDayColumns; ++c) {
        for (int r = 0; r < kGridRows; ++r) {
            const bool held = m_grid->HeldByte(r, c) >= 0;
            if (held && shown)
                continue;  // not painted here: the camera keeps its own byte
            cam->Schedule[c - 1][r] = ScheduleByteOfColour(m_grid->Cell(r, c));
        }
    }
    cam->PreRectime = static_cast<uint16_t>(std::clamp(preSeconds, kPreRecordMin, kPreRecordMax));
    cam->PostRectime = static_cast<uint16_t>(std::clamp(postSeconds, kPostRecordMin, kPostRecordMax));
}

void SchedulePageLogic::ApplyAll(int preSeconds, int postSeconds)
{
    for (int i = 0; i < m_store->GetCameraCount(); ++i)
        StoreGridToCamera(m_store->GetCameraKey(i), preSeconds, postSeconds);
}
