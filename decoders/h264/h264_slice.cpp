// Slice header, slice data loop and the management of reference pictures.
#include <cstring>

#include "h264_context.h"

namespace h264 {
namespace {

// Turns one slice NAL unit into decoded macroblocks and, once a picture is whole, into an output
// buffer and updated references. DecodeSliceNal drives it: the header is parsed into a local copy,
// the parameter set activated, a new picture opened if needed, the reference list built, and then
// the macroblock loop runs. The steps share the context, above all dpb, whose entries name buffers
// in pool. Their order matters, because activation can close the open picture and opening a
// picture can change dpb before the list is read from it. Marking of the current picture waits
// until the last macroblock is decoded.
bool ParseSliceHeader(H264Context* c, int nal_unit_type, int nal_ref_idc, SliceHeader* sh) {
  BitReader& br = c->br;
  // Zeroing matters beyond tidiness: optional fields that the header leaves out read as 0, and the
  // range test on the marking operations also looks at operands that the given operation does not
  // carry.
  std::memset(sh, 0, sizeof(*sh));
  sh->idr = nal_unit_type == 5;
  sh->nal_ref_idc = nal_ref_idc;
  uint32_t first_mb = br.ReadUe();
  uint32_t slice_type = br.ReadUe();
  if (slice_type > 9) return false;
  // Types 5 to 9 mean the same as 0 to 4, so 7 becomes 2 (I) and 5 becomes 0 (P).
  slice_type %= 5;
  if (slice_type != 0 && slice_type != 2) return false;  // B, SP and SI are not supported
  if (sh->idr && slice_type != 2) return false;
  sh->slice_type = static_cast<int>(slice_type);
  uint32_t pps_id = br.ReadUe();
  if (pps_id >= kMaxPps || !c->pps[pps_id].valid) return false;
  const Pps& pps = c->pps[pps_id];
  const Sps& sps = c->sps[pps.sps_id];
  // The picture buffers and limits come from max_width and max_height, so a larger sequence
  // parameter set is turned away here, before Activate can switch to it.
  if (!sps.valid || sps.mb_width * 16 > c->max_width || sps.mb_height * 16 > c->max_height) return false;
  if (first_mb >= static_cast<uint32_t>(sps.mb_width * sps.mb_height)) return false;
  sh->first_mb = static_cast<int>(first_mb);
  sh->pps_id = static_cast<int>(pps_id);
  sh->frame_num = static_cast<int>(br.Read(sps.log2_max_frame_num));
  if (sh->idr) {
    uint32_t idr_pic_id = br.ReadUe();
    if (idr_pic_id > 65535) return false;
    sh->idr_pic_id = static_cast<int>(idr_pic_id);
    // StartPicture restarts the numbering at 0 for an IDR picture, so another frame_num would
    // contradict it.
    if (sh->frame_num != 0) return false;
  }
  // Pictures are output in decoding order, so the picture order count is only
  // read past.
  if (sps.poc_type == 0) {
    br.Read(sps.log2_max_poc_lsb);
    if (pps.pic_order_present) br.ReadSe();
  } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    br.ReadSe();
    if (pps.pic_order_present) br.ReadSe();
  }
  if (pps.redundant_pic_cnt_present) {
    uint32_t r = br.ReadUe();
    if (r > 127) return false;
    sh->redundant_pic_cnt = static_cast<int>(r);
  }
  sh->num_ref_idx_active = pps.num_ref_idx_default;
  if (sh->slice_type == 0) {
    if (br.ReadBit()) {
      uint32_t n = br.ReadUe();
      if (n > 15) return false;
      sh->num_ref_idx_active = static_cast<int>(n) + 1;
    }
    // The list has to fit the arrays in BuildRefList, which need one spare entry beyond the active
    // length. The test also covers the default taken from the picture parameter set.
    if (sh->num_ref_idx_active > kMaxRefFrames) return false;
    if (br.ReadBit()) {
      for (;;) {
        uint32_t idc = br.ReadUe();
        if (idc == 3) break;
        // At most one command per active index is accepted, which keeps the write position in
        // BuildRefList inside the list.
        if (idc > 3 || sh->num_reorder >= sh->num_ref_idx_active) return false;
        uint32_t v = br.ReadUe();
        if (v > 0x20000) return false;
        sh->reorder[sh->num_reorder].idc = idc;
        sh->reorder[sh->num_reorder].value = v;
        ++sh->num_reorder;
      }
    }
  }
  if (nal_ref_idc != 0) {
    if (sh->idr) {
      sh->no_output_of_prior_pics = br.ReadBit() != 0;
      sh->long_term_reference_flag = br.ReadBit() != 0;
    } else {
      sh->adaptive_marking = br.ReadBit() != 0;
      if (sh->adaptive_marking) {
        for (;;) {
          uint32_t op = br.ReadUe();
          if (op == 0) break;
          // The count is tested before the slot is taken, so a list that never sends the
          // terminating 0 cannot run past mmco.
          if (op > 6 || sh->num_mmco >= kMaxMmco) return false;
          Mmco& m = sh->mmco[sh->num_mmco++];
          m.op = static_cast<uint8_t>(op);
          if (op == 1 || op == 3) m.difference_of_pic_nums_minus1 = br.ReadUe();
          if (op == 2) m.long_term_pic_num = br.ReadUe();
          if (op == 3 || op == 6) m.long_term_frame_idx = br.ReadUe();
          if (op == 4) m.max_long_term_frame_idx_plus1 = br.ReadUe();
          // Frame indices and numbers of a frame-only stream stay below these.
          if (br.error || m.difference_of_pic_nums_minus1 > 65535 || m.long_term_pic_num > 15 ||
              m.long_term_frame_idx > 15 || m.max_long_term_frame_idx_plus1 > 16)
            return false;
        }
      }
    }
  }
  int32_t qp_delta = br.ReadSe();
  if (qp_delta < -51 || qp_delta > 51) return false;
  // The sum is clamped, not refused: an initial value of 40 with a delta of 20 gives 51.
  sh->qp = Clip3(0, 51, pps.pic_init_qp + qp_delta);
  if (pps.deblocking_filter_control_present) {
    uint32_t idc = br.ReadUe();
    if (idc > 2) return false;
    sh->disable_deblocking_filter_idc = static_cast<int>(idc);
    // With idc 1 the filter is off and the two offsets are not in the stream. Reading them anyway
    // would shift the parse of all that follows.
    if (idc != 1) {
      int32_t a = br.ReadSe();
      int32_t b = br.ReadSe();
      if (a < -6 || a > 6 || b < -6 || b > 6) return false;
      // The stream carries half the offset, so the accepted range of -6 to 6 becomes -12 to 12.
      sh->filter_offset_a = a * 2;
      sh->filter_offset_b = b * 2;
    }
  }
  // Reads past the end are caught once here, so the values parsed above count only if this returns
  // true.
  return !br.Overrun();
}

// Makes frame numbers comparable across the wrap: a number above the current one must come from
// before it. With max_frame_num 16 and current number 2, an entry numbered 14 becomes -2 and one
// numbered 1 stays 1, so the older frame sorts lower.
int FrameNumWrap(const H264Context* c, const RefEntry& e, int cur_frame_num) {
  return e.frame_num > cur_frame_num ? e.frame_num - c->max_frame_num : e.frame_num;
}

// Clears the whole array, not just dpb_size entries, because Activate may have just changed that
// size. The other fields keep old values and mean nothing while used is false.
void ClearDpb(H264Context* c) {
  for (int i = 0; i < kMaxRefFrames; ++i) {
    c->dpb[i].used = false;
    c->dpb[i].buffer = -1;
  }
}

// Frees the short-term frame with the smallest FrameNumWrap when the buffer is
// full. Returns false when it is full of long-term frames.
bool SlidingWindow(H264Context* c, int cur_frame_num) {
  int n = 0;
  int oldest = -1;
  for (int i = 0; i < c->dpb_size; ++i) {
    RefEntry& e = c->dpb[i];
    if (!e.used) continue;
    // Long-term frames count towards fullness although they are never the ones freed here.
    ++n;
    if (!e.long_term &&
        (oldest < 0 || FrameNumWrap(c, e, cur_frame_num) < FrameNumWrap(c, c->dpb[oldest], cur_frame_num)))
      oldest = i;
  }
  // With a slot still free nothing is dropped, so calling this before each insertion is harmless.
  if (n < c->dpb_size) return true;
  if (oldest < 0) return false;
  c->dpb[oldest].used = false;
  c->dpb[oldest].buffer = -1;
  return true;
}

// Returns the first unused index, or -1 when the buffer is full. Callers normally make room with
// SlidingWindow first.
int FreeSlot(H264Context* c) {
  for (int i = 0; i < c->dpb_size; ++i)
    if (!c->dpb[i].used) return i;
  return -1;
}

// Frame numbers skipped by the encoder become non-existing short-term frames
// before the picture is decoded, so that sliding window and list indexes stay
// as the encoder saw them.
void FillFrameNumGap(H264Context* c, int frame_num) {
  // The numbering is modular: with max_frame_num 16, previous 14 and current 1, the frames
  // inserted are 15 and 0.
  int missing = (c->prev_ref_frame_num + 1) % c->max_frame_num;
  // The caller must not pass a frame_num equal to prev_ref_frame_num, as the loop would then
  // insert nearly a full cycle of numbers before meeting it.
  while (missing != frame_num) {
    // Room is made relative to the number being inserted, not the final one, so a long gap pushes
    // out older frames one at a time, including those inserted earlier in this loop.
    if (!SlidingWindow(c, missing)) {
      c->status = kReference;
      return;
    }
    int slot = FreeSlot(c);
    if (slot < 0) {
      c->status = kReference;
      return;
    }
    RefEntry& e = c->dpb[slot];
    e.used = true;
    e.long_term = false;
    e.non_existing = true;
    e.frame_num = missing;
    e.long_term_frame_idx = 0;
    // No buffer belongs to a frame that was never decoded. The entry still takes a list position,
    // and -1 keeps it from blocking a pool buffer.
    e.buffer = -1;
    c->prev_ref_frame_num = missing;
    missing = (missing + 1) % c->max_frame_num;
  }
}

bool Activate(H264Context* c, int sps_id) {
  Sps& s = c->sps[sps_id];
  // Repeated slices of the same unchanged set leave here, which is what keeps references and the
  // open picture alive between slices.
  if (c->active_sps == sps_id && !s.changed) return true;
  // One buffer per reference plus one for the picture being decoded: 4 reference frames need 5,
  // and 0 are treated as 1 and need 2.
  int need = (s.num_ref_frames > 1 ? s.num_ref_frames : 1) + 1;
  // Sized for the largest picture the decoder was created for, so buffers already in the pool
  // still fit when another set with other dimensions is activated.
  size_t bytes = static_cast<size_t>(c->max_width) * c->max_height * 3 / 2 + kPicturePadding;
  // The pool only grows. If an allocation fails, the buffers obtained so far stay counted and the
  // old dimensions stay in force, so a later attempt continues from there.
  while (c->pool_count < need) {
    uint8_t* p = static_cast<uint8_t*>(c->alloc(bytes));
    if (!p) return false;
    if (c->zero_fill)
      c->zero_fill(p, bytes);
    else
      std::memset(p, 0, bytes);
    c->pool[c->pool_count++] = p;
  }
  c->width = s.mb_width * 16;
  c->height = s.mb_height * 16;
  c->mb_width = s.mb_width;
  c->mb_height = s.mb_height;
  c->mb_count = s.mb_width * s.mb_height;
  c->log2_max_frame_num = s.log2_max_frame_num;
  c->max_frame_num = 1 << s.log2_max_frame_num;
  c->num_ref_frames = s.num_ref_frames;
  c->dpb_size = s.num_ref_frames > 1 ? s.num_ref_frames : 1;
  // Old references are dropped because their samples were laid out for the previous dimensions.
  ClearDpb(c);
  c->prev_ref_frame_num = 0;
  c->max_long_term_frame_idx = -1;
  // Makes DecodeSliceNal treat the next slice as the start of a picture, whatever its header says.
  c->picture_open = false;
  c->current_buffer = 0;
  s.changed = false;
  c->active_sps = sps_id;
  return true;
}

void StartPicture(H264Context* c) {
  const SliceHeader& sh = c->sh;
  // A slice value of -1 marks a macroblock as not yet decoded. The slice loop uses it to find
  // overlaps and DeblockReadyRows to measure progress.
  for (int i = 0; i < c->mb_count; ++i) c->mbs[i].slice = -1;
  c->decoded_mbs = 0;
  c->raster_mbs = 0;
  c->deblocked_rows = 0;
  if (sh.idr) {
    ClearDpb(c);
    c->prev_ref_frame_num = 0;
    // A repeated number or its successor is no gap. With max_frame_num 16, going from 15 to 0 also
    // counts as a successor.
    c->max_long_term_frame_idx = -1;
  } else if (sh.frame_num != c->prev_ref_frame_num && sh.frame_num != (c->prev_ref_frame_num + 1) % c->max_frame_num) {
    FillFrameNumGap(c, sh.frame_num);
  }
  // Any buffer that no reference entry holds will do.
  for (int b = 0; b < c->pool_count; ++b) {
    bool held = false;
    for (int i = 0; i < c->dpb_size; ++i)
      if (c->dpb[i].used && c->dpb[i].buffer == b) held = true;
    if (!held) {
      c->current_buffer = b;
      break;
    }
  }
  c->picture_open = true;
  c->picture_broken = false;
  // These copies describe the open picture. Later slices are compared with them to notice a
  // boundary, and marking uses them at the end.
  c->picture_frame_num = sh.frame_num;
  c->picture_idr = sh.idr;
  c->picture_idr_pic_id = sh.idr_pic_id;
  c->picture_nal_ref_idc = sh.nal_ref_idc;
}

// Fills ref_list with dpb indexes, not buffer numbers, in default order and then applies the
// slice's reordering commands. A false return makes the caller refuse the slice.
bool BuildRefList(H264Context* c) {
  const SliceHeader& sh = c->sh;
  int n = sh.num_ref_idx_active;
  int shorts[kMaxRefFrames], longs[kMaxRefFrames];
  int ns = 0, nl = 0;
  for (int i = 0; i < c->dpb_size; ++i) {
    const RefEntry& e = c->dpb[i];
    if (!e.used) continue;
    if (e.long_term)
      longs[nl++] = i;
    else
      shorts[ns++] = i;
  }
  // Short-term by descending PicNum, long-term by ascending LongTermPicNum.
  for (int i = 0; i < ns; ++i)
    for (int j = i + 1; j < ns; ++j)
      if (FrameNumWrap(c, c->dpb[shorts[j]], sh.frame_num) > FrameNumWrap(c, c->dpb[shorts[i]], sh.frame_num)) {
        int t = shorts[i];
        shorts[i] = shorts[j];
        shorts[j] = t;
      }
  for (int i = 0; i < nl; ++i)
    for (int j = i + 1; j < nl; ++j)
      if (c->dpb[longs[j]].long_term_frame_idx < c->dpb[longs[i]].long_term_frame_idx) {
        int t = longs[i];
        longs[i] = longs[j];
        longs[j] = t;
      }
  int list[33];
  int k = 0;
  for (int i = 0; i < ns && k < n; ++i) list[k++] = shorts[i];
  for (int i = 0; i < nl && k < n; ++i) list[k++] = longs[i];
  // Unfilled positions are -1, so an index beyond the available references is recognisable.
  for (; k < 33; ++k) list[k] = -1;

  int pic_num_pred = sh.frame_num;
  int ref_idx = 0;
  for (int r = 0; r < sh.num_reorder; ++r) {
    const Reorder& cmd = sh.reorder[r];
    int target = -1;
    if (cmd.idc < 2) {
      int abs_diff = static_cast<int>(cmd.value) + 1;
      if (abs_diff > c->max_frame_num) return false;
      int no_wrap;
      if (cmd.idc == 0) {
        no_wrap = pic_num_pred - abs_diff;
        if (no_wrap < 0) no_wrap += c->max_frame_num;
      } else {
        no_wrap = pic_num_pred + abs_diff;
        if (no_wrap >= c->max_frame_num) no_wrap -= c->max_frame_num;
      }
      // The prediction moves on from command to command in its unwrapped form, so each difference
      // is relative to the previous command's result, not to the current picture.
      pic_num_pred = no_wrap;
      // Example with max_frame_num 16 and frame_num 2: a subtraction of 4 gives -2, wrapped to 14.
      // As 14 is above 2 it becomes -2 again, which is the FrameNumWrap of the entry numbered 14.
      int pic_num = no_wrap > sh.frame_num ? no_wrap - c->max_frame_num : no_wrap;
      for (int i = 0; i < ns; ++i)
        if (FrameNumWrap(c, c->dpb[shorts[i]], sh.frame_num) == pic_num) target = shorts[i];
    } else {
      for (int i = 0; i < nl; ++i)
        if (c->dpb[longs[i]].long_term_frame_idx == static_cast<int>(cmd.value)) target = longs[i];
    }
    // A command that names no present frame refuses the slice. The search covers all references,
    // also those the default list had to cut off at n.
    if (target < 0 || ref_idx >= n) {
      c->status = kSyntax;
      return false;
    }
    // Inserts the target and removes its later duplicate. For A, B, C and target C the shift gives
    // C, A, B, C, and compaction leaves C, A, B. The extra position at index n holds the
    // pushed-out entry meanwhile.
    for (int i = n; i > ref_idx; --i) list[i] = list[i - 1];
    list[ref_idx++] = target;
    int w = ref_idx;
    for (int i = ref_idx; i <= n; ++i)
      if (list[i] != target) list[w++] = list[i];
    for (; w <= n; ++w) list[w] = -1;
  }
  c->ref_list_len = n;
  for (int i = 0; i < 32; ++i) c->ref_list[i] = i < n ? list[i] : -1;
  return true;
}

// Updates the references after a picture with nonzero nal_ref_idc and stores that picture. The
// commands come from c->sh, the header of the slice that completed it, and run in stream order
// because later ones depend on earlier ones.
void MarkCurrent(H264Context* c) {
  const SliceHeader& sh = c->sh;
  int frame_num = c->picture_frame_num;
  bool long_term = false;
  int long_idx = 0;
  bool mmco5 = false;
  if (sh.idr) {
    if (sh.long_term_reference_flag) {
      long_term = true;
      // An IDR picture kept as long-term takes index 0, so index 0 is also the highest one
      // allowed.
      c->max_long_term_frame_idx = 0;
    } else {
      c->max_long_term_frame_idx = -1;
    }
  } else if (sh.adaptive_marking) {
    for (int m = 0; m < sh.num_mmco; ++m) {
      const Mmco& op = sh.mmco[m];
      // This can be negative and then names a frame from before the wrap: with max_frame_num 16,
      // frame number 1 and a coded value of 2 it is -2, matching entry 14.
      int pic_num_x = frame_num - (static_cast<int>(op.difference_of_pic_nums_minus1) + 1);
      switch (op.op) {
        case 1:
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (e.used && !e.long_term && FrameNumWrap(c, e, frame_num) == pic_num_x) {
              e.used = false;
              e.buffer = -1;
            }
          }
          break;
        case 2:
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (e.used && e.long_term && e.long_term_frame_idx == static_cast<int>(op.long_term_pic_num)) {
              e.used = false;
              e.buffer = -1;
            }
          }
          break;
        case 3: {
          int idx = static_cast<int>(op.long_term_frame_idx);
          // Indexes above the limit set by operation 4 are rejected. The break leaves only the
          // switch, so the remaining operations still run.
          if (idx > c->max_long_term_frame_idx) {
            c->status = kReference;
            break;
          }
          int found = -1;
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (e.used && !e.long_term && FrameNumWrap(c, e, frame_num) == pic_num_x) found = i;
          }
          if (found < 0) {
            c->status = kReference;
            break;
          }
          // One long-term index may name just one frame, so its former holder is released before
          // the index is handed over.
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (i != found && e.used && e.long_term && e.long_term_frame_idx == idx) {
              e.used = false;
              e.buffer = -1;
            }
          }
          c->dpb[found].long_term = true;
          c->dpb[found].long_term_frame_idx = idx;
          break;
        }
        case 4: {
          int max_plus1 = static_cast<int>(op.max_long_term_frame_idx_plus1);
          // A coded 0 gives -1, which allows no long-term frames and makes the loop below release
          // all of them.
          c->max_long_term_frame_idx = max_plus1 - 1;
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (e.used && e.long_term && e.long_term_frame_idx > c->max_long_term_frame_idx) {
              e.used = false;
              e.buffer = -1;
            }
          }
          break;
        }
        case 5:
          ClearDpb(c);
          c->max_long_term_frame_idx = -1;
          mmco5 = true;
          break;
        case 6: {
          int idx = static_cast<int>(op.long_term_frame_idx);
          if (idx > c->max_long_term_frame_idx) {
            c->status = kReference;
            break;
          }
          // The old holder of the index goes first. This also may free the slot the current
          // picture needs, since no sliding window runs on this path.
          for (int i = 0; i < c->dpb_size; ++i) {
            RefEntry& e = c->dpb[i];
            if (e.used && e.long_term && e.long_term_frame_idx == idx) {
              e.used = false;
              e.buffer = -1;
            }
          }
          long_term = true;
          long_idx = idx;
          break;
        }
      }
    }
  } else {
    if (!SlidingWindow(c, frame_num)) c->status = kReference;
  }
  // After operation 5 the picture is stored as number 0, so the following frame_num is compared
  // with 0 and not with the number in its header.
  if (mmco5) frame_num = 0;
  int slot = FreeSlot(c);
  if (slot < 0 && !long_term) {
    // A stream that marks more frames than it declared: keep decoding by
    // dropping the oldest short-term frame.
    SlidingWindow(c, frame_num);
    slot = FreeSlot(c);
  }
  if (slot < 0) {
    c->status = kReference;
  } else {
    RefEntry& e = c->dpb[slot];
    e.used = true;
    e.long_term = long_term;
    e.non_existing = false;
    e.frame_num = frame_num;
    e.long_term_frame_idx = long_idx;
    e.buffer = c->current_buffer;
  }
  c->prev_ref_frame_num = frame_num;
}

// After macroblock raster_mbs was decoded: counts the macroblocks decoded
// from the picture's start on (also those of slices that came early) and
// filters every row whose lower neighbour row is complete.
void DeblockReadyRows(H264Context* c) {
  while (c->raster_mbs < c->mb_count && c->mbs[c->raster_mbs].slice != -1) ++c->raster_mbs;
  // The last complete row is held back because intra prediction in the row below needs its samples
  // before deblocking. With 2 macroblocks per row and 4 decoded, ready is 1 and just row 0 is
  // filtered.
  const int ready = c->raster_mbs / c->mb_width - 1;
  if (ready > c->deblocked_rows) {
    DeblockRows(c, c->deblocked_rows, ready);
    c->deblocked_rows = ready;
  }
}

void FinishPicture(H264Context* c) {
  // Picks up the rows DeblockReadyRows left, among them the bottom row, which has no lower
  // neighbour to wait for.
  DeblockRows(c, c->deblocked_rows, c->mb_height);
  c->output_buffer = c->current_buffer;
  // A non-reference picture is output without entering dpb, and prev_ref_frame_num keeps its
  // value.
  if (c->picture_nal_ref_idc != 0) MarkCurrent(c);
  c->picture_open = false;
}

}  // namespace

// Returns 1 when this slice completed a picture and 0 otherwise. Zero alone is no error, since a
// picture may need more slices; failures are told by status.
int DecodeSliceNal(H264Context* c, int nal_unit_type, int nal_ref_idc) {
  SliceHeader sh;
  if (!ParseSliceHeader(c, nal_unit_type, nal_ref_idc, &sh)) {
    c->status = kSliceRefused;
    return 0;
  }
  // A redundant copy leaves before any picture state is touched, so it can arrive in the middle of
  // an open picture.
  if (sh.redundant_pic_cnt > 0) return 0;
  if (nal_unit_type == 5) c->idr_seen = true;
  const Pps& pps = c->pps[sh.pps_id];
  if (!Activate(c, pps.sps_id)) {
    c->status = kReference;
    return 0;
  }
  // Besides first_mb_in_slice 0, these changes show that the first slice of a
  // new picture was lost: the unfinished picture is then dropped, not merged.
  bool new_picture = !c->picture_open || sh.first_mb == 0 || sh.frame_num != c->picture_frame_num ||
                     sh.idr != c->picture_idr || (sh.idr && sh.idr_pic_id != c->picture_idr_pic_id) ||
                     (sh.nal_ref_idc == 0) != (c->picture_nal_ref_idc == 0);
  // StartPicture and BuildRefList read the header from the context, so it has to be stored before
  // either runs.
  c->sh = sh;
  c->cur_pps = &pps;
  if (new_picture) StartPicture(c);
  // The list is built for each P slice, as reordering commands may differ between slices of one
  // picture.
  if (sh.slice_type == 0 && !BuildRefList(c)) {
    c->status = kSliceRefused;
    return 0;
  }

  c->current_slice = ++c->slice_counter;
  BitReader& br = c->br;
  int mb = sh.first_mb;
  uint32_t st = kOk;
  for (;;) {
    if (sh.slice_type == 0) {
      uint32_t run = br.ReadUe();
      // At this point mb is below mb_count, so the difference is positive. In a picture of 4
      // macroblocks, a run of 3 from macroblock 1 fits and a run of 4 does not.
      if (run > static_cast<uint32_t>(c->mb_count - mb)) {
        st = kBeyondPicture;
        break;
      }
      // The run in pieces that end at the end of a macroblock row or before
      // a macroblock already decoded.
      for (uint32_t k = 0; k < run;) {
        // With 4 macroblocks per row, a run of 7 from macroblock 2 is decoded in pieces of 2, 4
        // and 1.
        const int row_end = (mb / c->mb_width + 1) * c->mb_width;
        int n = 0;
        while (k + n < run && mb + n < row_end && c->mbs[mb + n].slice == -1) ++n;
        if (n == 0) {
          st = kTwiceOrUnavailable;
          break;
        }
        st = DecodeSkipRun(c, mb, n);
        if (st) break;
        // Tested before mb moves on: only a piece that starts at the first undecoded macroblock
        // can extend the contiguous part.
        if (mb == c->raster_mbs) DeblockReadyRows(c);
        mb += n;
        k += static_cast<uint32_t>(n);
      }
      if (st) break;
      // A slice may end with skipped macroblocks. After a run of 0 a coded macroblock has to
      // follow, so the end is not tested then.
      if (run > 0 && !br.MoreRbspData()) break;
    }
    if (mb >= c->mb_count) {
      st = kBeyondPicture;
      break;
    }
    if (c->mbs[mb].slice != -1) {
      st = kTwiceOrUnavailable;
      break;
    }
    st = DecodeMacroblock(c, mb);
    if (st) break;
    if (mb == c->raster_mbs) DeblockReadyRows(c);
    ++mb;
    if (br.Overrun()) {
      st = kMbParse;
      break;
    }
    if (!br.MoreRbspData()) break;
    // Data remains but the picture has no macroblock left for it, which is an error and not a
    // normal end.
    if (mb >= c->mb_count) {
      st = kBeyondPicture;
      break;
    }
  }
  if (st) {
    c->status = kSliceLoop;
    // The mark lasts until the next StartPicture, so later slices are still decoded but the
    // picture is not output.
    c->picture_broken = true;
    return 0;
  }
  if (c->decoded_mbs < c->mb_count) return 0;
  // The damaged picture is closed without deblocking its remaining rows, output or marking, so the
  // references stay as they were.
  if (c->picture_broken) {
    c->picture_open = false;
    return 0;
  }
  FinishPicture(c);
  return 1;
}

}  // namespace h264
