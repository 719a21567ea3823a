// What the live stream window's slot machine (LiveStreamCore) asks of the
// program around it, as small interfaces: the media engine, the camera key
// client, the main frame with the camera panel, the recording manager and
// the event log (LiveStreamEvents), the video display it is drawn by, and
// the platform (posting to the user-interface thread, the clock).
//
// The program gives the real ones (live_system_seams.h, and the window
// itself for the display and the poster); tests give stand-ins that log,
// refuse and acknowledge step by step.
//
// Threads: every call comes from the user-interface thread except
// LivePlatform::Post, which the engine, stream and key-request threads call.
#pragma once

#include <stdint.h>

#include <ctime>
#include <string>

#include "live_slot.h"
#include "media_engine/engine/zrvmme.h"
#include "viewer_services/http/auth_http_client.h"

// The engine interface the slots use, one call per ZRVMME_ function of the
// same name and with its results (ZM_ERR, 0 success). Create gives the
// engine its callback and user pointer; an acknowledgement may come on
// another thread before the call that caused it has returned (an open's
// before ZRVMME_URLOpen returns: the URL id is written before the command
// is posted).
class LiveEngine {
public:
    virtual ~LiveEngine() = default;
    virtual ZM_ERR Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback) = 0;
    virtual void Destroy(ZRVMME_Engine* engine) = 0;
    virtual ZM_ERR URLOpen(ZRVMME_Engine* engine, const char* url, uint32_t urlBytes, uint16_t* outUrlId,
                           const char* userAgent) = 0;
    virtual ZM_ERR URLClose(ZRVMME_Engine* engine, uint16_t urlId) = 0;
    virtual ZM_ERR URLPlay(ZRVMME_Engine* engine, uint16_t urlId) = 0;
    virtual ZM_ERR GetURLState(ZRVMME_Engine* engine, uint16_t urlId, ZRVMME_URLState* out) = 0;
    // info->urlId is set by the caller; the copies are freed with FreeURLInfo.
    virtual ZM_ERR GetURLInfo(ZRVMME_Engine* engine, ZRVMME_URLInfo* info) = 0;
    virtual void FreeURLInfo(ZRVMME_URLInfo* info) = 0;
    virtual ZM_ERR SetStreamConfig(ZRVMME_Engine* engine, uint16_t urlId, uint16_t trackId,
                                   const TrackOutputConfig* config) = 0;
    virtual ZM_ERR SetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t hidden) = 0;
    virtual ZM_ERR GetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t* out) = 0;
    virtual ZM_ERR URLRecordStart(ZRVMME_Engine* engine, uint16_t urlId, const char* path, uint32_t pathBytes,
                                  uint32_t maxBytes, uint32_t maxSeconds) = 0;
    virtual ZM_ERR URLRecordStop(ZRVMME_Engine* engine, uint16_t urlId) = 0;
    virtual bool IsRecording(ZRVMME_Engine* engine, uint16_t urlId) = 0;
    virtual ZM_ERR GetRecordInfo(ZRVMME_Engine* engine, uint16_t urlId, uint64_t* first, uint64_t* last) = 0;
    virtual ZM_ERR SetPreRecordTime(ZRVMME_Engine* engine, uint16_t urlId, uint32_t seconds) = 0;
    // The callback of a search runs on the search thread and must not call
    // these itself.
    virtual ZM_ERR IPCamSearchStart(ZRVMME_Engine* engine) = 0;
    virtual ZM_ERR IPCamSearchStop(ZRVMME_Engine* engine) = 0;
    virtual ZM_ERR IPCamSearchFree(ZRVMME_Engine* engine) = 0;
    virtual ZM_ERR IPCamSearchGetFirst(ZRVMME_Engine* engine, IPCamSearchResult* out) = 0;
    virtual ZM_ERR IPCamSearchGetNext(ZRVMME_Engine* engine, IPCamSearchResult* out) = 0;
};

// The camera key client (viewer_services/http/auth_http_client.h). Start's
// callback runs once per started request on another thread, possibly before
// Start returns; Close releases a request once and waits at most 3000 ms.
class LiveKeyClient {
public:
    virtual ~LiveKeyClient() = default;
    virtual AuthHttpRequest* Start(const char* url, const uint8_t userId[16], const uint8_t password[16],
                                   AuthHttpCallback callback, void* user) = 0;
    virtual void Close(AuthHttpRequest* request) = 0;
};

// The main frame (camera events), and through it the camera status panel,
// the recording manager, the event log and the language texts. The frame
// may call the live window back from inside any of these (a lost camera is
// closed from OnCameraException); the slot it was given stays valid for
// the call, not after it.
class LiveStreamEvents {
public:
    virtual ~LiveStreamEvents() = default;
    // A connect ended: 0 the stream is open and its description is in
    // slot.info; otherwise it failed, with the status text in the slot.
    virtual void OnCameraConnected(const LiveSlot& slot, int result) = 0;
    // A record start was acknowledged. A failed one (result not 0) has its
    // record type and path cleared already; the frame hands the result to
    // RecordManager::OnRecordStartResult, which releases the record lock.
    virtual void OnCameraRecordStarted(const LiveSlot& slot, int result) = 0;
    // A recording ended; slot holds its path, start time and type, endTime 0
    // when the file failed or was deleted. The frame hands it to
    // RecordManager::OnRecordFileDone.
    virtual void OnCameraRecordStopped(const LiveSlot& slot, time_t endTime) = 0;
    // The stream of a camera that was connected failed or was lost; the
    // status text is in the slot. The frame marks the camera off and closes it.
    virtual void OnCameraException(const LiveSlot& slot, int result) = 0;
    // The results of a camera search, valid only during the call: the frame
    // copies what it keeps. count is 1..255.
    virtual void OnIPCamSearchResult(const IPCamSearchResult* list, int count) = 0;
    // RecordEnd of the recording manager: 1 when a stop was started.
    virtual int RecordEnd(int key, int reason) = 0;
    // The camera status panel.
    virtual void UpdateCameraItem(int key) = 0;
    virtual void RemoveCameraItem(int key) = 0;
    virtual void UpdateItemByMac(const std::string& mac) = 0;
    // EventLog::WriteLog.
    virtual void WriteLog(int type, int key, int value) = 0;
    // The active language's text, else the default.
    virtual std::string GetLangString(const char* section, const char* key, const char* def) = 0;
};

// The video display the live window is (VideoDisplayWnd).
class LiveDisplay {
public:
    virtual ~LiveDisplay() = default;
    virtual int DisplayMode() = 0;  // FrameMode numbers: 0 setup, 1 live, 2 playback
    virtual void SetDisplayMode(int mode) = 0;
    virtual void SetLayoutCode(int code) = 0;
    virtual void InvalidatePane(int index) = 0;
    // icon: 0 none, 2 motion recording, 4 continuous recording, 0x80 motion
    virtual void DrawCameraStateIcon(int key, int icon) = 0;
    // The frame callback and its parameter that every live video track gets.
    virtual ZRVMME_DisplayCallback LiveFrameCallback() = 0;
    virtual uintptr_t LiveFrameParameter() = 0;
};

class LivePlatform {
public:
    virtual ~LivePlatform() = default;
    // Hands a message to the user-interface thread, where it reaches
    // LiveStreamCore::Dispatch; any thread; never blocks, never runs it now.
    virtual void Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual uint64_t TickMs() = 0;  // monotonic
    virtual time_t Now() = 0;       // seconds since 1970
    virtual void Sleep(uint32_t ms) = 0;
    // A diagnostic line (the system debug output); never a key or password.
    virtual void Debug(const char* text) = 0;
};
