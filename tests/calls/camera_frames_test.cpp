// Which camera format a capture opens, how a camera's ranges become formats, and how each
// frame format decodes, including frames made to break the decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "calls/camera_format.hpp"
#include "calls/camera_frame_decoding.hpp"
#include "platform/camera/camera_modes.hpp"
#include "platform/camera/v4l2_camera.hpp"
#include "support/temp_folder.hpp"
#include "support/test_camera.hpp"

namespace ruvovi::calls {
namespace {

using F = FrameFormat;

struct ChoiceCase {
  const char* name;
  std::vector<CameraFormat> formats;
  // Empty when no listed format can be used.
  std::optional<CameraFormat> chosen;
};

TEST(CameraFormatChoice, NotSmallerFirstThenNearestSizeThenNearestRate) {
  const CameraFormat hd30{1280, 720, 30, F::RawRgb};
  // Size is settled before rate: 1280 x 720 at 15 beats 1920 x 1080 at 30. The pixel format gives
  // no preference, so in a full tie the listing order decides. Being smaller does not rule a
  // format out: 640 x 480 NV12 is taken when the only other one is gray.
  const std::vector<ChoiceCase> cases = {
      {"larger beats closer", {{640, 480, 30, F::RawRgb}, hd30}, hd30},
      {"nearer size",
       {{1920, 1080, 30, F::Yuyv}, {1280, 720, 15, F::Yuyv}},
       CameraFormat{1280, 720, 15, F::Yuyv}},
      {"nearer rate", {hd30, {1280, 720, 25, F::RawRgb}}, CameraFormat{1280, 720, 25, F::RawRgb}},
      {"a full tie keeps the first",
       {{1280, 720, 30, F::Mjpeg}, {1280, 720, 30, F::Yuyv}},
       CameraFormat{1280, 720, 30, F::Mjpeg}},
      {"the first of the other order",
       {{1280, 720, 30, F::Yuyv}, {1280, 720, 30, F::Mjpeg}},
       CameraFormat{1280, 720, 30, F::Yuyv}},
      {"gray is skipped however near",
       {{960, 540, 24, F::Gray}, {640, 480, 30, F::Nv12}},
       CameraFormat{640, 480, 30, F::Nv12}},
      {"gray only", {{960, 540, 24, F::Gray}, {1280, 720, 30, F::Gray}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const ChoiceCase& c : cases)
    EXPECT_EQ(choose_camera_format(c.formats, kCameraTarget), c.chosen) << c.name;
}

TEST(CameraModes, IntervalsAndRangesBecomeRatesAndSizes) {
  struct RateCase {
    std::uint32_t numerator, denominator;
    std::optional<std::uint32_t> rate;
  };
  // The rate is the inverse of the interval, rounded to the nearest whole number: 30000 / 1001 is
  // 29.97 and gives 30, and an interval of 2 / 1 is half a frame per second and gives 1. A zero
  // denominator gives rate 0, while a zero numerator has no inverse and gives no rate.
  for (const RateCase& c : std::vector<RateCase>{{1001, 30000, 30},
                                                 {1, 30, 30},
                                                 {1001, 60000, 60},
                                                 {333333, 10000000, 30},
                                                 {2, 1, 1},
                                                 {1, 0, 0},
                                                 {0, 30, std::nullopt}})
    EXPECT_EQ(rate_of_interval(c.numerator, c.denominator), c.rate)
        << c.numerator << "/" << c.denominator;

  struct SizeCase {
    const char* name;
    SizeRange range;
    std::vector<CameraSize> sizes;
  };
  // Each range is smallest, largest, step. The result is the first size on the step grid that
  // reaches 960 x 540, then the largest. In the stepwise case the width is 160 + 50 * 16 = 960 and
  // the height 120 + 53 * 8 = 544, as 52 steps reach only 536. If either side of the largest falls
  // short, the largest stands alone; equal sizes are listed once, and a zero step counts as 1.
  const std::vector<SizeCase> sizes = {
      {"stepwise", {{160, 120}, {1920, 1080}, {16, 8}}, {{960, 544}, {1920, 1080}}},
      {"continuous", {{1, 1}, {4096, 2160}, {1, 1}}, {{960, 540}, {4096, 2160}}},
      {"below the wanted size", {{160, 120}, {640, 480}, {16, 16}}, {{640, 480}}},
      {"tall enough, not wide enough", {{160, 120}, {800, 1080}, {1, 1}}, {{800, 1080}}},
      {"starting above it", {{1280, 720}, {1920, 1080}, {8, 8}}, {{1280, 720}, {1920, 1080}}},
      {"aligned is the largest", {{320, 180}, {960, 540}, {640, 360}}, {{960, 540}}},
      {"a zero step", {{100, 100}, {2000, 2000}, {0, 0}}, {{960, 540}, {2000, 2000}}},
  };
  for (const SizeCase& c : sizes) EXPECT_EQ(sizes_of_range(c.range), c.sizes) << c.name;

  // The two ends of the range give the rates, the shortest interval first. Equal rates are listed
  // once, and an end without a rate, such as 0 / 30, is left out.
  EXPECT_EQ(rates_of_interval_range({1, 30}, {1, 5}), (std::vector<std::uint32_t>{30, 5}));
  EXPECT_EQ(rates_of_interval_range({1, 30}, {1, 30}), (std::vector<std::uint32_t>{30}));
  EXPECT_EQ(rates_of_interval_range({1001, 30000}, {1, 1}), (std::vector<std::uint32_t>{30, 1}));
  EXPECT_EQ(rates_of_interval_range({0, 30}, {1, 2}), (std::vector<std::uint32_t>{2}));
}

struct DecodeCase {
  const char* name;
  CameraFrame frame;
  std::vector<std::uint8_t> rgb;  // empty: a decode error
};

TEST(CameraFrameDecoding, RawFormatsFollowTheIntegerFormulas) {
  // Two YUYV pixels share one chroma pair, so 3 pixels need two groups, or 8 bytes, and the last
  // luma byte goes unused. The expected bytes agree with the integer BT.601 conversion: luma 100
  // with chroma 150 and 60 gives green 37104 / 256 = 144.9, cut to 144, and a negative red,
  // clamped to 0. NV12 needs width * height * 3 / 2 bytes exactly. With both sides 1 << 20, the
  // pixel count wraps to 0 in 32 bits, so such a side must be refused before any size is computed
  // that way.
  const std::vector<DecodeCase> cases = {
      {"YUYV black and white", {{16, 128, 235, 128}, 2, 1, F::Yuyv}, {0, 0, 0, 255, 255, 255}},
      {"YUYV red and a paler red", {{81, 90, 126, 240}, 2, 1, F::Yuyv}, {255, 0, 0, 255, 52, 51}},
      {"YUYV rounded down, clamped",
       {{100, 150, 100, 60}, 2, 1, F::Yuyv},
       {0, 144, 142, 0, 144, 142}},
      {"YUYV of an odd pixel count",
       {{16, 128, 235, 128, 126, 128, 0, 128}, 3, 1, F::Yuyv},
       {0, 0, 0, 255, 255, 255, 128, 128, 128}},
      {"YUYV length not a multiple of 4", {{16, 128, 235, 128, 16, 128}, 3, 1, F::Yuyv}, {}},
      {"YUYV too short", {{16, 128, 235, 128}, 2, 2, F::Yuyv}, {}},
      {"NV12 2 x 2",
       {{16, 235, 81, 100, 90, 240}, 2, 2, F::Nv12},
       {179, 0, 0, 255, 179, 178, 255, 0, 0, 255, 22, 21}},
      {"NV12 chroma by column pair",
       {{126, 126, 126, 126, 126, 126, 126, 126, 128, 128, 90, 240}, 4, 2, F::Nv12},
       {128, 128, 128, 128, 128, 128, 255, 52, 51, 255, 52, 51,
        128, 128, 128, 128, 128, 128, 255, 52, 51, 255, 52, 51}},
      {"NV12 of odd width", {std::vector<std::uint8_t>(9, 16), 3, 2, F::Nv12}, {}},
      {"NV12 of odd height", {std::vector<std::uint8_t>(9, 16), 2, 3, F::Nv12}, {}},
      {"NV12 too short", {std::vector<std::uint8_t>(5, 16), 2, 2, F::Nv12}, {}},
      {"NV12 too long", {std::vector<std::uint8_t>(7, 16), 2, 2, F::Nv12}, {}},
      {"RGB copied", {{1, 2, 3, 4, 5, 6}, 2, 1, F::RawRgb}, {1, 2, 3, 4, 5, 6}},
      {"BGR swapped", {{1, 2, 3, 4, 5, 6}, 2, 1, F::RawBgr}, {3, 2, 1, 6, 5, 4}},
      {"RGB too short", {{1, 2, 3, 4, 5}, 2, 1, F::RawRgb}, {}},
      {"gray is not decoded", {{1, 2}, 2, 1, F::Gray}, {}},
      {"no pixels", {{}, 0, 0, F::RawRgb}, {}},
      {"a side too large for any camera", {{1, 2, 3}, 1u << 20, 1u << 20, F::RawRgb}, {}},
  };
  RgbImage image;  // one for all, as a capture keeps it
  for (const DecodeCase& c : cases) {
    auto decoded = decode_camera_frame(c.frame, image);
    // An empty expectation stands for an error, which is why a frame without pixels has to be
    // refused rather than decoded to nothing.
    if (c.rgb.empty()) {
      EXPECT_FALSE(decoded.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
    // The whole buffer is compared, so bytes left from an earlier, larger frame would fail: the 4
    // x 2 case fills 24 bytes and the 2 x 1 cases after it only 6.
    EXPECT_EQ(image.rgb, c.rgb) << c.name;
    EXPECT_EQ(image.width * image.height * 3, c.rgb.size()) << c.name;
  }
}

// The JPEG without its Huffman-table segments, as webcams send Motion-JPEG.
std::vector<std::uint8_t> without_huffman_tables(const std::vector<std::uint8_t>& jpeg) {
  // Copies the two-byte start marker, then walks the segments. The input must be a well-formed
  // JPEG, as segment lengths are not checked against its end.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  // Stops at the start-of-scan marker 0xda, because compressed data follows it and can no longer
  // be walked by lengths.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff && jpeg[at + 1] != 0xda) {
    // The length is big-endian and counts its own two bytes but not the marker. Bytes 0x00 0x1f
    // mean 31, so the whole segment takes 33 bytes and at moves on by that much.
    const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (jpeg[at + 1] != 0xc4)
      out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    at += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

TEST(CameraFrameDecoding, MotionJpegWithAndWithoutTablesAndBroken) {
  const CameraFormat format{64, 48, 30, F::Mjpeg};
  const auto jpeg = testing::solid_frame_bytes(format, 200, 40, 120);
  auto frame = [&](std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    return CameraFrame{std::move(bytes), width, height, F::Mjpeg};
  };
  RgbImage whole, untabled, broken_image;
  auto decoded = decode_camera_frame(frame(jpeg, 64, 48), whole);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(whole.rgb.size(), 64u * 48 * 3);
  // Row 24, column 32 of a 64-pixel-wide image: pixel 1568, so its red byte is at 4704. The
  // tolerance of 6 allows for JPEG loss.
  const std::size_t centre = (24 * 64 + 32) * 3;
  EXPECT_NEAR(whole.rgb[centre], 200, 6);
  EXPECT_NEAR(whole.rgb[centre + 1], 40, 6);
  EXPECT_NEAR(whole.rgb[centre + 2], 120, 6);

  const auto bare = without_huffman_tables(jpeg);
  // Proves that tables were really removed; otherwise the next decode would only repeat the first.
  ASSERT_LT(bare.size(), jpeg.size());
  auto decoded_bare = decode_camera_frame(frame(bare, 64, 48), untabled);
  ASSERT_TRUE(decoded_bare.has_value()) << decoded_bare.error();
  // Equality is exact because Huffman coding is lossless: with the right default tables the same
  // coefficients come out, and so the same pixels.
  EXPECT_EQ(untabled.rgb, whole.rgb);

  const std::vector<std::uint8_t> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  std::vector<std::uint8_t> garbage(jpeg.size(), 0x5a);
  std::vector<std::uint8_t> header_only(jpeg.begin(), jpeg.begin() + 200);
  // The last two frames hold an intact 64 x 48 JPEG, refused only because the format claims
  // another size, once larger and once smaller.
  for (const auto& [name, broken] : std::vector<std::pair<const char*, CameraFrame>>{
           {"truncated", frame(truncated, 64, 48)},
           {"header only", frame(header_only, 64, 48)},
           {"not a JPEG", frame(garbage, 64, 48)},
           {"empty", frame({}, 64, 48)},
           {"smaller than its format", frame(jpeg, 128, 96)},
           {"larger than its format", frame(jpeg, 32, 24)}}) {
    EXPECT_FALSE(decode_camera_frame(broken, broken_image).has_value()) << name;
  }
}

TEST(V4l2Cameras, AMachineWithoutVideoNodesHasNoCamera) {
  testing::TempFolder no_cameras("ruvovi-no-cameras-");
  const auto devices = no_cameras.path();
  auto none = open_first_v4l2_camera(devices);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no camera found");
  // Nodes that are no video devices are passed over.
  std::ofstream(devices / "video0") << "not a device";
  std::ofstream(devices / "video1x") << "not a node";
  auto still_none = open_first_v4l2_camera(devices);
  ASSERT_FALSE(still_none.has_value());
  EXPECT_EQ(still_none.error(), "no camera found");
}

}  // namespace
}  // namespace ruvovi::calls
