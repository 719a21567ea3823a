// The factories of a program's engines. Each part of the pipeline registers
// here as it joins the build; a part that is not built yet leaves its
// factory empty, and the worker answers what needs it with "not supported".
#include "engine_plugins.h"
#include "media_source.h"
#include "recorder.h"

static bool CodecHasDecoder(CodecType codec) {
  return codec == ZM_CODEC_MPEG4 || codec == ZM_CODEC_H264 || codec == ZM_CODEC_AAC;
}

const ZrvmmePlugins* DefaultEnginePlugins() {
  static const ZrvmmePlugins plugins = {CreateMediaSource, nullptr, nullptr, CreateMp4Recorder, CodecHasDecoder};
  return &plugins;
}
