// Modes, timers, the orderly close and the display checks of the main frame.
#include "frame_core.h"

#include <cstdio>

#include "mode_table.h"

namespace {
constexpr int kIdOk = 1;
// The loops below walk keys 0 to 15 themselves instead of the configured list. A key that no slot
// holds answers -1 from SlotState, which neither loop takes for work still under way.
constexpr int kLiveSlotKeys = 16;
constexpr int kCloseStreamAfterRecording = 4;  // the live window's close reason: close once the file is done
}  // namespace

// The order of the tests decides the answer. On a display large enough for the frame, a drop from
// 32 to 16 bits gives kDisplayTooShallow with an overlay, but only kDisplayRebuild without one.
DisplayCheckResult CheckDisplayMode(const DisplayModeInfo& now, int recordedWidth, int recordedHeight, int recordedBits,
                                    bool hasOverlay)
{
    if (now.width < kFrameWidth || now.height < kFrameHeight)
        return kDisplayTooSmall;
    if (hasOverlay && now.bitsPerPixel < 32)
        return kDisplayTooShallow;
    if (now.width != recordedWidth || now.height != recordedHeight || now.bitsPerPixel != recordedBits)
        return kDisplayRebuild;
    return kDisplayUnchanged;
}

FrameCore::FrameCore(ViewerConfig* config, const Seams& seams) : config_(config), s_(seams) {}

std::string FrameCore::GetLangString(const char* section, const char* key, const char* def) const
{
    return s_.host->GetLangString(section, key, def);
}

// ---------------------------------------------------------------- start-up

std::string FrameCore::SplashText() const
{
    // Room for the longest int (11 characters), the percent sign and the terminating zero.
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", progress_);
    return GetLangString("General", "Msg_SearchCameras", "Searching Cameras...") + percent;
}

// The steady timer is not started here: the last sweep tick starts it, so the sweep and the steady
// reconnects do not run side by side.
void FrameCore::StartUp(int displayBits)
{
    displayBits_ = displayBits;
    SetLayout(s_.live->CurrentLayout());
    ApplyMode(LiveMode);
    progress_ = 0;
    s_.host->SplashStatus(SplashText());
    s_.host->StartTimer(kTimerSweep, kSweepPeriodMs);
}

void FrameCore::OnTimer(int id)
{
    switch (id) {
    case kTimerSweep:
        OnSweepTick();
        break;
    case kTimerCloseWait:
        OnCloseWaitTick();
        break;
    case kTimerSteady:
        OnSteadyTick();
        break;
    case kTimerModeChange:
        OnModeChangeTick();
        break;
    default:
        break;
    }
}

// Progress counts ticks, not cameras. Ten ticks show 10 to 100 %, and the eleventh reaches 110 and
// ends the sweep, so it opens at most 44 cameras in about 11 seconds. Cameras still unconnected
// are left to the reconnect in OnSteadyTick.
void FrameCore::OnSweepTick()
{
    const int count = config_->GetCameraCount();
    int index = s_.live->SweepIndex();
    for (int opened = 0; index < count && opened < kSweepCamerasPerTick; ++index) {
        const CameraRecord* cam = config_->GetCameraAt(index);
        // Passed over without using up the tick's allowance of four.
        if (!cam || cam->Connected)
            continue;
        ConnectCameraRecord(*cam);
        ++opened;
    }
    // The next tick goes on from here, so a camera that failed to open is not tried twice by the
    // sweep.
    s_.live->SetSweepIndex(index);
    progress_ += 10;
    if (progress_ <= 100) {
        s_.host->SplashStatus(SplashText());
        return;
    }
    s_.host->StopTimer(kTimerSweep);
    s_.host->StartTimer(kTimerSteady, kSteadyPeriodMs);
    if (config_->LogItems & kLogSystemItem)
        s_.host->WriteLog(0, -1, 0);
    s_.host->CloseSplash();
    s_.host->ShowFrame();
}

void FrameCore::OnSteadyTick()
{
    // StatusText is compared as translated text, so these two must be the same language strings
    // that were stored in the camera's status.
    const std::string authFailed = GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
    const std::string anotherUser = GetLangString("Live", "CamErr_Anotheruser", "Another user login");
    s_.host->KeepAwake();
    s_.host->RunScheduleTick();
    // The divider runs 0, 3, 2, 1, 0, so the watchdog and the reconnects come on every fourth
    // tick, about every 4 seconds.
    const bool reconnectTick = reconnectDivider_ == 0;
    if (reconnectTick)
        s_.live->Watchdog();
    const int count = config_->GetCameraCount();
    for (int i = 0; i < count; ++i) {
        const int key = config_->GetCameraKey(i);
        const CameraRecord* cam = config_->FindCameraByKey(key);
        if (!cam)
            continue;
        // A camera that refused the login or is held by another user is not retried here; a retry
        // would only repeat the refusal.
        if (reconnectTick && !cam->Connected && cam->StatusText != authFailed && cam->StatusText != anotherUser) {
            // No reconnect in setup mode, for the pending camera, or while the key's stream is
            // opening or open.
            if (mode_ != SetupMode && key != config_->PendingCameraKey && !s_.live->IsOpen(key))
                ConnectCameraRecord(*cam);
            continue;
        }
        const uint8_t wanted = cam->CurRecordType;
        const int action = s_.live->GetRecordAction(key, wanted);
        if (action == 1)
            s_.recordings->RecordStart(key, wanted);
        else if (action == 2)
            s_.recordings->RecordEnd(key, 0);
    }
    reconnectDivider_ = reconnectTick ? 3 : reconnectDivider_ - 1;
}

// ---------------------------------------------------------------- modes

bool FrameCore::ModalOrWaiting() const
{
    return phase_ != kRunning || modalBoxes_ > 0 || m_nCloseTime > 0 || m_nChangeModeTime > 0;
}

bool FrameCore::SetMode(int mode)
{
    // Checked before the state, so a number outside 0 to 2 is refused without the debug line.
    if (mode < SetupMode || mode > PlaybackMode)
        return false;
    if (ModalOrWaiting()) {
        s_.host->Debug("SetMode refused: m_nCloseTime > 0 || m_nChangeModeTime > 0\n");
        return false;
    }
    ApplyMode(mode);
    return true;
}

bool FrameCore::ChangeToPlayback()
{
    if (mode_ == PlaybackMode || ModalOrWaiting())
        return false;
    m_nChangeModeTime = kModeChangeTicks;
    // A steady tick during the wait could start again the recordings that OnModeChangeTick is
    // stopping.
    s_.host->StopTimer(kTimerSteady);
    s_.host->StartTimer(kTimerModeChange, kModeChangePeriodMs);
    // The windows switch at once; only the search panel waits, until OnModeChangeTick finds the
    // recordings stopped or gives up.
    ApplyMode(PlaybackMode);
    return true;
}

// Makes the switch without asking whether it is allowed; SetMode and ChangeToPlayback check that
// first.
void FrameCore::ApplyMode(int mode)
{
    // mode_ still holds the mode being left, so playback is closed before its windows change.
    if (mode_ == PlaybackMode)
        s_.playback->CloseAll();
    // Into setup the display stops presenting before its window shrinks to
    // nothing: a picture presented in between would land on the frame's
    // corner, over the title bar. Out of setup the window is back in place
    // before the display presents again.
    if (mode == SetupMode)
        s_.live->OnModeChanged(mode);
    s_.host->ApplyModeWindows(mode);
    // Set before the panels are told, so a panel that asks Mode() gets the new mode.
    mode_ = mode;
    if (mode == SetupMode && setup_)
        setup_->EnterSetup();
    if (mode != SetupMode)
        s_.live->OnModeChanged(mode);
    if (layoutMenu_)
        layoutMenu_->OnModeChanged(mode);
    if (modeMenu_)
        modeMenu_->UpdateButtons(mode);
}

// Asks for the stops and looks again on the next tick. The counter starts at 4 and allows five
// waiting ticks; the sixth goes on even if a recording has not ended, about 3 seconds after the
// command.
void FrameCore::OnModeChangeTick()
{
    bool keep = false;
    for (int key = 0; key < kLiveSlotKeys; ++key) {
        // This slot is already stopping, so it is only waited for and RecordEnd is not called
        // again.
        if (s_.live->SlotState(key) == kSlotRecordStopping) {
            keep = true;
        } else if (s_.live->IsRecording(key)) {
            s_.recordings->RecordEnd(key, 0);
            keep = true;
        }
    }
    if (keep && m_nChangeModeTime >= 0) {
        --m_nChangeModeTime;
        return;
    }
    s_.host->StartTimer(kTimerSteady, kSteadyPeriodMs);
    s_.host->StopTimer(kTimerModeChange);
    m_nChangeModeTime = 0;
    if (search_)
        search_->EnterPlayback();
    s_.display->PresentAll();
    // Must follow the reset of m_nChangeModeTime, or CloseSystem would put the close off again.
    RunPendingOutsideClose();
}

void FrameCore::SetLayout(int layoutCode)
{
    if (layoutMenu_)
        layoutMenu_->SelectLayout(layoutCode, 1);
    s_.live->SetLayout(layoutCode);
}

int FrameCore::SearchCameras(bool modal)
{
    // Stopping first also frees the results of the last search.
    s_.live->StopIPCamSearch();
    s_.live->StartIPCamSearch();
    if (modal &&
        s_.host->ShowSearchProgress(GetLangString("General", "Msg_SearchingCam", "Searching cameras.")) != kIdOk)
        s_.live->StopIPCamSearch();
    return 1;
}

// ---------------------------------------------------------------- close

bool FrameCore::CloseSystem(CloseSystemReason reason)
{
    // A close is already on its way, so nothing needs to be remembered, not even a request from
    // outside.
    if (phase_ == kWaiting || phase_ == kClosing || m_nCloseTime > 0) {
        s_.host->Debug("m_nCloseTime > 0 || m_nChangeModeTime > 0\n");
        return false;
    }
    if (phase_ == kAsking || modalBoxes_ > 0 || m_nChangeModeTime > 0) {
        s_.host->Debug("m_nCloseTime > 0 || m_nChangeModeTime > 0\n");
        if (reason == CloseFromOutside) {
            // Kept for when the question, the message or the mode change
            // ends; a box that is up is ended at once.
            outsideClosePending_ = true;
            if (modalBoxes_ > 0)
                s_.host->EndMessageBox();
        }
        return false;
    }
    s_.host->Debug("CloseSystem()\n");
    if (reason == CloseByUser) {
        // The box runs a modal loop in which timers and clicks still arrive; the phase and the
        // counter make SetMode and a second CloseSystem refuse meanwhile.
        phase_ = kAsking;
        ++modalBoxes_;
        const int answer =
            s_.host->ShowMessageBox(GetLangString("General", "Qes_Close", "Do you want to close system?"), 1, 0);
        --modalBoxes_;
        phase_ = kRunning;
        // An outside close that came during the question overrides the answer: Cancel (2) ends the
        // close only when none is pending.
        if (answer != kIdOk && !outsideClosePending_)
            return false;
        outsideClosePending_ = false;
    }
    BeginClose();
    return true;
}

void FrameCore::BeginClose()
{
    // Taken before the save, which writes it out.
    config_->Layout = s_.live->CurrentLayout();
    s_.host->SaveConfiguration();
    // A close during the start-up sweep ends the sweep too: it would start
    // the steady timer and show the frame in the middle of the close.
    s_.host->StopTimer(kTimerSweep);
    // Another steady tick would reconnect cameras and start recordings while the close waits for
    // them to end.
    s_.host->StopTimer(kTimerSteady);
    for (int key = 0; key < kLiveSlotKeys; ++key) {
        // A recording camera keeps its stream until its file is finished; closing it directly is
        // only for the others.
        if (s_.recordings->IsRecording(key))
            s_.recordings->RecordEnd(key, kCloseStreamAfterRecording);
        else
            s_.live->CloseCamera(key, 0);
    }
    if (mode_ == PlaybackMode)
        s_.playback->CloseAll();
    m_nCloseTime = kCloseWaitTicks;
    phase_ = kWaiting;
    s_.host->StartTimer(kTimerCloseWait, kCloseWaitPeriodMs);
}

int FrameCore::ShowPanelMessageBox(const std::string& text, int type, unsigned timeoutMs)
{
    ++modalBoxes_;
    const int answer = s_.host->ShowMessageBox(text, type, timeoutMs);
    --modalBoxes_;
    // With nested boxes only the outermost one runs the pending close.
    if (modalBoxes_ == 0 && phase_ == kRunning)
        RunPendingOutsideClose();
    return answer;
}

void FrameCore::RunPendingOutsideClose()
{
    if (!outsideClosePending_)
        return;
    // Cleared first, because CloseSystem sets it again if the close still has to wait.
    outsideClosePending_ = false;
    CloseSystem(CloseFromOutside);
}

// Closes the window as soon as everything is idle, or on the tenth tick at the latest: the counter
// goes from 10 to 0 in steps of 500 ms, about 5 seconds.
void FrameCore::OnCloseWaitTick()
{
    bool idle = true;
    for (int key = 0; key < kLiveSlotKeys; ++key) {
        if (s_.recordings->IsRecording(key))
            idle = false;
        // Both 0 (idle) and -1 (no slot) count as finished.
        if (s_.live->SlotState(key) > kSlotIdle)
            idle = false;
    }
    if (mode_ == PlaybackMode && s_.playback->AnyJobUnderWay())
        idle = false;
    --m_nCloseTime;
    if (!idle && m_nCloseTime >= 1)
        return;
    // Put back above zero, not cleared, so the tests on m_nCloseTime keep refusing mode changes
    // and further closes.
    m_nCloseTime = kCloseWaitTicks;
    s_.host->StopTimer(kTimerCloseWait);
    phase_ = kClosing;
    s_.host->CloseWindow();
}

void FrameCore::OnSessionEnd()
{
    // With the counter still running, CloseSystem would only remember the close. A message box
    // that is up still delays it, but CloseSystem ends that box.
    if (m_nChangeModeTime > 0) {
        s_.host->StopTimer(kTimerModeChange);
        m_nChangeModeTime = 0;
    }
    CloseSystem(CloseFromOutside);
}

// ---------------------------------------------------------------- display

void FrameCore::OnDisplayChange()
{
    if (modalBoxes_ > 0) {
        // The change the box's answer makes is checked when it comes.
        s_.host->Debug("display change while a message is up\n");
        return;
    }
    const DisplayModeInfo now = s_.host->CurrentDisplayMode();
    int width = 0, height = 0;
    s_.host->GetRecordedScreenSize(&width, &height);
    // clang-format off
    const std::string text = GetLangString("General", "Err_haveto32bitdisplaymode", "You must be running in 32 bit color mode or higher.\n You can change the color depth from the control panel display icon.");
    // clang-format on
    switch (CheckDisplayMode(now, width, height, displayBits_, s_.display->HasOverlay())) {
    case kDisplayTooSmall:
        // The box's modal loop can deliver another display change; the counter makes the test at
        // the top drop it instead of opening a second box.
        ++modalBoxes_;
        s_.host->ShowMessageBox(text, 0, 0);
        --modalBoxes_;
        // Called with the counter lowered again, so the display change it causes is checked like
        // any other.
        s_.host->ChangeDisplayMode(width, height);
        RunPendingOutsideClose();
        break;
    case kDisplayTooShallow:
        ++modalBoxes_;
        s_.host->ShowMessageBox(text, 0, 0);
        --modalBoxes_;
        // Either way the program closes without a question; taking the pending request first also
        // clears its flag.
        if (outsideClosePending_)
            RunPendingOutsideClose();
        else
            CloseSystem(CloseByDisplayError);
        break;
    case kDisplayRebuild:
        // The new size and depth become the ones to compare with, so a repeated message for the
        // same mode gives kDisplayUnchanged.
        s_.host->SetRecordedScreenSize(now.width, now.height);
        displayBits_ = now.bitsPerPixel;
        s_.display->OnDisplayChanged(true);
        break;
    case kDisplayUnchanged:
        break;
    }
}
