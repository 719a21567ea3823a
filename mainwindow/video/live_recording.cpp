// The live slots' recordings, carried out for the recording manager, and the
// motion alarms that come with every live video frame.
#include <string.h>

#include "live_stream_core.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_fs.h"

// ---- recording -------------------------------------------------------------

int LiveStreamCore::GetRecordAction(int key, uint8_t wanted)
{
    // Answers 1 to start, 2 to stop and 0 to leave things alone. A change of type takes two
    // rounds: with type 4 running and 2 wanted it answers 2, and once that recording has ended it
    // answers 1. A slot that is not idle gets 0, so no second command is asked for while one is
    // pending.
    LiveSlot* s = SlotOfKey(key);
    if (!s || s->state != kLiveIdle || !s->urlId)
        return 0;
    bool recording = seams_.engine->IsRecording(s->engine, s->urlId);
    if (wanted != 0 && !recording)
        return 1;
    if (recording && (wanted == 0 || wanted != s->recordType))
        return 2;
    return 0;
}

bool LiveStreamCore::IsRecording(int key)
{
    LiveSlot* s = SlotOfKey(key);
    if (!s)
        return false;
    // A start or stop still waiting for its acknowledgement counts as recording, whatever the
    // engine says at that moment.
    if (s->state == kLiveRecordStarting || s->state == kLiveRecordStopping)
        return true;
    return s->urlId && seams_.engine->IsRecording(s->engine, s->urlId);
}

uint64_t LiveStreamCore::GetRecordFileSize(int key)
{
    LiveSlot* s = SlotOfKey(key);
    // StartRecording fills in recordPath before the engine has acknowledged, so a path alone does
    // not prove that the file is being written.
    if (!s || s->state == kLiveRecordStarting || !s->urlId || !s->recordPath[0] ||
        !seams_.engine->IsRecording(s->engine, s->urlId))
        return 0;
    int64_t size = recfs::Size(s->recordPath);
    return size > 0 ? (uint64_t)size : 0;
}

int LiveStreamCore::SetPreRecordTime(int key, int seconds)
{
    LiveSlot* s = SlotOfKey(key);
    if (!s || !s->urlId || seconds < 0)
        return 0;
    if (seams_.engine->SetPreRecordTime(s->engine, s->urlId, (uint32_t)seconds) != 0)
        return 0;
    // Kept only once the engine has accepted it, because OnZMAckURLRecordStart subtracts this
    // value from the start time.
    s->preRecordSeconds = seconds;
    return 1;
}

bool LiveStreamCore::GetPreRecordTime(int key, int* seconds) const
{
    const LiveSlot* s = FindSlot(key);
    if (!s)
        return false;
    *seconds = s->preRecordSeconds;
    return true;
}

int LiveStreamCore::StartRecording(int key, const std::string& path, uint8_t type, uint32_t maxBytes,
                                   uint32_t maxSeconds)
{
    LiveSlot* s = SlotOfKey(key);
    // The slot keeps the path whole, for the file size and a delete: a path
    // it could only keep cut would name some other file.
    if (!s || s->state != kLiveIdle || !s->urlId || path.empty() || path.size() >= sizeof s->recordPath ||
        path.find('\0') != std::string::npos)
        return 0;
    s->state = kLiveRecordStarting;
    // The extra byte is the terminator; the size check above leaves room for it.
    memcpy(s->recordPath, path.c_str(), path.size() + 1);
    s->recordType = type;
    s->recordStartPosted = true;
    s->stopAfterStart = false;
    if (seams_.engine->URLRecordStart(s->engine, s->urlId, path.c_str(), (uint32_t)path.size() + 1, maxBytes,
                                      maxSeconds) != 0) {
        // A refused start is undone completely: the slot is idle again, and with recordStartPosted
        // cleared a start acknowledgement would be ignored.
        s->state = kLiveIdle;
        s->recordPath[0] = 0;
        s->recordType = 0;
        s->recordStartPosted = false;
        return 0;
    }
    return 1;
}

void LiveStreamCore::OnZMAckURLRecordStart(LiveSlot& s, int result)
{
    // Each start is acknowledged once; a repeated or unexpected acknowledgement must not overwrite
    // the start time or report a second start.
    if (!s.recordStartPosted)
        return;
    s.recordStartPosted = false;
    if (result == 0) {
        // Type 2 recordings begin with the pre-recorded seconds, so the start is moved back:
        // acknowledged at 1000 with 5 seconds set, it becomes 995.
        s.recordStartTime = seams_.platform->Now() - (s.recordType == 2 ? s.preRecordSeconds : 0);
    } else {
        // Nothing records: no icon, no tree state, no file to hand over.
        s.recordType = 0;
        s.recordPath[0] = 0;
        s.recordStartTime = 0;
    }
    // Only the starting state is ended here; a slot that has moved on to another state, such as
    // closing, keeps it.
    if (s.state == kLiveRecordStarting)
        s.state = kLiveIdle;
    // The postponed stop and the key are copied before the event, since the frame may call back
    // and close or reuse the slot. The stop is then passed on only if the slot still has the same
    // key and is idle.
    bool stop = result == 0 && s.stopAfterStart;
    s.stopAfterStart = false;
    int key = s.key;
    seams_.events->OnCameraRecordStarted(s, result);
    if (stop && s.key == key && s.state == kLiveIdle)
        seams_.events->RecordEnd(key, kLiveClosePlain);
}

int LiveStreamCore::StopRecording(int key, int reason)
{
    LiveSlot* s = SlotOfKey(key);
    if (!s || s->state != kLiveIdle || !s->urlId || !seams_.engine->IsRecording(s->engine, s->urlId))
        return 0;
    int before = s->closeReason;
    // The reason is left in the slot for OnZMAckURLRecordEnd, which decides by it whether to
    // delete the file or close the slot. If the engine refuses, the earlier reason is put back so
    // that a later end does not act on this one.
    s->closeReason = reason;
    s->state = kLiveRecordStopping;
    if (seams_.engine->URLRecordStop(s->engine, s->urlId) != 0) {
        s->closeReason = before;
        s->state = kLiveIdle;
        return 0;
    }
    return 1;
}

void LiveStreamCore::OnZMAckURLRecordEnd(LiveSlot& s, int result, uint32_t secondsWord)
{
    // An end without a recording of ours (a start that failed) hands nothing
    // over: the frame would release a record lock nobody holds.
    bool known = s.recordType != 0 || s.recordPath[0];
    if (known) {
        time_t end = 0;
        if (result != 0) {
            if (config_->LogItems & 0x8)
                seams_.events->WriteLog(kEventFailedRecording, s.key, -2);
        } else {
            // A recording is far shorter than a day: its whole seconds from the
            // first sample to the last.
            if (secondsWord && s.recordStartTime)
                end = s.recordStartTime + (time_t)(secondsWord - 1);
            if (s.closeReason == kLiveCloseDeleteFile) {
                recfs::RemoveFile(s.recordPath);
                end = 0;
            }
        }
        seams_.events->OnCameraRecordStopped(s, end);
    }
    if (s.closeReason == kLiveCloseForDeletion)
        seams_.platform->Sleep(10);
    if (s.state == kLiveRecordStopping)
        s.state = kLiveIdle;
    // Read after the event, so a reason changed during that call is the one followed. The
    // recording fields are cleared only now because the frame reads path, type and start time from
    // the slot.
    int reason = s.closeReason;
    s.recordStartTime = 0;
    s.recordType = 0;
    s.recordPath[0] = 0;
    if (s.state == kLiveClosing)
        return;  // the close under way goes on
    if (reason == kLiveCloseRemove || reason == kLiveCloseToDiscovered) {
        CloseSlot(s, reason);
    } else if (reason == kLiveCloseStream) {
        // Reset before closing, so that this close is an ordinary one; the remove and
        // to-discovered reasons are passed on to CloseSlot unchanged.
        s.closeReason = kLiveClosePlain;
        CloseSlot(s, kLiveClosePlain);
    } else {
        s.closeReason = kLiveClosePlain;
    }
}

// ---- motion ----------------------------------------------------------------

void LiveStreamCore::OnAlarm(LiveSlot& s, int flag)
{
    CameraRecord* cam = config_->FindCameraByKey(s.key);
    if (!cam)
        return;
    const int key = s.key;
    const bool motion = flag != 0;
    // Acts only on a change, comparing the frame's flag with the motion flag kept in the camera
    // record.
    if (motion == ((cam->Flags & kCameraFlagMotion) != 0))
        return;  // every steady frame ends here
    const bool log = (config_->LogItems & 0x1) != 0;
    if (motion) {
        if (log) {
            // A latch of -1 means the next motion is logged, 1 that motion is present, and 0 that
            // it has stopped but the end is not logged yet. Motion that returns while the latch is
            // 0 sets it to 1 again without a new entry.
            if (latches_[key] == -1)
                seams_.events->WriteLog(kEventMotionDetected, key, 0);
            latches_[key] = 1;
        }
        cam->Flags |= kCameraFlagMotion;
        seams_.events->UpdateCameraItem(key);
        // The countdown is loaded only when it stands at 0, so new motion does not prolong one
        // already running.
        if (config_->AlarmCountdown == 0 && (config_->AlarmType & 0x1))
            config_->AlarmCountdown = config_->AlarmDuration + config_->AlarmInterval;
        // While the camera records, its icon is left as it is.
        if (cam->CurRecordType == 0)
            seams_.display->DrawCameraStateIcon(key, 0x80);
    } else {
        if (log && latches_[key] == 1)
            latches_[key] = 0;
        cam->Flags &= ~kCameraFlagMotion;
        seams_.events->UpdateCameraItem(key);
        if (cam->CurRecordType == 0)
            seams_.display->DrawCameraStateIcon(key, 0);
    }
}

void LiveStreamCore::OnMotionTick()
{
    // Logs the end of motion for latches still at 0, then arms them again with -1. Motion that
    // stops and resumes between two ticks is back at 1 and so stays one event in the log.
    for (int key = 0; key <= kLiveCameraKeyMax; ++key) {
        if (latches_[key] != 0)
            continue;
        seams_.events->WriteLog(kEventNoMotion, key, 0);
        latches_[key] = -1;
    }
}
