// The decoding pipeline of a URL: per decodable track a decoder thread
// (compressed queue -> recorder hand-over -> codec front end -> decoded
// queue) and a presenter (decoded queue -> media-clock pacing -> frame sink
// or waveOut renderer). Both are PipelineThreads commanded by the worker.
#pragma once

#include "media_engine/engine/engine_plugins.h"

// Factories for ZrvmmePlugins. 0, or 5 (memory), 6 (thread), 7 (codec or
// media type without a pipeline).
ZM_ERR DecoderThreadCreate(const EngineContext& ctx, const ZRVMME_TrackInfo* track, PipelineThread** out);
ZM_ERR PresenterCreate(const EngineContext& ctx, uint32_t mediaType, uint16_t trackId, PipelineThread** out);

// Decoded pools: video from the picture size (at least four pictures),
// audio five PcmBlocks with their block headers.
enum { DECODED_QUEUE_DESCRIPTORS = 150, DECODED_QUEUE_MINIMUM = 32 };
uint32_t DecodedAudioPoolBytes(uint32_t channels);
