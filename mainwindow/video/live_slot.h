// One live slot of the live stream window: the camera it holds, the phase of
// its road from key request to a playing stream, its recording and the
// close it has been asked for; plus the window messages that carry the
// engine's acknowledgements, the key replies and the motion state to the
// user-interface thread.
//
// Threads: a slot belongs to the user-interface thread. Other threads never
// read or write it: the callbacks know their slot from their engine's user
// record and hand everything else over by posting.
#pragma once

#include <stdint.h>

#include <ctime>

#include "media_engine/engine/zrvmme.h"
#include "viewer_services/playback/stream_controller.h"

constexpr int kLiveSlots = 16;
constexpr int kLiveSlotUrlMax = 260;
constexpr int kLiveStatusTextMax = 103;  // characters of a status text
constexpr int kLiveCameraKeyMax = 15;    // camera keys are 0..15

// The messages the live window posts to itself, beside the acknowledgement
// codes it shares with the stream controller (WM_ACK_URLOPEN ... URLSEEK).
// For the engine's acknowledgements and WM_ACK_ALARM, wParam is
// LiveAckParam(slot, URL id); the handler drops a message whose URL id is no
// longer the slot's.
enum : uint32_t {
    WM_ACK_IPCAMSEARCH = 0x43B,  // wParam the AckCode, lParam the search generation
    WM_ACK_RECORDSTART = 0x43C,
    WM_ACK_URLRECORDEND = 0x43D,  // lParam: see LiveRecordSecondsWord
    WM_ACK_NOTIFYSETUP = 0x440,
    WM_ACK_ALARM = 0x445,     // lParam the motion flag byte (non-zero motion)
    WM_ACK_AUTHREPLY = 0x446  // wParam LiveAckParam(slot, ticket), lParam AuthHttpStatus
};

inline uintptr_t LiveAckParam(int slot, uint16_t id) { return (uintptr_t)(uint32_t)id << 16 | (uint32_t)(slot & 0xFF); }
inline int LiveAckSlot(uintptr_t wParam) { return (int)(wParam & 0xFF); }
// WM_ACK_URLRECORDEND's lParam: the result in bits 0-7, above it the file's
// length in whole seconds plus one (0: not known).
inline uint32_t LiveRecordSecondsWord(uint64_t seconds)
{
    return seconds >= 0xFFFFFEu ? 0xFFFFFFu : (uint32_t)seconds + 1;
}
inline uint16_t LiveAckId(uintptr_t wParam) { return (uint16_t)(wParam >> 16); }

// The slot's phase as the rest of the viewer sees it.
enum LiveSlotState : int32_t {
    kLiveIdle = 0,     // free, or open and not busy
    kLiveOpening = 1,  // key request or stream open under way
    kLiveClosing = 2,  // close posted
    kLiveRecordStarting = 3,
    kLiveRecordStopping = 4
};

// What to do once the pending close or record stop completes.
enum LiveCloseReason : int32_t {
    kLiveClosePlain = 0,
    kLiveCloseStream = 4,        // close the stream (asked for while opening, or after a record stop)
    kLiveCloseDeleteFile = 5,    // delete the file being recorded when it ends
    kLiveCloseRemove = 6,        // remove the camera from the configuration once closed
    kLiveCloseToDiscovered = 7,  // return the camera to the discovered list once closed
    kLiveCloseForDeletion = 8    // the day is being deleted: pause 10 ms after the file ends
};

// The answer the slot waits for, watched by the reconnect tick's watchdog.
enum LiveWait : int32_t {
    kLiveWaitNone = 0,
    kLiveWaitKey = 1,     // the key request's reply
    kLiveWaitOpen = 2,    // the open acknowledgement
    kLiveWaitConfig = 3,  // a track configuration's acknowledgement
    kLiveWaitPlay = 4     // the play acknowledgement
};

struct LiveKeyRequest;

struct LiveSlot {
    int32_t key = -1;  // camera key 0..15; -1 free
    // "@ip:port" while the key request runs, then "ipca://key@ip:port".
    char url[kLiveSlotUrlMax] = {};
    char authKey[37] = {};
    ZRVMME_Engine* engine = nullptr;  // made with the window, kept for the run
    LiveKeyRequest* keyRequest = nullptr;
    char recordPath[kLiveSlotUrlMax] = {};
    uint8_t recordType = 0;  // RecordType of the running recording, 0 none
    int32_t preRecordSeconds = 0;
    time_t recordStartTime = 0;
    int32_t closeReason = kLiveClosePlain;
    ZRVMME_URLInfo info = {};
    uint16_t urlId = 0;  // written by ZRVMME_URLOpen before it posts
    uint16_t nextTrack = 0;
    RenderTarget render = {};  // userValue = the camera key
    int32_t state = kLiveIdle;
    char statusText[kLiveStatusTextMax + 1] = {};

    // Beyond what others read: the watchdog's wait and its start, whether a
    // record start awaits its acknowledgement, and whether a stop is due as
    // soon as it is in (the stream's format changed meanwhile).
    int32_t wait = kLiveWaitNone;
    uint64_t waitSinceMs = 0;
    bool recordStartPosted = false;
    bool stopAfterStart = false;
};
