// The camera status texts (CamErrText) of the live window, chosen from a key
// request's status, an open result or a connection event, and the picture
// size index of a camera from its video width. The texts come from section
// "Live" of the language file through the main frame's GetLangString; the
// same key has its own English default in each table.
//
// Pure functions; the user-interface thread calls them.
#pragma once

#include <string>

#include "live_seams.h"

// AuthHttpStatus of a key request; a reply whose body held no usable key
// ("Key reply without a key") is AuthResultKeyText.
std::string AuthResultText(LiveStreamEvents& texts, int status);
std::string AuthResultKeyText(LiveStreamEvents& texts);
// ZM_ERR of an open acknowledgement.
std::string OpenResultText(LiveStreamEvents& texts, int result);
// ZM_ERR of a connection event (ZM_CMD_ACK_EXCEPTION).
std::string ConnectionEventText(LiveStreamEvents& texts, int result);
std::string SetupFailText(LiveStreamEvents& texts);

// CameraResolutionIndex of a video width: 640 0, 352 1, 320 2, 176 3, 720 4,
// any other -1.
int CameraResolutionIndex(int width);
