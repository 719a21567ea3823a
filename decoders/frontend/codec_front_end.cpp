// Codec front end: one decoder object per track, fed one access unit at a
// time by the track's decoder thread.
#include "codec_front_end.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "decoders/aac/aac_decoder.h"
#include "decoders/h264/h264_decoder.h"

namespace {

void DebugText(const char* text) {
#if defined(LUMIVEX_WIN32)
  OutputDebugStringA(text);
#else
  (void)text;
#endif
}

void* HeapAllocate(size_t bytes) { return malloc(bytes); }
void HeapRelease(void* p) { free(p); }

const CodecConfigItem* ConfigItem(const CodecConfig* config, uint32_t i) {
  if (!config || i >= 2 || i >= config->count) return nullptr;
  const CodecConfigItem* item = config->items[i];
  return item && item->data && item->length ? item : nullptr;
}

}  // namespace

struct VideoDecoder {
  CodecType codec;
  uint16_t width, height;  // the track's picture size
  Mpeg4DecState mpeg4;
  H264DecHandle h264;
  bool h264Live;
};

struct AudioDecoder {
  CodecType codec;
  AacDecoder* aac;
  AacConfig config;
};

bool IsCodecSupported(CodecType codec) {
  if (codec == ZM_CODEC_MPEG4) return Mpeg4DecAvailable();
  return codec == ZM_CODEC_H264 || codec == ZM_CODEC_AAC;
}

uint32_t ReadNalLengthPrefix(uint32_t n, const uint8_t* bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n && i < 4; ++i) v = v << 8 | bytes[i];
  return v;
}

int CodecZeroFill(void* p, size_t bytes) {
  memset(p, 0, bytes);
  return 0;
}

// ---- H.264 ----------------------------------------------------------------------

namespace {

// Parameter sets go in through a copy of their own size: the decoder removes
// emulation prevention in place, and the track's configuration must stay as
// it is.
void FeedParameterSet(H264DecHandle* h, const CodecConfigItem* item) {
  if (!item) return;
  uint8_t* copy = static_cast<uint8_t*>(malloc(item->length));
  if (!copy) return;
  memcpy(copy, item->data, item->length);
  h->data = copy;
  h->length = item->length;
  h->start_code_mode = 0;
  h->parse_only = 0;
  H264DecDecode(h);
  free(copy);
}

bool H264Start(VideoDecoder* d, const CodecConfig* config) {
  memset(&d->h264, 0, sizeof d->h264);
  if (H264DecCreate(d->width, d->height, 16, HeapAllocate, CodecZeroFill, &d->h264) != 0) return false;
  d->h264Live = true;
  FeedParameterSet(&d->h264, ConfigItem(config, 0));
  FeedParameterSet(&d->h264, ConfigItem(config, 1));
  return true;
}

void H264Stop(VideoDecoder* d) {
  if (d->h264Live) H264DecDestroy(&d->h264, HeapRelease);
  d->h264Live = false;
}

// Copies the decoder's macroblock-aligned picture into the track-sized
// block, plane by plane. A picture smaller than the track fills the top
// left; the rest is black.
void CopyCropped(const uint8_t* pic, uint32_t pw, uint32_t ph, uint8_t* out, uint32_t tw, uint32_t th) {
  const uint32_t cw = pw < tw ? pw : tw, chh = ph < th ? ph : th;
  if (cw < tw || chh < th) {
    memset(out, 16, (size_t)tw * th);
    memset(out + (size_t)tw * th, 128, (size_t)(tw / 2) * (th / 2) * 2);
  }
  for (uint32_t y = 0; y < chh; ++y) memcpy(out + (size_t)y * tw, pic + (size_t)y * pw, cw);
  const uint8_t* ps = pic + (size_t)pw * ph;
  uint8_t* os = out + (size_t)tw * th;
  for (int plane = 0; plane < 2; ++plane) {
    for (uint32_t y = 0; y < chh / 2; ++y) memcpy(os + (size_t)y * (tw / 2), ps + (size_t)y * (pw / 2), cw / 2);
    ps += (size_t)(pw / 2) * (ph / 2);
    os += (size_t)(tw / 2) * (th / 2);
  }
}

int H264Decode(VideoDecoder* d, DecodeRequest* req) {
  if (!d->h264Live || req->inputLength == 0 || !req->input) return 0;
  const uint32_t n = req->nalLengthSize;
  if (n > 4) return 0;
  const uint32_t need = I420PictureBytes(d->width, d->height);
  uint8_t* pos = const_cast<uint8_t*>(req->input);
  uint32_t left = req->inputLength;
  while (left > 0) {
    uint32_t len = left;
    if (n) {
      if (left < n) return 0;
      len = ReadNalLengthPrefix(n, pos);
      pos += n;
      left -= n;
      if (len > left) return 0;
    }
    if (len > 0) {
      d->h264.data = pos;
      d->h264.length = len;
      d->h264.start_code_mode = 0;
      d->h264.parse_only = 0;
      if (H264DecDecode(&d->h264) == 1 && d->h264.picture) {
        if (!req->output || req->outputSize < need) return 0;
        CopyCropped(d->h264.picture, d->h264.output_width, d->h264.output_height, req->output, d->width, d->height);
        return 1;
      }
    }
    DebugText("DEC_ERROR\n");
    pos += len;
    left -= len;
  }
  return 0;
}

// ---- MPEG-4 ---------------------------------------------------------------------

// The DecoderSpecificInfo of an MP4 sample description carries the VOL; the
// samples themselves usually do not, so it goes in first.
void Mpeg4FeedConfig(VideoDecoder* d, const CodecConfig* config) {
  const CodecConfigItem* item = ConfigItem(config, 0);
  if (!item) return;
  Mpeg4DecFrame f = {item->length, 0, item->data, nullptr};
  uint32_t done = 0;
  while (done < item->length) {
    f.input = item->data + done;
    f.length = item->length - done;
    const int used = Mpeg4DecDecode(&d->mpeg4, &f);
    if (used <= 0) break;
    done += (uint32_t)used;
  }
}

int Mpeg4Decode(VideoDecoder* d, DecodeRequest* req) {
  if (req->inputLength == 0 || !req->input || !req->output) return 0;
  // xvidcore writes the VOL's size at the state's stride: the block must
  // hold width x height x 3/2 of the state.
  if (req->outputSize < I420PictureBytes(d->mpeg4.width, d->mpeg4.height)) return 0;
  uint32_t done = 0;
  while (done < req->inputLength) {
    Mpeg4DecFrame f = {req->inputLength - done, 0, req->input + done, req->output};
    const int used = Mpeg4DecDecode(&d->mpeg4, &f);
    if (used <= 0) return 0;
    const int8_t t = d->mpeg4.lastType;
    // 1 I, 2 P, 3 B, 4 S and 5 (not coded, the reference repeated) put a
    // picture in the output; -1 (VOL) and 0 (nothing decoded) do not.
    if (t >= 1 && t <= 5) return Mpeg4DecVolFits(&d->mpeg4) ? 1 : 0;
    done += (uint32_t)used > req->inputLength - done ? req->inputLength - done : (uint32_t)used;
  }
  return 0;
}

}  // namespace

bool VideoDecoderCreate(VideoDecoder** out, CodecType codec, const CodecConfig* config, uint16_t width,
                        uint16_t height) {
  if (!out || (codec != ZM_CODEC_MPEG4 && codec != ZM_CODEC_H264)) return false;
  VideoDecoder* d = new (std::nothrow) VideoDecoder();
  if (!d) return false;
  d->codec = codec;
  d->width = width;
  d->height = height;
  if (codec == ZM_CODEC_MPEG4) {
    d->mpeg4.width = width;
    d->mpeg4.height = height;
    if (Mpeg4DecInit(&d->mpeg4) != 0) {
      delete d;
      return false;
    }
    Mpeg4FeedConfig(d, config);
  } else if (!H264Start(d, config)) {
    delete d;
    return false;
  }
  *out = d;
  return true;
}

int VideoDecoderDecode(VideoDecoder* dec, DecodeRequest* req) {
  if (!dec || !req) return 0;
  if (dec->codec == ZM_CODEC_H264) return H264Decode(dec, req);
  if (dec->codec == ZM_CODEC_MPEG4) return Mpeg4Decode(dec, req);
  return 0;
}

bool VideoDecoderReset(VideoDecoder* dec, const CodecConfig* config, uint16_t width, uint16_t height) {
  if (!dec) return false;
  if (dec->codec == ZM_CODEC_MPEG4) {
    dec->width = width;
    dec->height = height;
    dec->mpeg4.width = width;
    dec->mpeg4.height = height;
    Mpeg4FeedConfig(dec, config);
    return true;
  }
  if (dec->codec != ZM_CODEC_H264) return false;
  if (!config || config->count == 0) return true;
  H264Stop(dec);
  dec->width = width;
  dec->height = height;
  return H264Start(dec, config);
}

bool VideoDecoderDestroy(VideoDecoder* dec) {
  if (!dec) return false;
  if (dec->codec == ZM_CODEC_MPEG4) Mpeg4DecDestroy(&dec->mpeg4);
  if (dec->codec == ZM_CODEC_H264) H264Stop(dec);
  delete dec;
  return true;
}

// ---- AAC ------------------------------------------------------------------------

int AacProfileFromConfigByte(uint8_t firstByte) {
  const int objectType = firstByte >> 3;
  if (objectType == 1) return 0;  // Main
  if (objectType == 3) return 2;  // SSR
  return 1;                       // LC, and everything carried as LC
}

bool AudioDecoderCreate(AudioDecoder** out, CodecType codec, const CodecConfig* config, uint32_t sampleRate,
                        uint16_t channels, uint16_t bitsPerSample) {
  if (!out || codec != ZM_CODEC_AAC) return false;
  AudioDecoder* d = new (std::nothrow) AudioDecoder();
  if (!d) return false;
  d->codec = codec;
  d->aac = AacDecCreate();
  if (!d->aac) {
    delete d;
    return false;
  }
  memset(&d->config, 0, sizeof d->config);
  d->config.channels = channels;
  d->config.sample_rate = (int32_t)sampleRate;
  d->config.bits_per_sample = bitsPerSample;
  const CodecConfigItem* asc = ConfigItem(config, 0);
  d->config.profile = asc ? AacProfileFromConfigByte(asc->data[0]) : 1;
  // A refused configuration makes every decode fail instead.
  AacDecSetConfig(d->aac, 0, &d->config);
  *out = d;
  return true;
}

int AudioDecoderDecode(AudioDecoder* dec, DecodeRequest* req) {
  if (!dec || !req || dec->codec != ZM_CODEC_AAC || !req->input || !req->output) return 0;
  const int ch = dec->config.channels;
  if (ch != 1 && ch != 2) return 0;
  const uint32_t bytes = PcmBlockBytes((uint32_t)ch);
  if (req->outputSize < bytes) return 0;
  // A stereo stream whose frame carries one channel must not play what the
  // block held before.
  memset(req->output, 0, bytes);
  const uint8_t* p = req->input;
  uint32_t left = req->inputLength;
  if (AacDecDecode(dec->aac, &p, &left, reinterpret_cast<int16_t*>(req->output)) != 0) return 0;
  req->outputSize = bytes;
  return 1;
}

bool AudioDecoderReset(AudioDecoder*, const CodecConfig*, uint32_t, uint16_t, uint16_t) { return true; }

bool AudioDecoderDestroy(AudioDecoder* dec) {
  if (!dec) return false;
  AacDecDestroy(dec->aac);
  delete dec;
  return true;
}
