// MPEG-4 Part 2 through xvidcore's public API.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include <xvid.h>

#include "codec_front_end.h"

namespace {

// xvidcore's bitstream reader loads whole aligned words: it rounds the
// start down to a 4-byte boundary and reads up to 8 bytes past the end.
enum : uint32_t { kPadBytes = 16 };

std::once_flag g_xvidInit;

void XvidGlobalInit() {
  xvid_gbl_init_t g;
  memset(&g, 0, sizeof g);
  g.version = XVID_VERSION;
  g.cpu_flags = 0;  // detect
  g.debug = 0;
  xvid_global(nullptr, XVID_GBL_INIT, &g, nullptr);
}

bool EnsureScratch(Mpeg4DecState* s, uint32_t length) {
  if (length > 0xFFFFFFFFu - kPadBytes - 16) return false;
  const uint32_t need = length + kPadBytes;
  if (need <= s->scratchBytes) return true;
  uint32_t grow = s->scratchBytes ? s->scratchBytes : 4096;
  while (grow < need) grow = grow > 0x7FFFFFFFu ? need : grow * 2;
  // malloc's alignment covers the 4-byte rounding of the start.
  uint8_t* p = static_cast<uint8_t*>(malloc(grow));
  if (!p) return false;
  free(s->scratch);
  s->scratch = p;
  s->scratchBytes = grow;
  return true;
}

}  // namespace

int Mpeg4DecInit(Mpeg4DecState* s) {
  if (!s) return XVID_ERR_FAIL;
  std::call_once(g_xvidInit, XvidGlobalInit);
  xvid_dec_create_t c;
  memset(&c, 0, sizeof c);
  c.version = XVID_VERSION;
  c.width = 0;  // the size comes from the stream's VOL
  c.height = 0;
  const int r = xvid_decore(nullptr, XVID_DEC_CREATE, &c, nullptr);
  if (r == 0) s->handle = c.handle;
  return r;
}

int Mpeg4DecDecode(Mpeg4DecState* s, Mpeg4DecFrame* f) {
  if (!s || !s->handle || !f || !f->input) return XVID_ERR_FAIL;
  if (!EnsureScratch(s, f->length)) return XVID_ERR_MEMORY;
  memcpy(s->scratch, f->input, f->length);
  memset(s->scratch + f->length, 0, kPadBytes);

  xvid_dec_frame_t fr;
  memset(&fr, 0, sizeof fr);
  fr.version = XVID_VERSION;
  fr.general = 0;
  fr.bitstream = s->scratch;
  fr.length = (int)f->length;
  if (f->output && Mpeg4DecVolFits(s)) {
    fr.output.csp = XVID_CSP_I420;
    fr.output.plane[0] = f->output;
    fr.output.stride[0] = (int)s->width;
  } else {
    fr.output.csp = XVID_CSP_NULL;
  }
  xvid_dec_stats_t st;
  memset(&st, 0, sizeof st);
  st.version = XVID_VERSION;
  const int used = xvid_decore(s->handle, XVID_DEC_DECODE, &fr, &st);
  s->lastType = (int8_t)st.type;
  if (st.type == XVID_TYPE_VOL) {
    // The next VOPs are written at the VOL's size with our stride.
    s->volWidth = st.data.vol.width > 0 ? (uint32_t)st.data.vol.width : 0;
    s->volHeight = st.data.vol.height > 0 ? (uint32_t)st.data.vol.height : 0;
  }
  f->used = used;
  return used;
}

bool Mpeg4DecVolFits(const Mpeg4DecState* s) {
  return s->volWidth > 0 && s->volHeight > 0 && s->volWidth <= s->width && s->volHeight <= s->height;
}

int Mpeg4DecDestroy(Mpeg4DecState* s) {
  if (!s) return XVID_ERR_FAIL;
  int r = 0;
  if (s->handle) r = xvid_decore(s->handle, XVID_DEC_DESTROY, nullptr, nullptr);
  s->handle = nullptr;
  free(s->scratch);
  s->scratch = nullptr;
  s->scratchBytes = 0;
  return r;
}
