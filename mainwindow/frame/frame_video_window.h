// The live stream window with its video display as the main frame creates
// and drives it (control 300), and what that window tells the frame. The
// program hands the frame a factory for it: the viewer its LiveStreamWnd,
// the frame's window tests a stand-in.
//
// Threads: user-interface thread, except where a call says otherwise.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "frame_seams.h"
#include "media_engine/engine/zrvmme.h"
#include "ui/playback/search_panel_seams.h"
#include "viewer_services/recording/record_manager.h"

class StreamController;
class ViewerConfig;

// What the live stream window tells the frame: the camera events, and the
// services it reaches through the frame.
class FrameVideoEvents {
public:
    virtual ~FrameVideoEvents() = default;
    // A connect ended: 0 the stream is open and its description is in the
    // slot; otherwise it failed, with the status text in the slot.
    virtual void OnCameraConnected(const LiveSlotView& slot, int result) = 0;
    // A record start was acknowledged with its result (not 0: failed).
    virtual void OnCameraRecordStarted(const LiveSlotView& slot, int result) = 0;
    // A recording ended; the slot holds its path, start time and type;
    // endTime 0 when the file failed or was deleted.
    virtual void OnCameraRecordStopped(const LiveSlotView& slot, time_t endTime) = 0;
    // The stream of a camera failed or was lost; the status text is in the
    // slot, logValue the engine's result.
    virtual void OnCameraException(const LiveSlotView& slot, int logValue) = 0;
    // The results of a camera search, valid during the call; count 1..255.
    virtual void OnIPCamSearchResult(const IPCamSearchResult* list, int count) = 0;
    // The recording manager's RecordEnd: 1 when a stop was started.
    virtual int RecordEnd(int key, int reason) = 0;
    // The camera status panel's items.
    virtual void UpdateCameraItem(int key) = 0;
    virtual void RemoveCameraItem(int key) = 0;
    // A camera closed back to the discovered list (no longer configured)
    // gets its available item; a configured one with the MAC is refreshed.
    virtual void UpdateItemByMac(const std::string& mac) = 0;
    // The event log's WriteLog.
    virtual void WriteLog(int type, int key, int value) = 0;
    // ---- what the video display asks of the frame and its panels
    // The main frame's selected camera key, -1 none (the display frames it).
    virtual int SelectedCameraKey() = 0;
    virtual void SelectCamera(int key) = 0;
    virtual void SetLayout(int layoutCode) = 0;
    virtual bool IsFullScreen() = 0;
    virtual void SetFullScreen(bool on) = 0;
    // The layout menu's rotation button; the rotation-interval dialog.
    virtual bool RotationButtonPressed() = 0;
    virtual void ShowRotationIntervalDialog() = 0;
    // A camera (live) or a recording store (playback) dropped at a point.
    virtual void DropCameraAt(POINT screen, int keyOrStore) = 0;
    virtual void AssignLiveSlot(int position, const std::string& mac) = 0;
    virtual void AssignPlaybackSlot(int cell, int store) = 0;
    // Playback cells, as the search panel shows them (also called on
    // presenter threads): the stream controller's slot of a cell, -1 none;
    // the store of a cell, -1 none; the focused cell, -1 none; the search
    // panel's play button.
    virtual int PlaybackSlotOfCell(int cell) = 0;
    virtual int PlaybackCellStore(int cell) = 0;
    virtual int FocusedPlaybackCell() = 0;
    virtual bool PlayButtonPressed() = 0;
    // The open file of a playback slot: its start, the time of the picture
    // presented (ms from the file's start) and its record type; false when
    // the slot has none. The store shown in a cell takes the time of the
    // picture presented. The camera name of a cell's store and whether it
    // has the selected day; false for a cell without a store. (Presenter
    // threads call these three too.)
    virtual bool PlaybackSlotClock(int slot, time_t* fileStart, uint64_t* presentMs, uint8_t* recordType) = 0;
    virtual void SetCellPlaybackTime(int cell, time_t t) = 0;
    virtual bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) = 0;
    // The user clicked a pane whose store has the selected day: it becomes
    // the search panel's focused store.
    virtual void SelectPlaybackCell(int cell) = 0;
};

// The window. Between CreateVideoWindow and DestroyVideoWindow it is a
// visible child of the frame.
class FrameVideoWindow : public FrameLiveWindow, public FrameVideoDisplay, public RecordingLiveWindow {
public:
    ~FrameVideoWindow() override = default;
    // Creates the window at rect with its engines and starts a camera
    // search; false when it could not be made.
    virtual bool CreateVideoWindow(CWnd* parent, const RECT& rect, UINT id) = 0;
    // Sets up the DirectDraw objects on the window's monitor; false when
    // they cannot be made (with an overlay in use the display has shown its
    // own message then).
    virtual bool InitDirectDraw() = 0;
    virtual CWnd* Window() = 0;
    // The rectangle of the monitor the display was made for, in screen
    // coordinates.
    virtual RECT MonitorRect() = 0;
    // The live slot's pre-record seconds (false: no slot) and their change,
    // for the schedule tick (1 accepted).
    virtual bool GetPreRecordTime(int key, int* seconds) = 0;
    virtual int SetPreRecordTime(int key, int seconds) = 0;
    // ---- what the live-mode panels ask of the display and the slots
    // Starts the page rotation (after its interval dialog) or stops it.
    virtual void ToggleRotation() = 0;
    virtual bool RotationOn() = 0;
    // A copy of a layout slot's picture in the surface format; false when
    // there is none.
    virtual bool CopySlotPicture(int slot, std::vector<uint8_t>* bytes, int* width, int* height, int* format) = 0;
    // The camera's last presented live picture as planar 4:2:0; false
    // without a live slot, a video track or a picture.
    virtual bool CopyLivePicture(int key, std::vector<uint8_t>* i420, int* width, int* height) = 0;
    // Opens the stream of a configured camera whose key was fetched already
    // (the add-camera dialog's own key request): 0 open requested, 2 no slot
    // for the key and none free, or the engine refused.
    virtual int OpenCamera(int key, const std::string& ip, uint16_t streamPort, const std::string& authKey) = 0;
    // ---- playback: the stream controller hands its pictures to the
    // display; what the search panel reads of the display.
    virtual void AttachPlaybackStream(StreamController* stream) = 0;
    // The first and the last cell of the page shown (first <= last).
    virtual void VisiblePlaybackCells(int* first, int* last) = 0;
    virtual void DrawPaneFrames() = 0;
    // The picture kept for a playback slot, as the snapshot writer takes
    // it; false when the slot has none.
    virtual bool CopyPlaybackPicture(int slot, PanePicture* out) = 0;
    // Closes every stream and destroys the engines and the window. A
    // recording still running is finalised by the engine before its close
    // is acknowledged, and its file reaches OnCameraRecordStopped before
    // this returns, so that it is indexed.
    virtual void DestroyVideoWindow() = 0;
};

using VideoWindowFactory = std::unique_ptr<FrameVideoWindow> (*)(ViewerConfig* config, FrameVideoEvents* events);
