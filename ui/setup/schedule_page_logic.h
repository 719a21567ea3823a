// The schedule page's logic without its window: which camera the grid shows,
// the grid's cells into and out of that camera's schedule, the pre- and
// post-record seconds, Reset, Reset All and Apply All. Every edit goes at
// once into the setup window's working copy; nothing reaches a file here.
// CFrmSetupSchedule drives it from its controls; tests drive it directly.
// Builds in both configurations.
//
// Threads: the user-interface thread only.
#pragma once

#include "schedule_grid_model.h"
#include "viewer_services/config/viewer_config.h"

#include <cstdint>

// Slider ranges and what a reset camera holds.
constexpr int kPreRecordMin = 0, kPreRecordMax = 20;
constexpr int kPostRecordMin = 10, kPostRecordMax = 20;
constexpr uint16_t kResetPreRecord = 10, kResetPostRecord = 15;

class SchedulePageLogic {
public:
    SchedulePageLogic(NVRConfigData* workingCopy, ScheduleGridModel* grid) : m_store(workingCopy), m_grid(grid) {}

    // The camera the grid shows, -1 none.
    int ShownKey() const { return m_shown; }
    // Shows a camera's schedule in the grid and answers its pre- and
    // post-record seconds; false (nothing shown, the grid keeps its cells)
    // when the key names no camera.
    bool ShowCamera(int key, int* preSeconds, int* postSeconds);
    // Forgets the shown camera; the grid keeps its cells, and edits write
    // nothing until a camera is shown again.
    void ClearShownCamera() { m_shown = -1; }

    // A day cell took a new colour: the shown camera's schedule byte of that
    // cell follows it (blue 2, red 4, else 0).
    void OnCellChanged(const GridCell& cell);
    void OnCellsChanged(const std::vector<GridCell>& cells);
    // A slider moved: the shown camera's PreRectime or PostRectime.
    void OnPreRecord(int seconds);
    void OnPostRecord(int seconds);

    // All 8 x 24 schedule bytes 0, PreRectime 10, PostRectime 15; a key that
    // names no camera does nothing.
    void ResetCamera(int key);
    // Reset of the shown camera, then every grid cell white (each change
    // writes 0 to the shown camera again). The sliders are not moved.
    void ResetShown();
    // Every camera reset, then the grid cleared.
    void ResetAll();
    // The grid's cells and the two slider values into one camera: a cell's
    // colour becomes its byte, except that a cell holding a byte the grid
    // cannot show keeps it in the camera it was shown from.
    void StoreGridToCamera(int key, int preSeconds, int postSeconds);
    // StoreGridToCamera for every camera in list order.
    void ApplyAll(int preSeconds, int postSeconds);

private:
    CameraRecord* Shown() const { return m_shown < 0 ? nullptr : m_store->FindCameraByKey(m_shown); }

    NVRConfigData* m_store;
    ScheduleGridModel* m_grid;
    int m_shown = -1;
};
