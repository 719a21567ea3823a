// The engine's worker thread: takes commands and events from the engine's
// queue, runs the open URL's state machine and raises each acknowledgement.
//
// A flow (open, play, pause, resume, seek, next or previous frame, close) is
// a chain of steps. A step either asks the source for something (one source
// event answers it) or commands the pipeline threads that exist for the URL
// and waits for the expected reply of each thread it addressed; replies with
// another code, or from a thread it did not address, are dropped, and a step
// that addresses nobody is passed at once. One flow runs at a time: an
// interface command that arrives meanwhile waits in the URL's deferred list
// until the running flow has been acknowledged. Stream configuration and
// recording commands are not flows: they run at once, once the open is done.
#include <string.h>

#include <initializer_list>

#include "engine_internal.h"

namespace {

enum Participant : uint32_t { P_VDEC = 1, P_ADEC = 2, P_VPRS = 4, P_APRS = 8 };
const uint32_t kDecoders = P_VDEC | P_ADEC;
const uint32_t kPresenters = P_VPRS | P_APRS;

enum Phase : uint32_t {
  PH_NONE = 0,
  OPEN_SRC,
  OPEN_CFG,
  PLAY_SRC,
  PLAY_DEC,
  PLAY_PRS,
  PAUSE_PRS,
  PAUSE_DEC,
  PAUSE_SRC,
  RESUME_PRS,
  RESUME_DEC,
  RESUME_SRC,
  SEEK_PAUSE_PRS,
  SEEK_PAUSE_DEC,
  SEEK_PAUSE_SRC,
  SEEK_SRC,
  SEEK_FLUSH_DEC,
  SEEK_FLUSH_PRS,
  SEEK_START_SRC,
  SEEK_START_DEC,
  SEEK_SHOW,
  SEEK_REPAUSE_DEC,
  SEEK_REPAUSE_SRC,
  SEEK_START_PRS,
  SEEK_POSITION,
  NEXT_SRC,
  NEXT_DEC,
  NEXT_STEP,
  NEXT_AUDIO,
  NEXT_PAUSE_DEC,
  NEXT_PAUSE_SRC,
  CLOSE_REC,
  CLOSE_PRS,
  CLOSE_DEC,
  CLOSE_SRC
};

enum RecordState : uint32_t { REC_IDLE = 0, REC_STARTING, REC_RUNNING, REC_STOPPING };

void Ack(ZRVMME_Engine* e, uint32_t type, int32_t result, uint16_t urlId, uint16_t trackId, uint32_t p1 = 0,
         uint32_t p2 = 0) {
  if (e->callback) e->callback(e, e->user, ZM_ACK_CODE(type, result), ZM_ACK_ID(urlId, trackId), p1, p2);
}

void AckU64(ZRVMME_Engine* e, uint32_t type, int32_t result, uint16_t urlId, uint16_t trackId, uint64_t v) {
  Ack(e, type, result, urlId, trackId, (uint32_t)v, (uint32_t)(v >> 32));
}

PipelineThread* ThreadOf(MmeUrl* u, uint32_t p) {
  switch (p) {
    case P_VDEC:
      return u->videoDecoder;
    case P_ADEC:
      return u->audioDecoder;
    case P_VPRS:
      return u->videoPresenter;
    case P_APRS:
      return u->audioPresenter;
  }
  return nullptr;
}

uint16_t TrackOf(MmeUrl* u, uint32_t p) { return (p == P_VDEC || p == P_VPRS) ? u->videoTrackId : u->audioTrackId; }

// Decoder replies are 4xx, presenter replies 5xx; the track id tells video
// from audio.
uint32_t SenderOf(MmeUrl* u, const MmeMessage& m) {
  bool dec = m.code >= 400 && m.code < 500;
  bool prs = m.code >= 500 && m.code < 600;
  if (!dec && !prs) return 0;
  if (u->videoTrackId && m.trackId == u->videoTrackId) return dec ? P_VDEC : P_VPRS;
  if (u->audioTrackId && m.trackId == u->audioTrackId) return dec ? P_ADEC : P_APRS;
  return 0;
}

class UrlMachine {
 public:
  UrlMachine(ZRVMME_Engine* e, MmeUrl* u) : e_(e), u_(u) {}
  void Command(const MmeMessage& m);
  void Event(const MmeMessage& m);

 private:
  void StartFlow(const MmeMessage& m);
  void Enter(uint32_t phase);
  void Done(uint32_t phase, int32_t result);
  bool Fan(uint32_t mask, uint32_t code, uint32_t reply, uint64_t value = 0);
  void EndFlow(uint32_t ackType, int32_t result, uint64_t value = 0);
  void RunDeferred();
  void OpenSourceOpened(int32_t r);
  void SeekPlayingDone();
  void CloseFinish(int32_t r);
  void FreeThread(uint32_t p);
  void SetState(uint32_t s);
  bool Playing() const {
    uint32_t s = u_->state;
    return s == ZRVMME_URL_BUFFERING || s == ZRVMME_URL_PLAYING;
  }
  uint32_t SeekAck() const {
    return u_->pendingCommand == ZM_CMD_URLSEEK ? ZM_CMD_ACK_URLSEEK : ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME;
  }

  void RunSide(const MmeMessage& m);
  void StreamConfig(uint16_t trackId);
  void RecordStart();
  void RecordStop();
  void RecordStarted(int32_t r);
  void RecordEnded(int32_t r);
  void FreeRecordPath();

  ZRVMME_Engine* e_;
  MmeUrl* u_;
};

void UrlMachine::SetState(uint32_t s) {
  EngineLock(e_);
  u_->state = s;
  EngineUnlock(e_);
}

bool UrlMachine::Fan(uint32_t mask, uint32_t code, uint32_t reply, uint64_t value) {
  u_->awaiting = 0;
  u_->expectedReply = reply;
  for (uint32_t p = 1; p <= P_APRS; p <<= 1) {
    PipelineThread* t = (mask & p) ? ThreadOf(u_, p) : nullptr;
    if (!t) continue;
    MmeMessage m = {};
    m.urlId = u_->urlId;
    m.trackId = TrackOf(u_, p);
    m.code = code;
    MmeMessageSetU64(&m, value);
    u_->awaiting |= p;
    t->Command(m);
  }
  return u_->awaiting != 0;
}

// Performs the action of a step; a step with nothing to wait for is done at once.
void UrlMachine::Enter(uint32_t phase) {
  u_->phase = phase;
  // A source whose open failed serves nothing more but its close.
  MediaSource* src = u_->sourceOpened ? u_->source : nullptr;
  int r = 0;
  switch (phase) {
    case PLAY_SRC:
    case RESUME_SRC:
    case SEEK_START_SRC:
    case NEXT_SRC:
      r = src ? src->Start() : ZM_ERR_NOT_SUPPORTED;
      if (r != 0) Done(phase, r);
      return;
    case PAUSE_SRC:
    case SEEK_PAUSE_SRC:
    case SEEK_REPAUSE_SRC:
    case NEXT_PAUSE_SRC:
      r = src ? src->Pause() : ZM_ERR_NOT_SUPPORTED;
      if (r != 0) Done(phase, r);
      return;
    case SEEK_SRC:
      r = src ? src->Seek(u_->seekTarget) : ZM_ERR_NOT_SUPPORTED;
      if (r != 0) Done(phase, r);
      return;
    case CLOSE_SRC: {
      EngineLock(e_);
      Recorder* recorder = u_->recorder;
      u_->recorder = nullptr;
      EngineUnlock(e_);
      delete recorder;
      if (!u_->source || !u_->source->Close()) CloseFinish(0);
      return;
    }
    case OPEN_CFG:
      if (!Fan(kDecoders, ZM_DEC_CONFIGURE, ZM_DEC_CONFIGURED)) Done(phase, 0);
      return;
    case PLAY_DEC:
    case RESUME_DEC:
    case SEEK_START_DEC:
    case NEXT_DEC:
      if (!Fan(kDecoders, ZM_DEC_START, ZM_DEC_STARTED)) Done(phase, 0);
      return;
    case PAUSE_DEC:
    case SEEK_PAUSE_DEC:
    case SEEK_REPAUSE_DEC:
    case NEXT_PAUSE_DEC:
      if (!Fan(kDecoders, ZM_DEC_PAUSE, ZM_DEC_PAUSED)) Done(phase, 0);
      return;
    case PLAY_PRS:
    case RESUME_PRS:
    case SEEK_START_PRS:
      if (!Fan(kPresenters, ZM_PRS_START, ZM_PRS_STARTED)) Done(phase, 0);
      return;
    case PAUSE_PRS:
    case SEEK_PAUSE_PRS:
      if (!Fan(kPresenters, ZM_PRS_PAUSE, ZM_PRS_PAUSED)) Done(phase, 0);
      return;
    case SEEK_FLUSH_DEC:
      if (!Fan(kDecoders, ZM_DEC_FLUSH_IN, ZM_DEC_IN_FLUSHED)) Done(phase, 0);
      return;
    case SEEK_FLUSH_PRS:
      if (!Fan(kPresenters, ZM_PRS_FLUSH, ZM_PRS_FLUSHED)) Done(phase, 0);
      return;
    case SEEK_SHOW:
      if (!Fan(P_VPRS, ZM_PRS_SHOW_NEXT, ZM_PRS_SHOWN)) Done(phase, 0);
      return;
    case NEXT_STEP:
      // With no video pipeline there is nothing to step.
      if (!Fan(P_VPRS, ZM_PRS_STEP, ZM_PRS_STEPPED)) Done(phase, ZM_ERR_NOT_SUPPORTED);
      return;
    case NEXT_AUDIO:
      if (u_->flowResult != 0 || !Fan(P_APRS, ZM_PRS_AUDIO_TO, ZM_PRS_AUDIO_DONE, u_->flowTime)) Done(phase, 0);
      return;
    case CLOSE_PRS:
      if (!Fan(kPresenters, ZM_PRS_CLOSE, ZM_PRS_ENDED)) Done(phase, 0);
      return;
    case CLOSE_DEC:
      if (!Fan(kDecoders, ZM_DEC_CLOSE, ZM_DEC_ENDED)) Done(phase, 0);
      return;
    default:
      return;  // OPEN_SRC, SEEK_POSITION, CLOSE_REC wait for an event
  }
}

// A step is complete (result: the source's, or the step's first failure).
void UrlMachine::Done(uint32_t phase, int32_t r) {
  u_->phase = PH_NONE;
  u_->awaiting = 0;
  switch (phase) {
    case OPEN_SRC:
      return OpenSourceOpened(r);
    case OPEN_CFG: {
      // The first failure stands, whatever later replies say.
      int32_t result = u_->flowResult;
      SetState(result == 0 ? ZRVMME_URL_OPENED : ZRVMME_URL_CLOSED);
      return EndFlow(ZM_CMD_ACK_URLOPEN, result);
    }
    case PLAY_SRC:
      if (r != 0) return EndFlow(ZM_CMD_ACK_URLPLAY, r);
      return Enter(PLAY_DEC);
    case PLAY_DEC:
      // Presenters start in buffering, never against a stale state.
      SetState(ZRVMME_URL_BUFFERING);
      return Enter(PLAY_PRS);
    case PLAY_PRS:
      // Buffering was set before the presenters started; one may already
      // have moved on to playing.
      return EndFlow(ZM_CMD_ACK_URLPLAY, 0);
    case PAUSE_PRS:
      return Enter(PAUSE_DEC);
    case PAUSE_DEC:
      return Enter(PAUSE_SRC);
    case PAUSE_SRC:
      SetState(ZRVMME_URL_PAUSED);
      return EndFlow(ZM_CMD_ACK_URLPAUSE, r);
    case RESUME_PRS:
      return Enter(RESUME_DEC);
    case RESUME_DEC:
      return Enter(RESUME_SRC);
    case RESUME_SRC:
      SetState(ZRVMME_URL_BUFFERING);
      return EndFlow(ZM_CMD_ACK_URLRESUME, r);
    case SEEK_PAUSE_PRS:
      return Enter(SEEK_PAUSE_DEC);
    case SEEK_PAUSE_DEC:
      return Enter(SEEK_PAUSE_SRC);
    case SEEK_PAUSE_SRC:
      return Enter(SEEK_SRC);
    case SEEK_SRC:
      u_->seekResult = r;
      if (r != 0) {
        if (!u_->resumeAfterSeek) return EndFlow(SeekAck(), r, u_->positionFound);
        return Enter(SEEK_START_SRC);
      }
      return Enter(SEEK_FLUSH_DEC);
    case SEEK_FLUSH_DEC:
      return Enter(SEEK_FLUSH_PRS);
    case SEEK_FLUSH_PRS:
      return Enter(SEEK_START_SRC);
    case SEEK_START_SRC:
      if (r != 0 && u_->seekResult == 0) u_->seekResult = r;
      return Enter(SEEK_START_DEC);
    case SEEK_START_DEC:
      if (!u_->resumeAfterSeek) return Enter(SEEK_SHOW);
      SetState(ZRVMME_URL_BUFFERING);
      return Enter(SEEK_START_PRS);
    case SEEK_SHOW:
      return Enter(SEEK_REPAUSE_DEC);
    case SEEK_REPAUSE_DEC:
      return Enter(SEEK_REPAUSE_SRC);
    case SEEK_REPAUSE_SRC:
      return EndFlow(SeekAck(), u_->seekResult, u_->positionFound);
    case SEEK_START_PRS:
      // The video decoder sets the position found when it decodes the first
      // frame at or after the target; report that, not a 0 read too early.
      if (u_->seekResult == 0 && u_->positionFound == 0 && u_->videoDecoder) {
        u_->phase = SEEK_POSITION;
        return;
      }
      return SeekPlayingDone();
    case SEEK_POSITION:
      return SeekPlayingDone();
    case NEXT_SRC:
      if (r != 0) return EndFlow(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME, r);
      return Enter(NEXT_DEC);
    case NEXT_DEC:
      return Enter(NEXT_STEP);
    case NEXT_STEP:
      if (r != 0) u_->flowResult = r;
      return Enter(NEXT_AUDIO);
    case NEXT_AUDIO:
      return Enter(NEXT_PAUSE_DEC);
    case NEXT_PAUSE_DEC:
      return Enter(NEXT_PAUSE_SRC);
    case NEXT_PAUSE_SRC:
      return EndFlow(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME, u_->flowResult, u_->flowTime);
    case CLOSE_REC:
      return Enter(CLOSE_PRS);
    case CLOSE_PRS:
      return Enter(CLOSE_DEC);
    case CLOSE_DEC:
      return Enter(CLOSE_SRC);
    case CLOSE_SRC:
      return CloseFinish(r);
    default:
      return;
  }
}

void UrlMachine::SeekPlayingDone() {
  u_->phase = PH_NONE;
  EndFlow(SeekAck(), u_->seekResult, u_->positionFound);
}

void UrlMachine::EndFlow(uint32_t ackType, int32_t result, uint64_t value) {
  uint16_t id = u_->urlId;
  u_->pendingCommand = 0;
  u_->phase = PH_NONE;
  u_->awaiting = 0;
  AckU64(e_, ackType, result, id, 0, value);
  RunDeferred();
}

void UrlMachine::RunDeferred() {
  while (u_ && e_->slot == u_ && u_->pendingCommand == 0 && !u_->deferred.empty()) {
    MmeMessage next = u_->deferred.front();
    u_->deferred.pop_front();
    if (next.code == ZM_SRC_EXCEPTION || next.code == ZM_SRC_SETUP)
      Event(next);
    else
      StartFlow(next);
  }
}

void UrlMachine::Command(const MmeMessage& m) {
  bool sideCommand =
      m.code == ZM_CMD_URLRECORDSTART || m.code == ZM_CMD_URLRECORDSTOP || m.code == ZM_CMD_SETSTREAMCONFIG;
  // Side commands run at once, except during the open: the pipelines and
  // the recorder exist only once it has been acknowledged.
  if (sideCommand && u_->pendingCommand != ZM_CMD_URLOPEN) return RunSide(m);
  // A seek from playing that still waits for its position gives way: it is
  // acknowledged with what is known now, and the new command runs.
  if (u_->phase == SEEK_POSITION) SeekPlayingDone();
  if (!u_) return;
  if (u_->pendingCommand != 0 || !u_->deferred.empty()) {
    u_->deferred.push_back(m);
    return;
  }
  StartFlow(m);
}

void UrlMachine::RunSide(const MmeMessage& m) {
  if (m.code == ZM_CMD_URLRECORDSTART) return RecordStart();
  if (m.code == ZM_CMD_URLRECORDSTOP) return RecordStop();
  StreamConfig(m.trackId);
}

void UrlMachine::StartFlow(const MmeMessage& m) {
  if (m.code == ZM_CMD_SETSTREAMCONFIG || m.code == ZM_CMD_URLRECORDSTART || m.code == ZM_CMD_URLRECORDSTOP)
    return RunSide(m);
  uint32_t s = u_->state;
  u_->pendingCommand = m.code;
  u_->flowResult = 0;
  u_->flowTime = 0;
  // States are checked again here: a command that waited behind a flow may
  // find the URL in another state than the interface saw.
  switch (m.code) {
    case ZM_CMD_URLOPEN: {
      int r = MediaClockCreate(&u_->clock, 0);
      if (r == 0 && u_->urlKind != 1) r = ZM_ERR_NOT_SUPPORTED;
      EngineContext ctx = {e_, e_->queue, u_};
      if (r == 0) r = e_->plugins.createSource ? e_->plugins.createSource(ctx, &u_->source) : ZM_ERR_NOT_SUPPORTED;
      u_->phase = OPEN_SRC;
      if (r == 0) r = u_->source->Open();
      if (r != 0) Done(OPEN_SRC, r);
      return;
    }
    case ZM_CMD_URLCLOSE:
      if (u_->recordState != REC_IDLE) {
        // A running recording is finalised before the pipeline goes.
        u_->phase = CLOSE_REC;
        if (u_->recordState == REC_RUNNING) {
          u_->recordState = REC_STOPPING;
          u_->recorder->Stop();
        }
        return;
      }
      return Enter(CLOSE_PRS);
    case ZM_CMD_URLPLAY:
      if (s != ZRVMME_URL_OPENED && s != ZRVMME_URL_STOPPED) return EndFlow(ZM_CMD_ACK_URLPLAY, ZM_ERR_INVALID_STATE);
      return Enter(PLAY_SRC);
    case ZM_CMD_URLPAUSE:
      if (s != ZRVMME_URL_PLAYING && s != ZRVMME_URL_BUFFERING)
        return EndFlow(ZM_CMD_ACK_URLPAUSE, ZM_ERR_INVALID_STATE);
      return Enter(PAUSE_PRS);
    case ZM_CMD_URLRESUME:
      if (s != ZRVMME_URL_PAUSED) return EndFlow(ZM_CMD_ACK_URLRESUME, ZM_ERR_INVALID_STATE);
      return Enter(RESUME_PRS);
    case ZM_CMD_URLDISPLAYNEXTVIDEOFRAME:
      if (s != ZRVMME_URL_PAUSED && s != ZRVMME_URL_OPENED)
        return EndFlow(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME, ZM_ERR_INVALID_STATE);
      return Enter(NEXT_SRC);
    case ZM_CMD_URLSEEK:
    case ZM_CMD_URLDISPLAYPREVVIDEOFRAME: {
      if (m.code == ZM_CMD_URLSEEK) {
        u_->seekTarget = MmeMessageU64(&m);
      } else {
        if (s != ZRVMME_URL_PAUSED && s != ZRVMME_URL_OPENED)
          return EndFlow(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME, ZM_ERR_INVALID_STATE);
        EngineLock(e_);
        ZRVMME_TrackInfo* v = u_->videoTrackId ? UrlFindTrack(u_, u_->videoTrackId) : nullptr;
        uint64_t last = v ? v->lastPresentedTime : 0;
        EngineUnlock(e_);
        if (last == 0) return EndFlow(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME, ZM_ERR_NO_MORE_ITEMS);
        u_->seekTarget = last - 1;
      }
      u_->positionFound = 0;
      u_->seekResult = 0;
      u_->resumeAfterSeek = Playing();
      return Enter(u_->resumeAfterSeek ? SEEK_PAUSE_PRS : SEEK_SRC);
    }
    default:
      u_->pendingCommand = 0;
      return;
  }
}

void UrlMachine::OpenSourceOpened(int32_t r) {
  u_->sourceOpened = r == 0;
  if (r != 0) {
    SetState(ZRVMME_URL_OPENED);
    return EndFlow(ZM_CMD_ACK_URLOPEN, r);
  }
  // One video and one audio pipeline per URL: the first decodable track of
  // each media type gets it.
  EngineLock(e_);
  ZRVMME_TrackInfo* video = nullptr;
  ZRVMME_TrackInfo* audio = nullptr;
  for (uint16_t i = 0; i < u_->trackCount && i < ZRVMME_MAX_TRACKS; ++i) {
    ZRVMME_TrackInfo* t = u_->tracks[i];
    if (!t) continue;
    t->usable = 0;
    bool decodable = (t->mediaType == ZM_MEDIA_VIDEO || t->mediaType == ZM_MEDIA_AUDIO) &&
                     e_->plugins.isCodecSupported && e_->plugins.isCodecSupported(t->codec);
    if (!decodable) continue;
    if (t->mediaType == ZM_MEDIA_VIDEO && !video) video = t;
    if (t->mediaType == ZM_MEDIA_AUDIO && !audio) audio = t;
  }
  EngineUnlock(e_);
  if (!video && !audio) {
    SetState(ZRVMME_URL_OPENED);
    return EndFlow(ZM_CMD_ACK_URLOPEN, ZM_ERR_NOT_SUPPORTED);
  }
  EngineContext ctx = {e_, e_->queue, u_};
  int32_t firstError = 0;
  for (ZRVMME_TrackInfo* t : {video, audio}) {
    if (!t) continue;
    PipelineThread* dec = nullptr;
    PipelineThread* prs = nullptr;
    int cr = e_->plugins.createDecoder ? e_->plugins.createDecoder(ctx, t, &dec) : ZM_ERR_NOT_SUPPORTED;
    if (cr == 0)
      cr = e_->plugins.createPresenter ? e_->plugins.createPresenter(ctx, t->mediaType, t->trackId, &prs)
                                       : ZM_ERR_NOT_SUPPORTED;
    if (cr != 0) {
      delete dec;  // it has had no command yet
      if (!firstError) firstError = cr;
      continue;
    }
    EngineLock(e_);
    t->usable = 1;
    if (t->mediaType == ZM_MEDIA_VIDEO) {
      u_->videoDecoder = dec;
      u_->videoPresenter = prs;
      u_->videoTrackId = t->trackId;
    } else {
      u_->audioDecoder = dec;
      u_->audioPresenter = prs;
      u_->audioTrackId = t->trackId;
    }
    EngineUnlock(e_);
  }
  if (!u_->videoDecoder && !u_->audioDecoder) {
    SetState(ZRVMME_URL_OPENED);
    return EndFlow(ZM_CMD_ACK_URLOPEN, firstError);
  }
  // The decoder threads already run and read the recorder pointer under
  // the engine lock.
  Recorder* recorder = nullptr;
  if (e_->plugins.createRecorder && e_->plugins.createRecorder(ctx, &recorder) != 0) recorder = nullptr;
  EngineLock(e_);
  u_->recorder = recorder;
  EngineUnlock(e_);
  u_->flowResult = firstError;
  Enter(OPEN_CFG);
}

void UrlMachine::FreeThread(uint32_t p) {
  PipelineThread* t = ThreadOf(u_, p);
  EngineLock(e_);
  switch (p) {
    case P_VDEC:
      u_->videoDecoder = nullptr;
      break;
    case P_ADEC:
      u_->audioDecoder = nullptr;
      break;
    case P_VPRS:
      u_->videoPresenter = nullptr;
      break;
    case P_APRS:
      u_->audioPresenter = nullptr;
      break;
  }
  EngineUnlock(e_);
  delete t;
}

void UrlMachine::CloseFinish(int32_t r) {
  uint16_t id = u_->urlId;
  // Empty the slot first, under the lock, so that no interface call reaches
  // the record while it is freed.
  EngineLock(e_);
  u_->state = ZRVMME_URL_CLOSED;
  if (e_->slot == u_) e_->slot = nullptr;
  EngineUnlock(e_);
  EngineFreeUrl(u_);
  u_ = nullptr;
  Ack(e_, ZM_CMD_ACK_URLCLOSE, r, id, 0);
}

void UrlMachine::StreamConfig(uint16_t trackId) {
  EngineLock(e_);
  ZRVMME_TrackInfo* t = UrlFindTrack(u_, trackId);
  bool usable = t && t->usable;
  uint32_t media = t ? t->mediaType : 0;
  EngineUnlock(e_);
  if (!t) return;  // a track the URL does not have gets nothing
  uint32_t p = media == ZM_MEDIA_VIDEO ? P_VPRS : P_APRS;
  PipelineThread* prs = ThreadOf(u_, p);
  if (!usable || !prs || TrackOf(u_, p) != trackId || u_->pendingCommand == ZM_CMD_URLCLOSE)
    return Ack(e_, ZM_CMD_ACK_SETSTREAMCONFIG, ZM_ERR_NOT_SUPPORTED, u_->urlId, trackId);
  ++u_->configPending[p == P_VPRS ? 0 : 1];
  MmeMessage m = {};
  m.urlId = u_->urlId;
  m.trackId = trackId;
  m.code = ZM_PRS_CONFIGURE;
  prs->Command(m);
}

// ---- recording ----------------------------------------------------------------
void UrlMachine::FreeRecordPath() {
  EngineLock(e_);
  SysFree(u_->recordPath);
  u_->recordPath = nullptr;
  u_->recordPathBytes = 0;
  EngineUnlock(e_);
}

void UrlMachine::RecordStart() {
  if (u_->recordState != REC_IDLE || !u_->recorder || u_->pendingCommand == ZM_CMD_URLCLOSE) {
    bool busy = u_->recordState != REC_IDLE || u_->pendingCommand == ZM_CMD_URLCLOSE;
    if (u_->recordState == REC_IDLE) FreeRecordPath();
    return Ack(e_, ZM_CMD_ACK_URLRECORDSTART, busy ? ZM_ERR_INVALID_STATE : ZM_ERR_NOT_SUPPORTED, u_->urlId, 0);
  }
  u_->recordState = REC_STARTING;
  u_->recordStopAfterStart = false;
  u_->recorder->Start();
}

void UrlMachine::RecordStop() {
  switch (u_->recordState) {
    case REC_RUNNING:
      u_->recordState = REC_STOPPING;
      u_->recorder->Stop();
      return;
    case REC_STARTING:
      u_->recordStopAfterStart = true;
      return;
    case REC_STOPPING:
      return;  // the end under way answers this stop too
    default:
      // The start failed meanwhile: nothing runs to be ended.
      return Ack(e_, ZM_CMD_ACK_URLRECORDEND, ZM_ERR_INVALID_STATE, u_->urlId, 0);
  }
}

void UrlMachine::RecordStarted(int32_t r) {
  if (u_->recordState != REC_STARTING) return;
  if (r != 0) {
    // Without this the path would stay set: IsRecording true and every later
    // start refused until a stop that has nothing to end.
    u_->recordState = REC_IDLE;
    FreeRecordPath();
    Ack(e_, ZM_CMD_ACK_URLRECORDSTART, r, u_->urlId, 0);
    if (u_->recordStopAfterStart) Ack(e_, ZM_CMD_ACK_URLRECORDEND, r, u_->urlId, 0);
    if (u_->phase == CLOSE_REC) Done(CLOSE_REC, 0);
    return;
  }
  u_->recordState = REC_RUNNING;
  Ack(e_, ZM_CMD_ACK_URLRECORDSTART, 0, u_->urlId, 0);
  if (u_->recordStopAfterStart || u_->phase == CLOSE_REC) {
    u_->recordState = REC_STOPPING;
    u_->recorder->Stop();
  }
}

void UrlMachine::RecordEnded(int32_t r) {
  if (u_->recordState != REC_RUNNING && u_->recordState != REC_STOPPING) return;
  u_->recordState = REC_IDLE;
  FreeRecordPath();
  Ack(e_, ZM_CMD_ACK_URLRECORDEND, r, u_->urlId, 0);
  if (u_->phase == CLOSE_REC) Done(CLOSE_REC, 0);
}

// ---- events ----------------------------------------------------------------------
void UrlMachine::Event(const MmeMessage& m) {
  int32_t r = (int32_t)m.result;
  switch (m.code) {
    // Events that may come in any state.
    case ZM_SRC_EXCEPTION:
    case ZM_SRC_SETUP:
      // A camera that fails right after its reply does so while the open is
      // still being set up: the owner hears of it after the open's
      // acknowledgement, never before.
      if (u_->pendingCommand == ZM_CMD_URLOPEN) {
        u_->deferred.push_back(m);
        return;
      }
      if (m.code == ZM_SRC_SETUP) return Ack(e_, ZM_CMD_ACK_NOTIFY_SETUP, r, u_->urlId, 0);
      return Ack(e_, ZM_CMD_ACK_EXCEPTION, r, u_->urlId, 0, r == ZM_ERR_ANOTHER_USER ? m.param1 : 0, 0);
    case ZM_PRS_END_OF_STREAM:
      if (!SenderOf(u_, m)) return;
      if (u_->phase == SEEK_POSITION) SeekPlayingDone();
      if (!u_) return;
      SetState(ZRVMME_URL_PAUSED);
      return AckU64(e_, ZM_CMD_ACK_URLPLAYEND, r, u_->urlId, m.trackId, MmeMessageU64(&m));
    case ZM_DEC_POSITION_FOUND:
      if (u_->phase == SEEK_POSITION && SenderOf(u_, m) == P_VDEC) SeekPlayingDone();
      return;
    case ZM_REC_STARTED:
      return RecordStarted(r);
    case ZM_REC_ENDED:
      return RecordEnded(r);
    case ZM_REC_LIMIT:
      if (u_->recordState == REC_RUNNING) {
        u_->recordState = REC_STOPPING;
        u_->recorder->Stop();
      }
      return;
    case ZM_PRS_CONFIGURED: {
      uint32_t p = SenderOf(u_, m);
      uint32_t* pending = p == P_VPRS ? &u_->configPending[0] : p == P_APRS ? &u_->configPending[1] : nullptr;
      if (!pending || *pending == 0) return;
      --*pending;
      return Ack(e_, ZM_CMD_ACK_SETSTREAMCONFIG, r, u_->urlId, m.trackId);
    }
    default:
      break;
  }
  // Source events answer the source step that is waiting for them.
  uint32_t ph = u_->phase;
  switch (m.code) {
    case ZM_SRC_OPENED:
      if (ph == OPEN_SRC) Done(ph, r);
      return;
    case ZM_SRC_STARTED:
      if (ph == PLAY_SRC || ph == RESUME_SRC || ph == SEEK_START_SRC || ph == NEXT_SRC) Done(ph, r);
      return;
    case ZM_SRC_PAUSED:
      if (ph == PAUSE_SRC || ph == SEEK_PAUSE_SRC || ph == SEEK_REPAUSE_SRC || ph == NEXT_PAUSE_SRC) Done(ph, r);
      return;
    case ZM_SRC_SEEKED:
      if (ph == SEEK_SRC) Done(ph, r);
      return;
    case ZM_SRC_CLOSED:
      if (ph == CLOSE_SRC) CloseFinish(r);
      return;
    default:
      break;
  }
  // Pipeline replies count only when they are the step's expected code from
  // a thread the step addressed.
  uint32_t p = SenderOf(u_, m);
  if (!p || m.code != u_->expectedReply || !(u_->awaiting & p)) return;
  u_->awaiting &= ~p;
  if (m.code == ZM_DEC_CONFIGURED && r != 0 && u_->flowResult == 0) u_->flowResult = r;
  if (m.code == ZM_PRS_STEPPED) {
    u_->flowResult = r;
    u_->flowTime = MmeMessageU64(&m);
  }
  if (m.code == ZM_PRS_ENDED || m.code == ZM_DEC_ENDED) FreeThread(p);
  if (u_->awaiting == 0) Done(ph, m.code == ZM_PRS_STEPPED ? r : 0);
}

}  // namespace

void EngineFreeUrl(MmeUrl* u) {
  if (!u) return;
  delete u->videoPresenter;
  delete u->audioPresenter;
  delete u->videoDecoder;
  delete u->audioDecoder;
  delete u->recorder;
  delete u->source;
  MediaClockDestroy(u->clock);
  SysFree(u->url);
  SysFree(u->recordPath);
  SysFree(u->name);
  SysFree(u->serial);
  SysFree(u->userAgent);
  SysFree(u->firmware);
  delete u;
}

namespace {
thread_local const ZRVMME_Engine* t_workerOf = nullptr;
}

bool EngineOnWorkerThread(const ZRVMME_Engine* e) { return t_workerOf == e; }

void EngineWorkerMain(void* arg) {
  ZRVMME_Engine* e = static_cast<ZRVMME_Engine*>(arg);
  t_workerOf = e;
  Ack(e, ZM_CMD_ACK_START, 0, 0, 0);
  for (;;) {
    MmeMessage m = {};
    MsgQueueGet(e->queue, &m, true);
    if (m.code == ZM_CMD_QUIT) break;
    // The slot changes only on this thread (open sets it on the caller's,
    // before the command is posted), so reading it under the lock once is
    // enough for the message.
    EngineLock(e);
    MmeUrl* url = e->slot;
    EngineUnlock(e);
    if (!url || url->urlId != m.urlId) continue;  // for no open URL: dropped
    UrlMachine machine(e, url);
    if (m.code >= ZM_CMD_URLOPEN && m.code <= ZM_CMD_URLDISPLAYPREVVIDEOFRAME)
      machine.Command(m);
    else
      machine.Event(m);
  }
  SysSemPost(e->exitSem);
}
