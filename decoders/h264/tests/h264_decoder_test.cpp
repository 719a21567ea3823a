// Behaviour of the decoder on small hand-built streams: refusals, picture
// boundaries, reference bookkeeping and the NAL extraction. Sample-exactness
// against ffmpeg lives in ffmpeg_match.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoders/cpu/tests/misaligned_stack.h"
#include "decoders/h264/h264_context.h"
#include "decoders/h264/h264_decoder.h"

namespace {

// Builds small H.264 streams bit by bit and checks how the decoder reacts to them. Field structs
// with valid defaults describe the parameter sets and slices, so a test changes just what it is
// about; the builder functions turn them into NAL units, and a wrapper feeds these to the decoder
// one per call. Checks look at the return value, the status and, for reference handling, the
// decoder's context. Parameter sets have to be fed before the slices that use them. The last test
// bypasses the wrapper to count allocations.
class Bits {
 public:
  // Writes the low n bits of v, highest first, as the syntax expects.
  void U(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  // Unsigned Exp-Golomb code: as many zeros as there are bits after the leading one of v + 1, then
  // v + 1 itself. For 3 that is 4, binary 100, written as 00100.
  void Ue(uint32_t v) {
    // Widened to 64 bits so that adding 1 to the largest 32-bit value does not wrap to 0.
    uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    U(0, len);
    for (int i = len; i >= 0; --i) Bit(static_cast<int>((x >> i) & 1));
  }
  // Signed values alternate around zero: 1 becomes 1, -1 becomes 2, 2 becomes 3 and -27 becomes
  // 54.
  void Se(int32_t v) { Ue(v > 0 ? 2 * v - 1 : -2 * v); }
  void Bit(int b) {
    cur_ = static_cast<uint8_t>((cur_ << 1) | (b & 1));
    if (++n_ == 8) {
      bytes_.push_back(cur_);
      n_ = 0;
      cur_ = 0;
    }
  }
  // rbsp_trailing_bits, then the NAL header and emulation prevention.
  std::vector<uint8_t> Nal(int ref_idc, int type) {
    // The stop bit is followed by zeros up to a byte boundary, so no partial byte is left in cur_.
    // This appends to the payload, so a builder yields one unit only.
    Bit(1);
    while (n_) Bit(0);
    // For a sequence parameter set, ref_idc 3 and type 7 give 0x67.
    std::vector<uint8_t> out = {static_cast<uint8_t>((ref_idc << 5) | type)};
    int zeros = 0;
    for (uint8_t b : bytes_) {
      // After two zero bytes, a byte of 0 to 3 would look like a start code or an escape, so 00 00
      // 01 is sent as 00 00 03 01. The count restarts after the inserted byte.
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

// The defaults describe a 32 x 32 Baseline stream with one reference frame. frame_num has 4 bits
// and so wraps at 16, and picture order count type 2 adds no fields to the slice header.
struct SpsFields {
  int profile = 66;
  int id = 0;
  int log2_fn_minus4 = 0;
  int poc_type = 2;
  int log2_poc_minus4 = 0;
  int refs = 1;
  int mb_w = 2, mb_h = 2;
  int frame_mbs_only = 1;
};

std::vector<uint8_t> Sps(const SpsFields& f) {
  Bits b;
  b.U(f.profile, 8);
  b.U(0, 8);
  b.U(30, 8);
  b.Ue(f.id);
  // High profile inserts these fields before the frame number length. Without them a decoder that
  // did parse the set would read all later fields at the wrong place.
  if (f.profile == 100) {
    b.Ue(1);  // chroma_format_idc
    b.Ue(0);
    b.Ue(0);
    b.U(0, 2);
  }
  b.Ue(f.log2_fn_minus4);
  b.Ue(f.poc_type);
  if (f.poc_type == 0) b.Ue(f.log2_poc_minus4);
  b.Ue(f.refs);
  b.U(0, 1);
  // Sizes are coded minus 1 and in macroblocks, so the default of 2 is written as 1.
  b.Ue(f.mb_w - 1);
  b.Ue(f.mb_h - 1);
  b.U(f.frame_mbs_only, 1);
  // Present just for streams that allow fields, which the interlaced refusal case needs.
  if (!f.frame_mbs_only) b.U(0, 1);
  b.U(1, 1);
  b.U(0, 1);
  b.U(0, 1);
  return b.Nal(3, 7);
}

// The defaults are accepted; nonzero cabac, slice_groups_minus1 or weighted each select a feature
// the decoder refuses.
struct PpsFields {
  int id = 0, sps_id = 0;
  int cabac = 0, slice_groups_minus1 = 0, weighted = 0;
  int redundant = 0;
};

std::vector<uint8_t> Pps(const PpsFields& f) {
  Bits b;
  b.Ue(f.id);
  b.Ue(f.sps_id);
  b.U(f.cabac, 1);
  b.U(0, 1);
  b.Ue(f.slice_groups_minus1);
  if (f.slice_groups_minus1) b.Ue(0);
  // Both default reference counts are coded minus 1, so P slices use a single reference unless
  // they override it.
  b.Ue(0);
  b.Ue(0);
  b.U(f.weighted, 1);
  b.U(0, 2);
  // A coded 0 means an initial QP of 26.
  b.Se(0);
  b.Se(0);
  b.Se(0);
  // Obliges each slice to carry disable_deblocking_filter_idc, which Slice writes.
  b.U(1, 1);  // deblocking_filter_control_present
  b.U(0, 1);
  b.U(f.redundant, 1);
  return b.Nal(3, 8);
}

struct SliceFields {
  bool idr = true;
  int ref_idc = 3;
  int slice_type = 7;
  int first_mb = 0;
  int mbs = 4;  // macroblocks coded in this slice
  int frame_num = 0;
  int log2_fn = 4;
  int redundant_cnt = -1;  // -1: the parameter set has no redundant_pic_cnt
  bool mmco5 = false;
  int qp_delta_in_mb = 0;
  int cbp_code = -1;  // >= 0: code I_NxN macroblocks with this coded_block_pattern
};

// I slices code flat I_16x16 DC macroblocks; P slices skip every macroblock.
std::vector<uint8_t> Slice(const SliceFields& f) {
  Bits b;
  b.Ue(f.first_mb);
  b.Ue(f.slice_type);
  b.Ue(0);
  b.U(f.frame_num, f.log2_fn);
  // idr_pic_id is 0 in each IDR slice, so successive IDR pictures are told apart by first_mb being
  // 0.
  if (f.idr) b.Ue(0);
  // Must be set exactly when the picture parameter set announces the field; a mismatch shifts the
  // rest of the header.
  if (f.redundant_cnt >= 0) b.Ue(f.redundant_cnt);
  bool p = f.slice_type % 5 == 0;
  if (p) {
    b.U(0, 1);  // num_ref_idx_active_override_flag
    b.U(0, 1);  // ref_pic_list_reordering_flag
  }
  // Marking syntax exists for reference pictures only, and its form depends on whether the slice
  // is IDR.
  if (f.ref_idc) {
    if (f.idr) {
      b.U(0, 1);
      b.U(0, 1);
    } else if (f.mmco5) {
      b.U(1, 1);
      b.Ue(5);
      // A 0 ends the list of marking operations.
      b.Ue(0);
    } else {
      b.U(0, 1);
    }
  }
  b.Se(0);  // slice_qp_delta
  // The value 1 also means that no filter offsets follow.
  b.Ue(1);  // deblocking off
  if (p) {
    // One skip run covers the whole slice and no macroblock data follows it.
    b.Ue(f.mbs);
  } else {
    for (int i = 0; i < f.mbs; ++i) {
      if (f.cbp_code >= 0) {
        b.Ue(0);  // I_NxN
        for (int k = 0; k < 16; ++k) b.U(1, 1);
        b.Ue(0);
        // The code is an index that the decoder maps to a pattern, not the pattern itself. No
        // residual is written after it.
        b.Ue(f.cbp_code);
        continue;
      }
      b.Ue(3);  // I_16x16, DC prediction, no coded blocks
      b.Ue(0);
      b.Se(f.qp_delta_in_mb);
      b.U(1, 1);  // coeff_token: no DC coefficients
    }
  }
  return b.Nal(f.ref_idc, f.idr ? 5 : 1);
}

void* Alloc(size_t n) { return std::malloc(n); }
int Zero(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}

// Owns a decoder for the length of a test, so its memory is released also when an assertion ends
// the test early.
class Decoder {
 public:
  explicit Decoder(uint32_t w = 32, uint32_t h = 32) { EXPECT_EQ(H264DecCreate(w, h, 16, Alloc, Zero, &h_), 0); }
  ~Decoder() { H264DecDestroy(&h_, std::free); }
  int Feed(std::vector<uint8_t> nal) {
    // The handle keeps a pointer into this buffer and the decoder rewrites the payload in place,
    // so the unit is held here and not in a temporary.
    buf_ = std::move(nal);
    h_.data = buf_.data();
    h_.length = static_cast<uint32_t>(buf_.size());
    return H264DecDecode(&h_);
  }
  uint32_t Status() const { return h_.context->status; }
  H264DecHandle& Handle() { return h_; }
  h264::H264Context* Ctx() { return h_.context; }

 private:
  H264DecHandle h_ = {};
  std::vector<uint8_t> buf_;
};

TEST(H264Decoder, FlatIdrPictureDecodesToMidGrey) {
  Decoder d;
  EXPECT_EQ(d.Feed(Sps({})), 0);
  EXPECT_EQ(d.Feed(Pps({})), 0);
  ASSERT_EQ(d.Feed(Slice({})), 1);
  EXPECT_EQ(d.Handle().output_width, 32u);
  EXPECT_EQ(d.Handle().output_height, 32u);
  // Luma and both chroma planes together are 1536 bytes. DC prediction without neighbours gives
  // 128, and later macroblocks repeat it from their neighbours because no residual is coded.
  for (int i = 0; i < 32 * 32 * 3 / 2; ++i) ASSERT_EQ(d.Handle().picture[i], 128) << i;
}

// Windows may enter a thread or callback with the stack aligned to 4 bytes
// only; the entry points must realign it for the code below them.
TEST(H264Decoder, DecodesOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([] {
    Decoder d;
    EXPECT_EQ(d.Feed(Sps({})), 0);
    EXPECT_EQ(d.Feed(Pps({})), 0);
    ASSERT_EQ(d.Feed(Slice({})), 1);
    for (int i = 0; i < 32 * 32 * 3 / 2; ++i) ASSERT_EQ(d.Handle().picture[i], 128) << i;
  });
}

// One deviation from a valid stream, with the status it should cause while the parameter sets are
// read and whether a picture still comes out.
struct RefusalCase {
  const char* name;
  std::function<void(SpsFields*, PpsFields*, SliceFields*)> change;
  uint32_t status_after_sets;  // status of the last parameter-set call
  bool picture;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SetsAndSlices) {
  const RefusalCase& c = GetParam();
  SpsFields s;
  PpsFields p;
  SliceFields sl;
  c.change(&s, &p, &sl);
  Decoder d;
  d.Feed(Sps(s));
  // Saved at once because the next call sets the status anew.
  uint32_t sps_status = d.Status();
  d.Feed(Pps(p));
  uint32_t pps_status = d.Status();
  // The status of the picture parameter set counts if it is nonzero, otherwise that of the
  // sequence parameter set, so one expected value serves faults in either.
  EXPECT_EQ(pps_status ? pps_status : sps_status, c.status_after_sets);
  EXPECT_EQ(d.Feed(Slice(sl)), c.picture ? 1 : 0);
  if (!c.picture) {
    EXPECT_NE(d.Status(), 0u);
  }
}

// Status 3 for Main profile is a notice and the stream still decodes, while 5 goes with a refused
// set. B slices and oversized pictures pass the parameter sets with 0 and are turned away only at
// the slice header.
INSTANTIATE_TEST_SUITE_P(
    H264Decoder, Refusal,
    ::testing::Values(
        RefusalCase{"Baseline", [](SpsFields*, PpsFields*, SliceFields*) {}, 0, true},
        RefusalCase{"MainProfileUsedAllTheSame", [](SpsFields* s, PpsFields*, SliceFields*) { s->profile = 77; }, 3,
                    true},
        RefusalCase{"HighProfile", [](SpsFields* s, PpsFields*, SliceFields*) { s->profile = 100; }, 5, false},
        RefusalCase{"Interlaced", [](SpsFields* s, PpsFields*, SliceFields*) { s->frame_mbs_only = 0; }, 5, false},
        RefusalCase{"Log2MaxFrameNumAbove16", [](SpsFields* s, PpsFields*, SliceFields*) { s->log2_fn_minus4 = 13; }, 5,
                    false},
        RefusalCase{"Log2MaxPocLsbAbove16",
                    [](SpsFields* s, PpsFields*, SliceFields*) {
                      s->poc_type = 0;
                      // Stored minus 4, so 13 asks for 17 bits, one more than allowed.
                      s->log2_poc_minus4 = 13;
                    },
                    5, false},
        RefusalCase{"TooManyReferenceFrames", [](SpsFields* s, PpsFields*, SliceFields*) { s->refs = 17; }, 5, false},
        RefusalCase{"Cabac", [](SpsFields*, PpsFields* p, SliceFields*) { p->cabac = 1; }, 5, false},
        RefusalCase{"SliceGroups", [](SpsFields*, PpsFields* p, SliceFields*) { p->slice_groups_minus1 = 1; }, 5,
                    false},
        RefusalCase{"WeightedPrediction", [](SpsFields*, PpsFields* p, SliceFields*) { p->weighted = 1; }, 5, false},
        RefusalCase{"BSlice", [](SpsFields*, PpsFields*, SliceFields* sl) { sl->slice_type = 6; }, 0, false},
        RefusalCase{"LargerThanCreated",
                    [](SpsFields* s, PpsFields*, SliceFields* sl) {
                      s->mb_w = 3;
                      // Three by two macroblocks, so the slice is complete for its size and the
                      // width of 48 against 32 is the sole reason to refuse it.
                      sl->mbs = 6;
                    },
                    0, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// One change that leaves the slice header valid and makes the macroblock data fail.
struct MbFaultCase {
  const char* name;
  std::function<void(SliceFields*)> change;
};

class MacroblockFault : public ::testing::TestWithParam<MbFaultCase> {};

TEST_P(MacroblockFault, EndsTheSliceWithoutAPicture) {
  Decoder d;
  d.Feed(Sps({}));
  d.Feed(Pps({}));
  SliceFields sl;
  GetParam().change(&sl);
  EXPECT_EQ(d.Feed(Slice(sl)), 0);
  // The same status is expected for all these faults, since DecodeSliceNal reports any failure
  // inside its loop this way.
  EXPECT_EQ(d.Status(), static_cast<uint32_t>(h264::kSliceLoop));
  // The next intact picture decodes.
  EXPECT_EQ(d.Feed(Slice({})), 1);
}

// Each value lies just outside its range: the QP delta may be -26 to 25, the pattern code 0 to 47,
// and the picture has 4 macroblocks. The fifth is noticed because data remains after the fourth.
INSTANTIATE_TEST_SUITE_P(
    H264Decoder, MacroblockFault,
    ::testing::Values(MbFaultCase{"QpDeltaAbove25", [](SliceFields* s) { s->qp_delta_in_mb = 26; }},
                      MbFaultCase{"QpDeltaBelowMinus26", [](SliceFields* s) { s->qp_delta_in_mb = -27; }},
                      MbFaultCase{"CodedBlockPattern48", [](SliceFields* s) { s->cbp_code = 48; }},
                      MbFaultCase{"MoreMacroblocksThanPicture", [](SliceFields* s) { s->mbs = 5; }}),
    [](const ::testing::TestParamInfo<MbFaultCase>& i) { return std::string(i.param.name); });

TEST(H264Decoder, NonIdrSliceBeforeFirstIdrIsRefused) {
  Decoder d;
  d.Feed(Sps({}));
  d.Feed(Pps({}));
  SliceFields p;
  p.idr = false;
  p.slice_type = 5;
  p.frame_num = 1;
  EXPECT_EQ(d.Feed(Slice(p)), 0);
  // This status, and not kSliceLoop, shows that the slice was stopped before its macroblocks were
  // tried.
  EXPECT_EQ(d.Status(), static_cast<uint32_t>(h264::kSliceRefused));
  EXPECT_EQ(d.Feed(Slice({})), 1);
  // The identical slice works now, as the IDR picture supplies the reference and frame number 1
  // directly follows its 0.
  EXPECT_EQ(d.Feed(Slice(p)), 1);
}

TEST(H264Decoder, TwoSlicePictureIsOutputOnItsLastSlice) {
  Decoder d;
  d.Feed(Sps({}));
  d.Feed(Pps({}));
  SliceFields a;
  a.mbs = 3;
  SliceFields b;
  b.first_mb = 3;
  b.mbs = 1;
  // Three of four macroblocks are decoded, so the picture stays open and nothing is output.
  EXPECT_EQ(d.Feed(Slice(a)), 0);
  EXPECT_EQ(d.Feed(Slice(b)), 1);
  // A picture whose first slice is missing is never output.
  EXPECT_EQ(d.Feed(Slice(b)), 0);
}

TEST(H264Decoder, APictureWithAFailedSliceIsNeverOutput) {
  Decoder d;
  d.Feed(Sps({}));
  d.Feed(Pps({}));
  SliceFields bad;
  bad.mbs = 1;
  bad.qp_delta_in_mb = 26;
  SliceFields rest;
  rest.first_mb = 1;
  rest.mbs = 3;
  EXPECT_EQ(d.Feed(Slice(bad)), 0);
  // Every macroblock has been visited once, but one of them failed.
  EXPECT_EQ(d.Feed(Slice(rest)), 0);
  // A slice with first_mb 0 opens a new picture, which clears the mark left by the failed one.
  EXPECT_EQ(d.Feed(Slice({})), 1);
}

TEST(H264Decoder, RedundantSliceChangesNothing) {
  Decoder d;
  d.Feed(Sps({}));
  PpsFields pf;
  pf.redundant = 1;
  d.Feed(Pps(pf));
  SliceFields a;
  a.mbs = 3;
  a.redundant_cnt = 0;
  SliceFields r = a;
  // The redundant slice covers the whole picture and starts at macroblock 0. Had it been decoded,
  // it would have started a new picture and completed it by itself.
  r.mbs = 4;
  r.redundant_cnt = 1;
  SliceFields b;
  b.first_mb = 3;
  b.mbs = 1;
  b.redundant_cnt = 0;
  EXPECT_EQ(d.Feed(Slice(a)), 0);
  EXPECT_EQ(d.Feed(Slice(r)), 0);
  EXPECT_EQ(d.Status(), 0u);
  // Completion here proves that the picture opened by the first slice survived the redundant one.
  EXPECT_EQ(d.Feed(Slice(b)), 1);
}

TEST(H264Decoder, SeiAndUnknownUnitsSetStatus1) {
  Decoder d;
  d.Feed(Sps({}));
  d.Feed(Pps({}));
  EXPECT_EQ(d.Feed({0x06, 0x05, 0x01, 0x00, 0x80}), 0);
  EXPECT_EQ(d.Status(), 1u);
  EXPECT_EQ(d.Feed({0x09, 0xF0}), 0);  // access unit delimiter
  // Status belongs to the latest call, so the 1 from the unit before is gone.
  EXPECT_EQ(d.Status(), 0u);
  EXPECT_EQ(d.Feed(Slice({})), 1);
}

TEST(H264Decoder, OutputSizeFollowsTheActivatedSequenceParameterSet) {
  // Created larger than both sets need, so that neither is refused for its size.
  Decoder d(64, 64);
  d.Feed(Sps({}));
  SpsFields other;
  other.id = 1;
  // This set describes 64 x 16, which could not be confused with the expected 32 x 32.
  other.mb_w = 4;
  other.mb_h = 1;
  d.Feed(Sps(other));  // received later, never used
  d.Feed(Pps({}));
  ASSERT_EQ(d.Feed(Slice({})), 1);
  EXPECT_EQ(d.Handle().output_width, 32u);
  EXPECT_EQ(d.Handle().output_height, 32u);
}

TEST(H264Decoder, FrameNumGapInsertsNonExistingFramesBeforeThePicture) {
  Decoder d;
  SpsFields s;
  // Four entries hold frames 0 to 3 at once, so the sliding window drops none of them before the
  // check.
  s.refs = 4;
  d.Feed(Sps(s));
  d.Feed(Pps({}));
  ASSERT_EQ(d.Feed(Slice({})), 1);
  SliceFields p;
  p.idr = false;
  p.slice_type = 5;
  p.frame_num = 1;
  ASSERT_EQ(d.Feed(Slice(p)), 1);
  // frame_num 2 and 3 are missing: they are inserted before frame 4 is
  // decoded, so its reference index 0 names the missing frame 3, which holds
  // no samples, and the picture is refused.
  p.frame_num = 4;
  EXPECT_EQ(d.Feed(Slice(p)), 0);
  std::vector<int> nums, missing;
  for (int i = 0; i < 4; ++i) {
    const h264::RefEntry& e = d.Ctx()->dpb[i];
    ASSERT_TRUE(e.used);
    nums.push_back(e.frame_num);
    if (e.non_existing) missing.push_back(e.frame_num);
  }
  // Sorted because which slot a frame lands in is not part of what is tested.
  std::sort(nums.begin(), nums.end());
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(nums, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(missing, (std::vector<int>{2, 3}));
}

TEST(H264Decoder, MemoryManagementOperation5EmptiesTheReferences) {
  Decoder d;
  SpsFields s;
  s.refs = 3;
  d.Feed(Sps(s));
  d.Feed(Pps({}));
  ASSERT_EQ(d.Feed(Slice({})), 1);
  SliceFields p;
  p.idr = false;
  p.slice_type = 5;
  p.frame_num = 1;
  ASSERT_EQ(d.Feed(Slice(p)), 1);
  p.frame_num = 2;
  p.mmco5 = true;
  // The picture itself is decoded with its references intact; the operation takes effect when the
  // finished picture is marked.
  ASSERT_EQ(d.Feed(Slice(p)), 1);
  int used = 0;
  for (int i = 0; i < 3; ++i) used += d.Ctx()->dpb[i].used;
  EXPECT_EQ(used, 1);  // only the current picture, now with frame_num 0
  // The next frame_num is compared with 0: 2 leaves frame_num 1 missing.
  p.mmco5 = false;
  // The result is not checked: index 0 of this slice is the inserted frame, which has no samples.
  // The insertion itself is what matters.
  d.Feed(Slice(p));
  int missing = -1;
  for (int i = 0; i < 3; ++i)
    if (d.Ctx()->dpb[i].used && d.Ctx()->dpb[i].non_existing) missing = d.Ctx()->dpb[i].frame_num;
  EXPECT_EQ(missing, 1);
}

TEST(H264Decoder, StartCodeModeAndEmulationPrevention) {
  Decoder d;
  // 00 00 03 inside the unit is dropped; 00 00 01 ends it.
  std::vector<uint8_t> data = {0x00, 0x00, 0x01, 0x06, 0x11, 0x00, 0x00, 0x03,
                               0x01, 0x80, 0x00, 0x00, 0x01, 0x09, 0xF0};
  H264DecHandle& h = d.Handle();
  h.start_code_mode = 1;
  h.data = data.data();
  h.length = static_cast<uint32_t>(data.size());
  EXPECT_EQ(H264DecDecode(&h), 0);
  EXPECT_EQ(h.nal_unit_type, 6u);
  // Three start code bytes and seven bytes of the unit, counted as they were before the escape
  // byte was removed. The next call can begin at the following start code.
  EXPECT_EQ(h.bytes_used, 10u);
  EXPECT_EQ(data[4], 0x11);
  EXPECT_EQ(data[7], 0x01);  // payload moved up over the dropped 03
  EXPECT_EQ(data[8], 0x80);

  // Zeros without a closing 01 are no start code, so no unit is found.
  std::vector<uint8_t> none = {0x00, 0x00, 0x00, 0x00};
  h.data = none.data();
  h.length = 4;
  EXPECT_EQ(H264DecDecode(&h), 0);
  EXPECT_EQ(d.Status(), static_cast<uint32_t>(h264::kNoNal));

  h.start_code_mode = 0;
  h.length = 0;
  EXPECT_EQ(H264DecDecode(&h), 0);
  EXPECT_EQ(d.Status(), static_cast<uint32_t>(h264::kNoNal));
}

TEST(H264Decoder, ParseOnlyExaminesTheHeader) {
  Decoder d;
  d.Handle().parse_only = 1;
  EXPECT_EQ(d.Feed(Sps({})), 0);
  EXPECT_EQ(d.Handle().nal_unit_type, 7u);
  EXPECT_EQ(d.Handle().nal_ref_idc, 3u);
  // The unit was recognised but its content not stored, so a caller can inspect types without
  // changing the decoder.
  EXPECT_FALSE(d.Ctx()->sps[0].valid);
}

}  // namespace

namespace {

// Shared by the test and its allocator, which is a plain function without state of its own. The
// test resets it before creating the decoder.
size_t g_allocations = 0;
void* CountingAlloc(size_t n) {
  ++g_allocations;
  return std::malloc(n);
}
int ZeroFill(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}

// Memory is taken when the decoder is created and when a sequence parameter
// set is activated (its picture buffers), never per picture: a stream of
// 16 reference frames allocates nothing after its first picture, whatever
// follows.
TEST(H264Decoder, NoAllocationAfterTheFirstPicture) {
  H264DecHandle h = {};
  g_allocations = 0;
  ASSERT_EQ(H264DecCreate(64, 64, 16, CountingAlloc, ZeroFill, &h), 0);
  std::vector<uint8_t> nal;
  auto feed = [&](std::vector<uint8_t> n) {
    // Kept outside the lambda because the handle still points at the bytes after the call returns.
    nal = std::move(n);
    h.data = nal.data();
    h.length = static_cast<uint32_t>(nal.size());
    return H264DecDecode(&h);
  };
  SpsFields sps;
  // Activation then needs 17 buffers, 16 references and the current picture.
  sps.refs = 16;
  feed(Sps(sps));
  feed(Pps({}));
  ASSERT_EQ(feed(Slice({})), 1);
  // Taken after the first slice, not after the parameter sets, because the set is activated by the
  // slice that uses it.
  const size_t after_first = g_allocations;
  // Past the sixteenth the sliding window frees a reference per picture.
  for (int i = 1; i < 60; ++i) {
    SliceFields p;
    p.idr = false;
    p.slice_type = 5;
    // The 4-bit frame_num wraps to 0 after 15, which is the expected successor, so no missing
    // frames are inserted.
    p.frame_num = i % 16;
    ASSERT_EQ(feed(Slice(p)), 1) << i;
  }
  EXPECT_EQ(g_allocations, after_first);
  H264DecDestroy(&h, std::free);
}

}  // namespace
