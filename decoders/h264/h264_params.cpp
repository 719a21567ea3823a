// Sequence and picture parameter sets.
//
// A set with values this decoder cannot honour is refused and never stored:
// an out-of-range field would otherwise size reads, shifts and tables later.
// Streams that need tools outside Baseline CAVLC progressive decoding (High
// profiles, interlace, CABAC, slice groups, weighted prediction) are refused
// here too, so that their slices find no parameter set instead of misparsing.
#include "h264_context.h"

namespace h264 {

void ParseSps(H264Context* c) {
  BitReader& br = c->br;
  int profile_idc = static_cast<int>(br.Read(8));
  br.Skip(16);  // constraint flags, reserved bits, level_idc
  uint32_t id = br.ReadUe();
  if (id >= kMaxSps) {
    c->status = kSpsRange;
    return;
  }
  // The High family carries chroma format, bit depth and scaling lists here.
  if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 || profile_idc == 44 ||
      profile_idc == 83 || profile_idc == 86 || profile_idc == 118 || profile_idc == 128 || profile_idc == 138 ||
      profile_idc == 139 || profile_idc == 134 || profile_idc == 135) {
    c->status = kSpsRange;
    return;
  }
  Sps s = {};
  s.profile_idc = profile_idc;
  uint32_t log2_fn = br.ReadUe();
  if (log2_fn > 12) {
    c->status = kSpsRange;
    return;
  }
  s.log2_max_frame_num = static_cast<int>(log2_fn) + 4;
  uint32_t poc_type = br.ReadUe();
  if (poc_type > 2) {
    c->status = kSpsRange;
    return;
  }
  s.poc_type = static_cast<int>(poc_type);
  if (poc_type == 0) {
    uint32_t l = br.ReadUe();
    if (l > 12) {
      c->status = kSpsRange;
      return;
    }
    s.log2_max_poc_lsb = static_cast<int>(l) + 4;
  } else if (poc_type == 1) {
    s.delta_pic_order_always_zero = br.ReadBit() != 0;
    br.ReadSe();  // offset_for_non_ref_pic
    br.ReadSe();  // offset_for_top_to_bottom_field
    uint32_t n = br.ReadUe();
    if (n > 255) {
      c->status = kSpsRange;
      return;
    }
    for (uint32_t i = 0; i < n; ++i) br.ReadSe();
  }
  uint32_t refs = br.ReadUe();
  if (refs > static_cast<uint32_t>(c->ref_capacity)) {
    c->status = kSpsRange;
    return;
  }
  s.num_ref_frames = static_cast<int>(refs);
  s.gaps_allowed = br.ReadBit() != 0;
  uint32_t w = br.ReadUe();
  uint32_t h = br.ReadUe();
  if (w > 1023 || h > 1023) {
    c->status = kSpsRange;
    return;
  }
  s.mb_width = static_cast<int>(w) + 1;
  s.mb_height = static_cast<int>(h) + 1;
  bool frame_mbs_only = br.ReadBit() != 0;
  if (!frame_mbs_only || br.Overrun()) {
    c->status = kSpsRange;
    return;
  }
  // direct_8x8_inference, cropping and VUI are not needed for decoding.
  s.valid = true;
  if (profile_idc > 66) c->status = kProfileAbove66;

  Sps& old = c->sps[id];
  bool same = old.valid && old.profile_idc == s.profile_idc && old.log2_max_frame_num == s.log2_max_frame_num &&
              old.poc_type == s.poc_type && old.log2_max_poc_lsb == s.log2_max_poc_lsb &&
              old.delta_pic_order_always_zero == s.delta_pic_order_always_zero &&
              old.num_ref_frames == s.num_ref_frames && old.gaps_allowed == s.gaps_allowed &&
              old.mb_width == s.mb_width && old.mb_height == s.mb_height;
  // A repeated identical set (cameras send one before every IDR picture) must
  // not re-activate and drop the reference pictures.
  s.changed = same ? old.changed : true;
  old = s;
}

void ParsePps(H264Context* c) {
  BitReader& br = c->br;
  uint32_t id = br.ReadUe();
  uint32_t sps_id = br.ReadUe();
  if (id >= kMaxPps || sps_id >= kMaxSps || !c->sps[sps_id].valid) {
    c->status = kPpsRange;
    return;
  }
  Pps p = {};
  p.sps_id = static_cast<int>(sps_id);
  bool cabac = br.ReadBit() != 0;
  p.pic_order_present = br.ReadBit() != 0;
  uint32_t slice_groups_minus1 = br.ReadUe();
  if (cabac || slice_groups_minus1 != 0) {
    c->status = kPpsRange;
    return;
  }
  uint32_t l0 = br.ReadUe();
  uint32_t l1 = br.ReadUe();
  if (l0 > 31 || l1 > 31) {
    c->status = kPpsRange;
    return;
  }
  p.num_ref_idx_default = static_cast<int>(l0) + 1;
  bool weighted_pred = br.ReadBit() != 0;
  br.Read(2);  // weighted_bipred_idc: B slices are refused anyway
  if (weighted_pred) {
    c->status = kPpsRange;
    return;
  }
  int32_t qp = br.ReadSe();
  int32_t qs = br.ReadSe();
  int32_t cqo = br.ReadSe();
  if (qp < -26 || qp > 25 || qs < -26 || qs > 25 || cqo < -12 || cqo > 12) {
    c->status = kPpsRange;
    return;
  }
  p.pic_init_qp = qp + 26;
  p.chroma_qp_index_offset = cqo;
  p.deblocking_filter_control_present = br.ReadBit() != 0;
  p.constrained_intra_pred = br.ReadBit() != 0;
  p.redundant_pic_cnt_present = br.ReadBit() != 0;
  if (br.Overrun()) {
    c->status = kPpsRange;
    return;
  }
  // transform_8x8_mode and the scaling matrices of the High profiles follow
  // only in their streams, whose sequence parameter sets are refused.
  p.valid = true;
  c->pps[id] = p;
}

}  // namespace h264
