// SL_IPCAM: the source of a camera URL. One TCP connection to the camera's
// stream port, one request, then a receive thread that turns the camera's
// packets into the URL's video track, its compressed-frame queue and source
// events for the worker.
#pragma once

#include <stdint.h>

#include "media_engine/engine/engine_internal.h"
#include "url_parser.h"

struct IpcamClient;

// The credential sent when a camera URL has no auth part: an engine setting
// for every engine of the process, empty unless set. Only camera key
// characters (camera_key.h) are taken, since it goes into the request's
// "Auth:" line; a longer text is cut to IPCAM_KEY_CHARS. False, and the
// setting unchanged, for a text holding any other character.
bool IpcamSetDefaultAuth(const char* text);

// Allocates the client and starts its receive thread, which connects at
// once. 0; 2 a null argument or no host; 5 no memory or semaphore; 6 the
// thread did not start. The thread reports the open with ZM_SRC_OPENED.
ZM_ERR IpcamCreate(IpcamClient** out, ZRVMME_Engine* engine, const ParsedUrl* url, MmeUrl* urlRecord,
                   MsgQueue* workerQueue);
// Posts ZM_SRC_STARTED: the camera streams from the open on.
void IpcamStart(IpcamClient* client);
// Stops the thread (nothing more is reported for it), frees the track and
// the compressed queues of the URL, posts ZM_SRC_CLOSED and frees the client.
void IpcamClose(IpcamClient* client);

// A client without a thread or socket: bytes go in through IpcamFeed and are
// handled exactly as received ones. For tests and fuzzing.
ZM_ERR IpcamCreateDetached(IpcamClient** out, ZRVMME_Engine* engine, MmeUrl* urlRecord, MsgQueue* workerQueue);
// Returns the parser's result; a non-zero one has been reported already and
// ends the stream (further feeds are refused with the same result).
ZM_ERR IpcamFeed(IpcamClient* client, const uint8_t* data, uint32_t n);
