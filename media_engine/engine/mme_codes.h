// Message codes (MmeCode) that travel between the engine's threads.
#pragma once

enum MmeCode {
  // Interface commands, posted by the ZRVMME_ functions.
  ZM_CMD_URLOPEN = 101,
  ZM_CMD_URLCLOSE = 102,
  ZM_CMD_SETSTREAMCONFIG = 103,
  ZM_CMD_URLPLAY = 104,
  ZM_CMD_URLPAUSE = 106,
  ZM_CMD_URLRESUME = 107,
  ZM_CMD_URLSEEK = 108,
  ZM_CMD_URLRECORDSTART = 111,
  ZM_CMD_URLRECORDSTOP = 112,
  ZM_CMD_URLDISPLAYNEXTVIDEOFRAME = 113,
  ZM_CMD_URLDISPLAYPREVVIDEOFRAME = 114,
  ZM_CMD_QUIT = 200,

  // Source commands (to the MP4 reader thread).
  ZM_SRC_CLOSE = 301,
  ZM_SRC_START = 302,
  ZM_SRC_PAUSE = 303,
  ZM_SRC_SEEK = 305,

  // Source events.
  ZM_SRC_EXCEPTION = 306,
  ZM_SRC_OPENED = 307,
  ZM_SRC_CLOSED = 308,
  ZM_SRC_STARTED = 309,
  ZM_SRC_PAUSED = 310,
  ZM_SRC_SEEKED = 312,
  ZM_SRC_SETUP = 313,

  // Decoder thread commands and replies.
  ZM_DEC_CONFIGURE = 400,
  ZM_DEC_CLOSE = 401,
  ZM_DEC_START = 403,
  ZM_DEC_PAUSE = 404,
  ZM_DEC_FLUSH_IN = 406,
  ZM_DEC_CONFIGURED = 408,
  ZM_DEC_ENDED = 409,
  ZM_DEC_STARTED = 411,
  ZM_DEC_PAUSED = 412,
  ZM_DEC_IN_FLUSHED = 414,
  // Event of the video decoder thread during a seek or a previous-frame
  // step: it has set the URL's position found (param2/param3).
  ZM_DEC_POSITION_FOUND = 415,

  // Presenter commands and replies.
  ZM_PRS_CONFIGURE = 500,
  ZM_PRS_CLOSE = 501,
  ZM_PRS_START = 503,
  ZM_PRS_PAUSE = 504,
  ZM_PRS_FLUSH = 506,
  ZM_PRS_SHOW_NEXT = 508,
  ZM_PRS_STEP = 509,
  ZM_PRS_AUDIO_TO = 510,
  ZM_PRS_CONFIGURED = 512,
  ZM_PRS_ENDED = 513,
  ZM_PRS_STARTED = 515,
  ZM_PRS_PAUSED = 516,
  ZM_PRS_FLUSHED = 518,
  ZM_PRS_END_OF_STREAM = 519,
  ZM_PRS_SHOWN = 521,
  ZM_PRS_STEPPED = 522,
  ZM_PRS_AUDIO_DONE = 523,

  // Recorder events.
  ZM_REC_STARTED = 602,
  ZM_REC_ENDED = 603,
  ZM_REC_LIMIT = 604
};
