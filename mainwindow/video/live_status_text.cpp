/*
 * Result numbers are turned into the status texts of a live slot, and a video width into a small
 * picture size index. Each text function is one switch that asks GetLangString for a key and hands
 * over an English default. Unlisted numbers end in the default branch, so a caller gets a lookup
 * for whatever number arrives. Nothing is stored between calls; the stream core copies the
 * returned text into the slot.
 */
#include "live_status_text.h"

#include "media_engine/engine/zm_err.h"

std::string AuthResultText(LiveStreamEvents& t, int status)
{
    switch (status) {
    case AUTH_HTTP_OK:
        return t.GetLangString("Live", "CamErr_Success", "Success");
    case AUTH_HTTP_NO_CONNECTION:
        return t.GetLangString("Live", "CamErr_NoConn", "not connected");
    case AUTH_HTTP_NO_RESOURCE:
        return t.GetLangString("Live", "CamErr_resourceshortage", "not enough resource");
    case AUTH_HTTP_AUTH_FAILED:
        return t.GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
    // The stream core's watchdog passes this number itself when a key request has outrun its wait.
    case 4:
        return t.GetLangString("Live", "CamErr_Conntimeout", "connect timeout");
    case AUTH_HTTP_NO_MEMORY:
        return t.GetLangString("Live", "CamErr_memoryshortage", "Not enough memory");
    case AUTH_HTTP_BAD_REPLY:
        return t.GetLangString("Live", "CamErr_server", "Server Error");
    default:
        return t.GetLangString("Live", "CamErr_unknown", "other error");
    }
}

// Used when the request itself succeeded but the key failed the check in OnAuthReply; the text
// then replaces the "Success" set just before.
std::string AuthResultKeyText(LiveStreamEvents& t)
{
    return t.GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
}

std::string OpenResultText(LiveStreamEvents& t, int result)
{
    switch (result) {
    case ZM_ERR_OK:
        return t.GetLangString("Live", "CamErr_Success", "Success");
    case ZM_ERR_SYSTEM_API:
        return t.GetLangString("Live", "CamErr_API", "System API error");
    case ZM_ERR_NO_PERMISSION:
        return t.GetLangString("Live", "CamErr_NoPermission", "no permission");
    case ZM_ERR_AUTH_FAILED:
        return t.GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
    case ZM_ERR_NOT_CONNECTED:
        return t.GetLangString("Live", "CamErr_NoConn", "Not connected");
    case ZM_ERR_CONNECTION_CLOSED:
        return t.GetLangString("Live", "CamErr_ConnClose", "Connection close");
    case ZM_ERR_TIMEOUT:
        return t.GetLangString("Live", "CamErr_Timeout", "Timeout Error");
    case ZM_ERR_PROTOCOL_MISMATCH:
        return t.GetLangString("Live", "CamErr_MismatchProtocal", "protocol version mismatch");
    // Falls back to "Open failed", while ConnectionEventText falls back to "Unknown error", so the
    // two tables cannot simply be merged.
    default:
        return t.GetLangString("Live", "CamErr_Openfail", "Open failed");
    }
}

std::string ConnectionEventText(LiveStreamEvents& t, int result)
{
    switch (result) {
    case ZM_ERR_INVALID_DATA:
        return t.GetLangString("Live", "CamErr_Invaliddata", "Invalid data");
    case ZM_ERR_SYSTEM_API:
        return t.GetLangString("Live", "CamErr_API", "System API error");
    case ZM_ERR_CONNECTION_CLOSED:
        return t.GetLangString("Live", "CamErr_ConnClose", "Connection close");
    case ZM_ERR_TIMEOUT:
        return t.GetLangString("Live", "CamErr_Timeout", "Timeout error");
    case ZM_ERR_ANOTHER_USER:
        return t.GetLangString("Live", "CamErr_Anotheruser", "Another user login");
    default:
        return t.GetLangString("Live", "CamErr_unknown", "Unknown error");
    }
}

std::string SetupFailText(LiveStreamEvents& t) { return t.GetLangString("Live", "Setupfail", "Setup fail"); }

// The width alone decides: 640 gives 0 whatever the height is.
int CameraResolutionIndex(int width)
{
    switch (width) {
    case 640:
        return 0;
    case 352:
        return 1;
    case 320:
        return 2;
    case 176:
        return 3;
    case 720:
        return 4;
    // ConfigureTrack stores this -1 as the camera's resolution, while OnZMAckNotifySetup ignores
    // it and keeps the earlier index.
    default:
        return -1;
    }
}
