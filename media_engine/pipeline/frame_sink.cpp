/*
 * Passes each decoded picture to the display callback of a render target, with the size stored in
 * the sink and not one taken from the frame. FrameSinkResize must therefore come before the first
 * picture of a new size.
 */
#include "frame_sink.h"

#include <stdlib.h>

#include <new>

bool FrameSinkCreate(FrameSink** out, RenderTarget* target, uint16_t urlId, uint16_t trackId, uint16_t width,
                     uint16_t height) {
  if (!out) return false;
  FrameSink* s = new (std::nothrow) FrameSink();
  if (!s) return false;
  s->urlId = urlId;
  s->trackId = trackId;
  s->width = width;
  s->height = height;
  s->target = target;
  *out = s;
  return true;
}

void FrameSinkShow(FrameSink* sink, const MediaFrame* frame) {
  if (!sink || !frame || !sink->target) return;
  RenderTarget* t = sink->target;
  // Set ahead of the callback, which can thus read the picture's time from the target; it is
  // updated even without a callback.
  t->presentTime = frame->time;
  if (t->display)
    t->display(t->userValue, sink->width, sink->height, frame->data, t->parameter,
               frame->flags & MEDIA_FRAME_DISPLAY_BIT);
}

void FrameSinkResize(FrameSink* sink, uint16_t width, uint16_t height) {
  if (!sink) return;
  sink->width = width;
  sink->height = height;
}

void FrameSinkDestroy(FrameSink* sink) {
  if (!sink) return;
  if (sink->target) {
    free(sink->target->pictureBuffer);
    sink->target->pictureBuffer = nullptr;
  }
  delete sink;
}
