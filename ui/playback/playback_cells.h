// PlaybackCells: what the video display and the print dialog ask about the
// playback cells, answered from the playback controller (the store of each
// cell), the stream controller (the file each slot has open), the search
// panel (the focused store and the selected day) and the display (the
// picture each slot shows). The main frame hands their questions here.
//
// Threads: SelectCell and the print dialog's questions on the
// user-interface thread. SlotClock, SetCellTime,
// CellTitle and FocusedCell are also called on presenter threads: they only
// read (SetCellTime writes one time_t of the store); the stores and slots
// they read live as long as the controllers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "print_layout.h"
#include "search_panel.h"
#include "search_panel_seams.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/stream_controller.h"

// The display's picture of a playback slot as the print dialog takes it:
// packed 4:2:2 or 24- or 32-bit RGB; false for the other layouts.
bool PrintPictureOf(const PanePicture& picture, PrintPicture* out);

class PlaybackCells {
public:
    PlaybackCells(PlaybackController* playback, StreamController* stream, SearchPanel* panel,
                  SearchPanelDisplay* display)
        : m_playback(playback), m_stream(stream), m_panel(panel), m_display(display)
    {
    }

    // The open file of a slot: its start, the time of the picture being
    // presented (ms from the file's start) and its record type; false when
    // the slot holds no store.
    bool SlotClock(int slot, time_t* fileStart, uint64_t* presentMs, uint8_t* recordType);
    // The store shown in the cell now stands at t; nothing for a cell
    // without a store.
    void SetCellTime(int cell, time_t t);
    // The camera name of the cell's store and whether it has the selected
    // day; false for a cell without a store.
    bool CellTitle(int cell, std::string* name, bool* selectedDay);
    // The cell showing the focused store, -1 none.
    int FocusedCell();
    // A click on a pane: its store becomes the focused one when it has the
    // selected day.
    void SelectCell(int cell);

    // What the print dialog reads (its PrintSources): the slot of a cell's
    // store, -1 none; a copy of the slot's picture, false none; the camera
    // name of a cell's store, "" none.
    int SlotOfCell(int cell);
    bool SlotPicture(int slot, PrintPicture* out);
    std::string CameraName(int cell);

private:
    PlaybackController* m_playback;
    StreamController* m_stream;
    SearchPanel* m_panel;
    SearchPanelDisplay* m_display;
};
