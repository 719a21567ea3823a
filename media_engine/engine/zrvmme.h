// The media engine's interface. One engine instance plays one URL at a time
// (a camera stream "ipca://key@host:port" or an MP4/3GP recording path).
// Functions check their arguments and the URL's state on the caller's
// thread, post a command to the engine's worker and return at once; the
// outcome arrives later, exactly once per posted command, through the
// owner's ZRVMME_CmdCallback on the worker thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "media_types.h"
#include "zm_err.h"

// Acknowledgement types (ZM_CMD_ACK): bits 24-31 of an AckCode.
enum {
  ZM_CMD_ACK_START = 1,
  ZM_CMD_ACK_URLOPEN = 2,
  ZM_CMD_ACK_URLCLOSE = 3,
  ZM_CMD_ACK_SETSTREAMCONFIG = 4,
  ZM_CMD_ACK_URLPLAY = 5,
  ZM_CMD_ACK_BUFFERING_COMPLETE = 6,  // never raised by the engine
  ZM_CMD_ACK_URLSTOP = 7,             // never raised through this interface
  ZM_CMD_ACK_URLPAUSE = 8,
  ZM_CMD_ACK_URLRESUME = 9,
  ZM_CMD_ACK_URLSEEK = 10,
  ZM_CMD_ACK_URLPLAYEND = 11,
  ZM_CMD_ACK_URLDISPLAYCURRENTVIDEOFRAME = 12,  // never raised through this interface
  ZM_CMD_ACK_URLRECORDSTART = 13,
  ZM_CMD_ACK_URLRECORDEND = 14,
  ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME = 15,
  ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME = 16,
  ZM_CMD_ACK_EXCEPTION = 17,
  ZM_CMD_ACK_NOTIFY_SETUP = 18,
  ZM_CMD_ACK_IPCAM_SEARCH = 19
};

// AckCode = (ZM_CMD_ACK << 24) | (result & 0xFF); AckId = (URL id << 16) | track id.
static inline uint32_t ZM_ACK_CODE(uint32_t ack, ZM_ERR result) { return ack << 24 | ((uint32_t)result & 0xFFu); }
static inline uint32_t ZM_ACK_TYPE(uint32_t ackCode) { return ackCode >> 24; }
static inline ZM_ERR ZM_ACK_RESULT(uint32_t ackCode) { return (ZM_ERR)(ackCode & 0xFFu); }
static inline uint32_t ZM_ACK_ID(uint16_t urlId, uint16_t trackId) { return (uint32_t)urlId << 16 | trackId; }

typedef uint32_t ZRVMME_URLState;
enum {
  ZRVMME_URL_CLOSED = 0,
  ZRVMME_URL_OPENED = 1,
  ZRVMME_URL_BUFFERING = 2,
  ZRVMME_URL_PLAYING = 3,
  ZRVMME_URL_PAUSED = 4,
  ZRVMME_URL_STOPPED = 5  // produced by no function; Play accepts it
};

typedef uint32_t ZRVMME_SyncMode;
enum {
  ZRVMME_SYNC_AS_ARRIVED = 0,  // live streams
  ZRVMME_SYNC_CLOCK_COMPRESSED = 1,
  ZRVMME_SYNC_CLOCK_DECODED = 2
};

typedef struct ZRVMME_Engine ZRVMME_Engine;

// Acknowledgement callback: (engine, user pointer, AckCode, AckId, param1,
// param2). A u64 value (position, frame time) comes as low and high half.
typedef void (*ZRVMME_CmdCallback)(ZRVMME_Engine* engine, void* user, uint32_t ackCode, uint32_t ackId, uint32_t param1,
                                   uint32_t param2);

// Display callback: (user value, width, height, picture, parameter, flags=0);
// on the video presenter thread; the picture is valid only during the call.
typedef void (*ZRVMME_DisplayCallback)(uintptr_t userValue, uint16_t width, uint16_t height, const I420Picture* picture,
                                       uintptr_t parameter, uint32_t flags);

// Frame notification: (engine, engine user pointer, URL id in the low 16
// bits, media type, frame time low, high, marker in the low 8 bits); on the
// camera stream's receive thread for each accepted video frame.
typedef void (*ZRVMME_FrameNotify)(ZRVMME_Engine* engine, void* user, uint32_t urlId, uint32_t mediaType,
                                   uint32_t timeLow, uint32_t timeHigh, uint32_t marker);

// The caller's render record, kept alive by the caller until the URL is closed.
typedef struct RenderTarget {
  void* pictureBuffer;             // freed (C heap) and cleared by the engine with the video sink
  uint64_t presentTime;            // ms, written before each callback
  uintptr_t parameter;             // handed to the callback (the viewer: its display object)
  uintptr_t userValue;             // handed to the callback (camera key or playback slot)
  ZRVMME_DisplayCallback display;  // null: nothing is shown
} RenderTarget;

// Output configuration of one track (words that carry a pointer are uintptr_t).
typedef struct TrackOutputConfig {
  uintptr_t hidden;        // 0 shown; 1 decoded, not shown or played; 2 not decoded either
  uintptr_t reserved[3];   // callers pass 0
  uintptr_t frameNotify;   // ZRVMME_FrameNotify or 0
  uintptr_t renderTarget;  // RenderTarget* or 0
} TrackOutputConfig;

enum { ZRVMME_MAX_TRACKS = 4 };

// One track of an open URL (created by the URL's source).
typedef struct ZRVMME_TrackInfo {
  uint16_t trackId;
  uint32_t mediaType;  // ZM_MEDIA_VIDEO / ZM_MEDIA_AUDIO
  CodecType codec;
  CodecConfig config;
  uint64_t lastPresentedTime;
  uint64_t presentStartClock;
  uint64_t scaledClockAtStep;
  uint64_t presentedFrames;
  uint32_t framesLastSecond;
  uint32_t droppedLate;
  uint32_t poolBytes;  // compressed-frame pool
  AudioFormat audio;
  uint16_t width;
  uint16_t height;
  uint32_t bitRate;
  uint8_t nalLengthSize;  // 0: one NAL unit per frame without prefix
  uint8_t usable;         // 1: the track has a decoder pipeline
  TrackOutputConfig output;
  uint32_t lateToleranceMs;
  uint32_t secondPacing;
} ZRVMME_TrackInfo;

// The caller's copy of an open URL (ZRVMME_GetURLInfo fills it, the caller
// frees the copies with ZRVMME_FreeURLInfo). Track copies carry no codec
// configuration and no output configuration.
typedef struct ZRVMME_URLInfo {
  char* url;
  uint32_t urlBytes;  // including the terminating zero
  uint16_t urlId;     // set by the caller before the call
  uint16_t trackCount;
  uint64_t durationMs;
  uint32_t urlKind;
  ZRVMME_URLState state;
  uint32_t recordMaxBytes;
  uint32_t recordMaxSeconds;
  float playSpeed;
  ZRVMME_SyncMode syncMode;
  uint32_t prebufferPercent;
  uint32_t preRecordSeconds;
  uint64_t firstRecordTime;
  uint64_t lastRecordTime;
  ZRVMME_TrackInfo* tracks[ZRVMME_MAX_TRACKS];
  char* name;
  char* serial;
  char* userAgent;
  char* firmware;
  uint32_t authType;  // 0 admin, 1 viewer, 2 other
  uint32_t otherUserIp;
} ZRVMME_URLInfo;

// ---- functions --------------------------------------------------------------
// ZRVMME_Create's fourth argument is null in the programs; a test may pass a
// ZrvmmePlugins record (media_engine/engine_plugins.h) to run the worker over
// stand-in sources and pipelines.
ZM_ERR ZRVMME_Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback, const void* reserved);
// Closes a URL still open (its acknowledgement still comes), then ends the
// worker and frees the engine.
void ZRVMME_Destroy(ZRVMME_Engine* engine);

ZM_ERR ZRVMME_URLOpen(ZRVMME_Engine* engine, uint32_t urlKind, const char* url, uint32_t urlBytes, uint16_t* outUrlId,
                      const char* userAgent);
ZM_ERR ZRVMME_URLClose(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_SetStreamConfig(ZRVMME_Engine* engine, uint16_t urlId, uint16_t trackId, const TrackOutputConfig* config);
ZM_ERR ZRVMME_URLPlay(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_URLPause(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_URLResume(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_URLSeek(ZRVMME_Engine* engine, uint16_t urlId, uint32_t positionLow, uint32_t positionHigh);
ZM_ERR ZRVMME_URLDisplayNextVideoFrame(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_URLDisplayPrevVideoFrame(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_URLRecordStart(ZRVMME_Engine* engine, uint16_t urlId, const char* path, uint32_t pathBytes,
                             uint32_t maxBytes, uint32_t maxSeconds);
ZM_ERR ZRVMME_URLRecordStop(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_GetURLState(ZRVMME_Engine* engine, uint16_t urlId, ZRVMME_URLState* outState);
ZM_ERR ZRVMME_GetURLInfo(ZRVMME_Engine* engine, ZRVMME_URLInfo* info);
void ZRVMME_FreeURLInfo(ZRVMME_URLInfo* info);
// Copies the last presented picture (width x height x 3/2 bytes) into buffer,
// which holds bufferBytes; 2 when the picture does not fit.
ZM_ERR ZRVMME_GetVideoFrame(ZRVMME_Engine* engine, uint16_t urlId, uint16_t trackId, void* buffer, uint32_t bufferBytes,
                            uint64_t* outTime);
ZM_ERR ZRVMME_GetRecordInfo(ZRVMME_Engine* engine, uint16_t urlId, uint64_t* outFirst, uint64_t* outLast);
bool ZRVMME_IsRecording(ZRVMME_Engine* engine, uint16_t urlId);
ZM_ERR ZRVMME_SetPreRecordTime(ZRVMME_Engine* engine, uint16_t urlId, uint32_t seconds);
ZM_ERR ZRVMME_SetPlaySpeed(ZRVMME_Engine* engine, uint16_t urlId, float speed);
ZM_ERR ZRVMME_SetSyncMode(ZRVMME_Engine* engine, uint16_t urlId, ZRVMME_SyncMode mode, uint32_t prebufferPercent);
ZM_ERR ZRVMME_SetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t hidden);
ZM_ERR ZRVMME_GetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t* outHidden);

// ---- camera search (SSDP) -----------------------------------------------
// One search per engine at a time: an M-SEARCH for the maker's cameras is
// multicast with TTL 1, replies are collected, and the end comes as
// ZM_CMD_ACK_IPCAM_SEARCH (AckId 0, parameters 0) on the search thread:
// 0 after five quiet periods of 2 s or at the overall limit of 15 s, 5 no
// memory, 6 a socket failure or a stop, 12 a datagram of 0 bytes. The
// callback runs on the search thread, which Stop and Free wait for: it must
// not call the search functions itself (post a message instead).
typedef struct IPCamSearchResult {
  char ip[32];        // sender's IPv4 address, dotted
  char model[100];    // "Model:" value, at most 99 characters
  char name[100];     // "Name:" value, at most 99 characters
  char cameraId[13];  // the camera's MAC: 12 hexadecimal digits
  uint8_t guest;      // 1 when the "Guest:" value begins with "1"
} IPCamSearchResult;

// 2 null engine, 3 a searcher exists (free it first), 5 no memory, 6 no
// thread.
ZM_ERR ZRVMME_IPCamSearchStart(ZRVMME_Engine* engine);
// Ends a running search and waits for its thread; the results stay
// readable. Idempotent; 0 also when there is no searcher.
ZM_ERR ZRVMME_IPCamSearchStop(ZRVMME_Engine* engine);
// Stops as above, frees the results and the searcher; 0 also when there is
// none. A new search may start afterwards.
ZM_ERR ZRVMME_IPCamSearchFree(ZRVMME_Engine* engine);
// Copy the first result / the result at the read cursor, and advance it:
// 2 null argument, 3 no searcher, 15 no (further) result.
ZM_ERR ZRVMME_IPCamSearchGetFirst(ZRVMME_Engine* engine, IPCamSearchResult* out);
ZM_ERR ZRVMME_IPCamSearchGetNext(ZRVMME_Engine* engine, IPCamSearchResult* out);
// The maker's domain in the search target "urn:<domain>:device:Camera:1",
// for every engine of the process: 1 to 63 characters of letters, digits,
// '.' and '-' (2 otherwise). Until set, the environment variable
// LUMIVEX_SSDP_DOMAIN, else "zarvo-com".
ZM_ERR ZRVMME_IPCamSearchSetDomain(const char* domain);
