// ZM_ERR: the engine's result codes, the result of every engine function
// and the low 8 bits of an AckCode. Its own header, so that the engine's
// internal parts (queues, clock, sources) name their results without the
// whole interface.
#pragma once

#include <stdint.h>

typedef int32_t ZM_ERR;
enum {
  ZM_ERR_OK = 0,
  ZM_ERR_FILE_OPEN = 1,
  ZM_ERR_INVALID_PARAM = 2,
  ZM_ERR_INVALID_STATE = 3,
  ZM_ERR_INVALID_DATA = 4,
  ZM_ERR_NOT_ENOUGH_MEMORY = 5,
  ZM_ERR_SYSTEM_API = 6,
  ZM_ERR_NOT_SUPPORTED = 7,
  ZM_ERR_NO_FREE_SLOT = 8,
  ZM_ERR_NO_PERMISSION = 9,
  ZM_ERR_AUTH_FAILED = 10,
  ZM_ERR_NOT_CONNECTED = 11,
  ZM_ERR_CONNECTION_CLOSED = 12,
  ZM_ERR_TIMEOUT = 13,
  ZM_ERR_NO_MORE_ITEMS = 15,
  ZM_ERR_ANOTHER_USER = 17,
  ZM_ERR_PROTOCOL_MISMATCH = 18,
  ZM_ERR_SERVER_STATUS = 19
};
