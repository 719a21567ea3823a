// The camera events of the live stream window and the placing of cameras
// into panes: where a camera's connection, its recordings and the camera
// search meet the configuration, the camera tree, the panes and the index.
#include "frame_core.h"

#include <cstdio>
#include <cstring>

#include "mode_table.h"

namespace {
constexpr int kLogCameraOn = 4;
constexpr int kLogCameraOff = 5;
constexpr int kRemoveCamera = 7;    // CloseCamera: remove the camera from the configuration
constexpr int kToDiscovered = 8;    // CloseCamera: back to the discovered list
constexpr int kNoSlot = 2;          // the live window's CloseCamera: the camera has no live slot
constexpr int kPlaceAttempts = 50;  // tries of a layout slot whose pane a presenter thread holds

// The rectangle is left, top, right, bottom, and its edges count as outside: for {0, 0, 100, 50}
// the point (100, 20) is not inside, (99, 20) is.
bool StrictlyInside(const int r[4], int x, int y) { return x > r[0] && x < r[2] && y > r[1] && y < r[3]; }
}  // namespace

void FrameCore::UpdateItem(int key)
{
    if (cameraPanel_)
        cameraPanel_->UpdateCameraItem(key);
}

// An empty MAC stands for an empty layout slot and counts as not connected, so callers can pass a
// slot's content unchecked.
bool FrameCore::IsCameraConnected(const std::string& mac) const
{
    const CameraRecord* cam = mac.empty() ? nullptr : config_->FindCameraByMac(mac);
    return cam && cam->Connected;
}

void FrameCore::ArmCameraOffAlarm()
{
    // Armed only from zero, so a second camera failing during a running countdown does not prolong
    // it. With an interval of 5 and a duration of 10 the countdown starts at 15.
    if (config_->AlarmCountdown == 0 && (config_->AlarmType & kAlarmCameraOff))
        config_->AlarmCountdown = config_->AlarmInterval + config_->AlarmDuration;
}

// Puts a MAC into a slot, or empties the slot when the MAC is empty. Success is judged by reading
// the slot back. After a true answer, other names a second slot touched by the change, or -1;
// after a false one it is -1.
bool FrameCore::PlaceInLayoutSlot(int slot, const std::string& mac, int* other)
{
    *other = -1;
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        // The store answers -1 both for "no other slot" and for "a pane was
        // busy, nothing changed": the slot itself tells which.
        const int r = config_->AssignLayoutSlot(slot, mac);
        // For slot 1, an answer of 3 gives other = 3, while an answer of 1 is the slot itself and
        // gives -1.
        if (config_->GetLayoutSlot(slot) == mac) {
            *other = r == slot ? -1 : r;
            return true;
        }
        s_.host->LetPresentersRun();
    }
    s_.host->Debug("layout slot busy\n");
    return false;
}

// ---------------------------------------------------------------- open, close

int FrameCore::ConnectCameraRecord(const CameraRecord& cam)
{
    // The status is compared with the text in the current language, the same lookup that other
    // code must use to set it. A camera with this status is not tried again from here.
    if (cam.StatusText == GetLangString("Live", "CamErr_Anotheruser", "Another user login"))
        return -1;
    if (cam.Key < 0)
        return -1;
    char text[96];
    std::snprintf(text, sizeof text, "Try OpenCamera %d, %s\n", cam.Key, cam.IP.c_str());
    s_.host->Debug(text);
    s_.live->ConnectCamera(cam.Key, cam.IP, static_cast<uint16_t>(cam.Port), cam.ID, cam.PWD,
                           static_cast<uint16_t>(cam.HTTPPort));
    // The key says only that a connect was requested; its outcome arrives in OnCameraConnected.
    return cam.Key;
}

int FrameCore::ConnectCamera(const std::string& mac)
{
    const CameraRecord* cam = mac.empty() ? nullptr : config_->FindCameraByMac(mac);
    return cam ? ConnectCameraRecord(*cam) : -1;
}

bool FrameCore::CloseCamera(const std::string& mac, int reason)
{
    const int key = mac.empty() ? -1 : config_->KeyOfMac(mac);
    return key >= 0 && CloseCameraKey(key, reason);
}

// Reason 0 closes nothing and only refreshes the tree item and the pane. Other reasons reach the
// live window lowered by one, so 7 is passed on as 6. True means that the record existed, not that
// the stream is already closed.
bool FrameCore::CloseCameraKey(int key, int reason)
{
    const CameraRecord* cam = config_->FindCameraByKey(key);
    if (!cam)
        return false;
    // Copied because the record may be removed below, while the MAC is still needed to find the
    // layout slot.
    const std::string mac = cam->MAC;
    if (reason != 0) {
        bool stopStarted = false;
        if (s_.recordings->IsRecording(key)) {
            char text[64];
            std::snprintf(text, sizeof text, "CloseCamera RecordEnd %d %d\n", key, reason - 2);
            s_.host->Debug(text);
            // The record end's acknowledgement carries the close out.
            stopStarted = s_.recordings->RecordEnd(key, reason >= 3 ? reason - 1 : 4) == 1;
        }
        // The order of the tests matters: the live window is asked to close only if no record stop
        // has started, since closing now would overtake that stop. If it still has a slot for the
        // camera, the record is not removed here.
        if (!stopStarted && s_.live->CloseCamera(key, reason - 1) == kNoSlot &&
            (reason == kRemoveCamera || reason == kToDiscovered)) {
            // Nothing is left to close: the camera goes now.
            int other = -1;
            const int slot = config_->FindLayoutSlot(mac);
            if (slot >= 0)
                PlaceInLayoutSlot(slot, std::string(), &other);
            if (reason == kRemoveCamera) {
                if (cameraPanel_)
                    cameraPanel_->RemoveCameraItem(key);
                config_->RemoveConnectedCameraByKey(key);
            } else {
                config_->DisconnectCamera(mac);
            }
        }
    }
    UpdateItem(key);
    // The key is looked up again because the camera may just have been removed. In playback the
    // panes belong to stores, so a closing camera must not clear one.
    if (mode_ != PlaybackMode && config_->FindCameraByKey(key)) {
        const int slot = config_->FindLayoutSlot(mac);
        if (slot >= 0)
            s_.display->ClearPane(slot);
    }
    return true;
}

// ---------------------------------------------------------------- events

void FrameCore::FailConnect(CameraRecord* cam, const std::string& status)
{
    cam->Connected = 0;
    // The tree item is redrawn only when the text changes, so repeated failed retries do not
    // repaint it. The alarm below is requested on each failure.
    if (status != cam->StatusText) {
        cam->StatusText = status;
        UpdateItem(cam->Key);
    }
    ArmCameraOffAlarm();
}

void FrameCore::OnCameraConnected(const LiveSlotView& slot, int result)
{
    // Every mode: a camera reconnected during playback or setup is marked
    // connected, and a failure such as a wrong password is kept, so that
    // the reconnect tick does not try it again and again.
    CameraRecord* cam = config_->FindCameraByKey(slot.key);
    if (!cam)
        return;
    if (result != 0) {
        FailConnect(cam, slot.statusText);
        return;
    }
    // The stream's serial number is the camera's MAC. Another camera at the
    // configured address does not take this one's identity, which names
    // its folders, log and layout slot: its stream is closed.
    std::string serial;
    const bool hasSerial = NormalizeMac(slot.serial, &serial);
    if (hasSerial && !cam->MAC.empty() && serial != cam->MAC) {
        char text[96];
        std::snprintf(text, sizeof text, "camera %d answers with serial number %s\n", slot.key, serial.c_str());
        s_.host->Debug(text);
        // Goes straight to the live window with 0, the value CloseCameraKey would pass on for
        // reason 1.
        s_.live->CloseCamera(slot.key, 0);
        FailConnect(cam, GetLangString("Live", "CamErr_Openfail", "Open failed"));
        return;
    }
    // Reached only after both failure exits, so a waiter is not told here of a connect that was
    // refused.
    if (waiter_ && slot.key == config_->PendingCameraKey)
        waiter_->PostCameraConnected(slot.key);
    if (hasSerial && cam->MAC.empty())
        config_->SetCameraMac(slot.key, serial);  // a camera added by its address
    // An empty name or firmware in the answer keeps the stored value.
    if (!slot.name.empty())
        cam->Name = s_.host->CameraText(slot.name);
    if (!slot.firmware.empty())
        cam->Firmware = slot.firmware;
    cam->UserLevel = slot.authType;
    cam->Connected = 1;
    cam->StatusText = slot.statusText;
    if (config_->LogItems & kLogCameraItem)
        s_.host->WriteLog(kLogCameraOn, slot.key, 0);
    UpdateItem(slot.key);
    const int layoutSlot = config_->FindLayoutSlot(cam->MAC);
    if (layoutSlot >= 0 && mode_ == LiveMode)
        s_.display->InvalidatePane(layoutSlot);
}

void FrameCore::OnCameraRecordStarted(const LiveSlotView& slot, int result)
{
    UpdateItem(slot.key);
    s_.display->DrawCameraStateIcon(slot.key, slot.recordType, 0);
    s_.recordings->OnRecordStartResult(slot.key, result);
}

void FrameCore::OnCameraRecordStopped(const LiveSlotView& slot, time_t endTime)
{
    s_.display->DrawCameraStateIcon(slot.key, 0, 0);
    UpdateItem(slot.key);
    // The icon is reset with type 0, but the finished file is still reported with the slot's own
    // record type, path and start time.
    s_.recordings->OnRecordFileDone(slot.key, slot.recordPath, slot.recordStartTime, endTime, slot.recordType);
}

void FrameCore::OnCameraException(const LiveSlotView& slot, int logValue)
{
    CameraRecord* cam = config_->FindCameraByKey(slot.key);
    if (!cam)
        return;
    // The status text serves as the duplicate check: a repeated report of the same fault ends
    // here, without a second log entry, close or alarm.
    if (slot.statusText == cam->StatusText) {
        s_.host->Debug("\n vAckIPCamException again " + slot.statusText + "\n");
        return;
    }
    cam->StatusText = slot.statusText;
    // A camera that was not connected only gets its new text; there is no connection whose loss
    // could be logged or alarmed.
    if (!cam->Connected) {
        UpdateItem(slot.key);
        return;
    }
    if (config_->LogItems & kLogCameraItem)
        s_.host->WriteLog(kLogCameraOff, slot.key, logValue);
    // Must come before the close, after which cam may point to a removed record.
    cam->Connected = 0;
    // The added one undoes the subtraction in CloseCameraKey: a closeReason of 6 becomes 7, which
    // removes the camera, and the live window is handed 6 again.
    CloseCameraKey(slot.key, slot.closeReason + 1);  // may remove the record
    ArmCameraOffAlarm();
}

void FrameCore::OnIPCamSearchResult(const IPCamSearchResult* list, int count)
{
    // An empty result returns before the old list is dropped, so the cameras found earlier stay
    // listed.
    if (count < 1 || !list)
        return;
    // During setup the results go into the working copy being edited, otherwise into the running
    // configuration.
    NVRConfigData* target = mode_ == SetupMode && setup_ ? setup_->WorkingCopy() : config_;
    if (!target)
        return;
    target->RemoveDiscoveredCamera("All");
    for (int i = 0; i < count; ++i) {
        const IPCamSearchResult& r = list[i];
        DiscoveredCamera found;
        found.Port = 50001;
        found.HTTPPort = 80;
        // The fields are fixed arrays that may be filled to the last byte without a terminator, so
        // strnlen bounds the read.
        CopyTextField(found.MAC, sizeof found.MAC, std::string(r.cameraId, strnlen(r.cameraId, sizeof r.cameraId)));
        CopyTextField(found.Name, sizeof found.Name,
                      s_.host->CameraText(std::string(r.name, strnlen(r.name, sizeof r.name))));
        CopyTextField(found.IP, sizeof found.IP, std::string(r.ip, strnlen(r.ip, sizeof r.ip)));
        CopyTextField(found.Model, sizeof found.Model, std::string(r.model, strnlen(r.model, sizeof r.model)));
        // A configured camera answering from another address keeps its
        // configured one: an answer alone never moves a camera, nor sends
        // its credentials elsewhere. The user moves it through the
        // add-camera dialog, which asks for the credentials again.
        if (target->FindMovedCamera(found) >= 0)
            s_.host->Debug(std::string("camera answers from another address: ") + found.IP + "\n");
        target->OnCameraDiscovered(found);
        s_.host->Debug(std::string("OnIPCamSearchResult ") + found.IP + "(" + found.Name + ")\n");
    }
    if (cameraPanel_)
        cameraPanel_->Rebuild();
    s_.display->DrawCameraTitles(0);
}

bool FrameCore::ShowsMotionAlarm(int key) const
{
    if (mode_ != LiveMode)
        return false;
    const CameraRecord* cam = config_->FindCameraByKey(key);
    // The motion flag counts only while the camera is connected, so one left over from before a
    // disconnect shows no alarm.
    return cam && cam->Connected && (cam->Flags & kCameraFlagMotion);
}

// ---------------------------------------------------------------- placement

int FrameCore::DropCameraAt(int screenX, int screenY, int key)
{
    // The key means a camera key in live mode but a store index in playback, which is why only
    // live mode looks it up and turns it into a MAC.
    if (key < 0 || (mode_ != LiveMode && mode_ != PlaybackMode))
        return 0;
    std::string mac;
    if (mode_ == LiveMode) {
        const CameraRecord* cam = config_->FindCameraByKey(key);
        if (!cam)
            return 0;
        mac = cam->MAC;
    }
    int video[4], panel[4];
    s_.host->VideoWindowRect(video);
    s_.host->CameraPanelRect(panel);
    if (StrictlyInside(video, screenX, screenY)) {
        // Panes are found in coordinates of the video window: with its left edge at 200, a drop at
        // screen x 350 is looked up at 150.
        const int pane = s_.display->PaneFromPoint(screenX - video[0], screenY - video[1]);
        if (pane < 0)
            return 0;  // between panes: nothing moves
        if (mode_ == PlaybackMode)
            AssignPlaybackSlot(pane, key);
        else
            AssignLiveSlot(pane, mac);
        return 1;
    }
    // A drop back on the camera panel takes the camera or store out of its pane, requested as slot
    // -1.
    if (StrictlyInside(panel, screenX, screenY)) {
        if (mode_ == PlaybackMode)
            AssignPlaybackSlot(-1, key);
        else
            AssignLiveSlot(-1, mac);
        // Reports that the drop hit a target; the result of the placement itself is not passed on.
        return 1;
    }
    return 0;
}

// The answer depends on the path: with a negative slot it is the slot the camera left, or -1;
// otherwise it is the camera's key, or -1 when the placing or the connect request failed.
int FrameCore::AssignLiveSlot(int slot, const std::string& mac)
{
    if (mode_ != LiveMode || mac.empty() || slot >= kLayoutSlots)
        return -1;
    const CameraRecord* cam = config_->FindCameraByMac(mac);
    const int key = cam ? cam->Key : -1;
    if (slot < 0) {
        const int current = config_->FindLayoutSlot(mac);
        // Taking a camera out of the layout only hides its video; its stream is not closed.
        if (key >= 0)
            s_.live->SetVideoShown(key, false);
        if (current >= 0) {
            s_.display->ClearPane(current);
            int other = -1;
            PlaceInLayoutSlot(current, std::string(), &other);
        }
        return current;
    }
    int other = -1;
    if (cam && cam->Connected) {
        s_.live->SetVideoShown(key, true);
        if (!PlaceInLayoutSlot(slot, mac, &other))
            return -1;
        s_.display->InvalidatePane(slot);
        if (other >= 0) {
            // The second slot may now be empty or hold a camera that is not connected; both count
            // as not connected and clear the pane.
            if (IsCameraConnected(config_->GetLayoutSlot(other)))
                s_.display->InvalidatePane(other);
            else
                s_.display->ClearPane(other);
        }
        return key;
    }
    if (!PlaceInLayoutSlot(slot, mac, &other))
        return -1;
    if (other >= 0)
        s_.display->InvalidatePane(other);
    // Requested after the placing, so that OnCameraConnected finds the camera's slot and can
    // redraw its pane. If the request is refused, the camera still keeps its slot.
    const int opened = ConnectCamera(mac);
    if (opened < 0) {
        const int placed = config_->FindLayoutSlot(mac);
        if (placed >= 0)
            s_.display->InvalidatePane(placed);
    } else {
        const std::string otherMac = other >= 0 ? config_->GetLayoutSlot(other) : std::string();
        if (!otherMac.empty() && !IsCameraConnected(otherMac))
            s_.display->InvalidatePane(slot);
        else
            s_.display->ClearPane(slot);
    }
    return opened;
}

int FrameCore::AssignPlaybackSlot(int cell, int store)
{
    if (mode_ != PlaybackMode || store < 0)
        return 0;
    // A negative cell closes the store and empties the cell that showed it. As on every path of
    // this method, the answer is 0.
    if (cell < 0) {
        const int shown = s_.playback->FindCellOfStore(store);
        if (shown < 0)
            return 0;
        s_.playback->CloseStore(store);
        s_.playback->SetCellStore(shown, -1);
        s_.display->InvalidatePane(shown);
        return 0;
    }
    const int former = s_.playback->FindCellOfStore(store);
    if (former == cell)
        return 0;
    // Only a store that was in no cell pushes out and closes the one held here. When store 5 moves
    // from cell 0 to cell 2, former is 0, the store in cell 2 is not closed, and both panes are
    // redrawn.
    if (former < 0) {
        const int held = s_.playback->GetCellStoreIndex(cell);
        if (held >= 0)
            s_.playback->CloseStore(held);
    }
    s_.playback->SetCellStore(cell, store);
    // A store that is already open is not positioned again, so moving it between cells does not
    // send it back to the start. Otherwise GoToImage is tried, and the first image is the fallback
    // when it fails.
    if (!s_.playback->IsStoreOpen(store) && !s_.playback->GoToImage(cell))
        s_.playback->GoToFirstImage(cell);
    if (former >= 0)
        s_.display->InvalidatePane(former);
    s_.display->InvalidatePane(cell);
    return 0;
}
