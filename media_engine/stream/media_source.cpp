// Source dispatch and the URL probe.
#include "media_source.h"

#include <new>

#include "media_engine/engine/engine_internal.h"
#include "ipcam_stream.h"
#include "media_engine/mp4/mp4_reader.h"
#include "url_parser.h"

ZM_ERR ProbeMediaFile(const char* path) {
  SysFile f = path ? SysFileOpen(path, SYS_FILE_READ) : nullptr;
  if (!f) return ZM_ERR_NOT_SUPPORTED;
  uint8_t head[8];
  int64_t size = SysFileSize(f);
  bool ok = size > 8 && SysFileRead(f, head, 8) == 8 && SysMemCompare(head + 4, "ftyp", 4) == 0;
  SysFileClose(f);
  return ok ? ZM_ERR_OK : ZM_ERR_NOT_SUPPORTED;
}

namespace {

class UrlSource : public MediaSource {
 public:
  explicit UrlSource(const EngineContext& ctx) : ctx_(ctx) {}
  ~UrlSource() override {
    if (camera_) IpcamClose(camera_);
    if (reader_) Mp4ReaderClose(reader_);
    ParsedUrlFree(&parsed_);
  }

  ZM_ERR Open() override {
    if (ctx_.url->urlKind != 1) return ZM_ERR_NOT_SUPPORTED;
    if (ParseMediaURL(ctx_.url->url, &parsed_) != ZM_ERR_OK) return ZM_ERR_NOT_SUPPORTED;
    switch (parsed_.scheme) {
      case URL_SCHEME_RTSP:
        kind_ = SOURCE_KIND_RTSP;
        return ZM_ERR_NOT_SUPPORTED;
      case URL_SCHEME_IPCA: {
        kind_ = SOURCE_KIND_CAMERA;
        ZM_ERR r = IpcamCreate(&camera_, ctx_.engine, &parsed_, ctx_.url, ctx_.workerQueue);
        return r == ZM_ERR_INVALID_PARAM ? ZM_ERR_NOT_SUPPORTED : r;
      }
      case URL_SCHEME_FILE: {
        // A file URL is its own path: the parser fills nothing else for it.
        ZM_ERR r = ProbeMediaFile(ctx_.url->url);
        if (r != ZM_ERR_OK) return r;
        kind_ = SOURCE_KIND_MP4;
        CachedFile* f = nullptr;
        if ((r = CachedFileCreate(&f, true)) != 0) return r;
        if (CachedFileOpen(f, ctx_.url->url, CACHED_FILE_READ) != 0) {
          CachedFileDestroy(f);
          return ZM_ERR_FILE_OPEN;
        }
        // The box walk reads the file through one cache over all of it;
        // the reader replaces it with regions over the tables and samples.
        CachedFileAddRegion(f, 0, CACHED_FILE_TO_END, 32768, 3);
        return Mp4ReaderCreate(&reader_, ctx_, f);
      }
      default:
        return ZM_ERR_NOT_SUPPORTED;
    }
  }

  ZM_ERR Start() override {
    if (reader_) return Mp4ReaderStart(reader_);
    if (kind_ != SOURCE_KIND_CAMERA || !camera_) return ZM_ERR_NOT_SUPPORTED;
    IpcamStart(camera_);
    return ZM_ERR_OK;
  }

  // Camera URLs cannot pause or seek; the interface refuses both before
  // they get here.
  ZM_ERR Pause() override { return reader_ ? Mp4ReaderPause(reader_) : ZM_ERR_NOT_SUPPORTED; }
  ZM_ERR Seek(uint64_t ms) override { return reader_ ? Mp4ReaderSeek(reader_, ms) : ZM_ERR_NOT_SUPPORTED; }

  bool Close() override {
    if (reader_) {
      Mp4Reader* r = reader_;
      reader_ = nullptr;
      Mp4ReaderClose(r);  // posts ZM_SRC_CLOSED
      return true;
    }
    if (!camera_) return false;
    IpcamClient* c = camera_;
    camera_ = nullptr;
    IpcamClose(c);  // posts ZM_SRC_CLOSED
    return true;
  }

 private:
  EngineContext ctx_;
  ParsedUrl parsed_ = {};
  uint32_t kind_ = SOURCE_KIND_NONE;
  IpcamClient* camera_ = nullptr;
  Mp4Reader* reader_ = nullptr;
};

}  // namespace

ZM_ERR CreateMediaSource(const EngineContext& ctx, MediaSource** out) {
  if (!out || !ctx.engine || !ctx.url || !ctx.workerQueue) return ZM_ERR_INVALID_PARAM;
  *out = new (std::nothrow) UrlSource(ctx);
  return *out ? ZM_ERR_OK : ZM_ERR_NOT_ENOUGH_MEMORY;
}
