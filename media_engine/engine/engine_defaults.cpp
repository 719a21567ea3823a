// The factories of a program's engines. Each part of the pipeline registers
// here as it joins the build; a part that is not built yet leaves its
// factory empty, and the worker answers what needs it with "not supported".
#include "engine_plugins.h"
#include "decoders/frontend/codec_front_end.h"
#include "media_engine/stream/media_source.h"
#include "media_engine/pipeline/pipeline_threads.h"
#include "media_engine/mp4/recorder.h"

const ZrvmmePlugins* DefaultEnginePlugins() {
  static const ZrvmmePlugins plugins = {CreateMediaSource, DecoderThreadCreate, PresenterCreate, CreateMp4Recorder,
                                        IsCodecSupported};
  return &plugins;
}
