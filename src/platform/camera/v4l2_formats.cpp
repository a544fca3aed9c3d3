#include "platform/camera/v4l2_formats.hpp"

#include <linux/videodev2.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/camera/camera_modes.hpp"
#include "platform/camera/v4l2_ioctl.hpp"
#include "platform/os_error.hpp"

namespace ruvovi {
namespace {

std::optional<FrameFormat> frame_format_of(std::uint32_t code) {
  switch (code) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return FrameFormat::Mjpeg;
    case V4L2_PIX_FMT_YUYV:
      return FrameFormat::Yuyv;
    case V4L2_PIX_FMT_NV12:
      return FrameFormat::Nv12;
    case V4L2_PIX_FMT_GREY:
      return FrameFormat::Gray;
    case V4L2_PIX_FMT_RGB24:
      return FrameFormat::RawRgb;
    case V4L2_PIX_FMT_BGR24:
      return FrameFormat::RawBgr;
    default:
      return std::nullopt;
  }
}

// Calls `each` for index 0, 1, ... until the driver says there are no more (EINVAL).
template <class Query, class Each>
Result<void> enumerate(int fd, unsigned long request, Query query, Each each) {
  for (query.index = 0;; ++query.index) {
    Query asked = query;
    if (v4l2_ioctl(fd, request, &asked) < 0) {
      if (errno == EINVAL) return {};
      return fail("camera formats cannot be listed: " + os_error_text(errno));
    }
    if (!each(asked)) return {};
  }
}

Result<std::vector<std::uint32_t>> rates_of_size(int fd, std::uint32_t code, CameraSize size) {
  v4l2_frmivalenum query{};
  query.pixel_format = code;
  query.width = size.width;
  query.height = size.height;
  std::vector<std::uint32_t> rates;
  auto listed = enumerate(fd, VIDIOC_ENUM_FRAMEINTERVALS, query, [&](const v4l2_frmivalenum& i) {
    if (i.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (auto rate = rate_of_interval(i.discrete.numerator, i.discrete.denominator))
        rates.push_back(*rate);
      return true;
    }
    rates = rates_of_interval_range({i.stepwise.min.numerator, i.stepwise.min.denominator},
                                    {i.stepwise.max.numerator, i.stepwise.max.denominator});
    return false;
  });
  if (!listed) return fail(std::move(listed.error()));
  return rates;
}

Result<std::vector<CameraSize>> sizes_of_code(int fd, std::uint32_t code) {
  v4l2_frmsizeenum query{};
  query.pixel_format = code;
  std::vector<CameraSize> sizes;
  auto listed = enumerate(fd, VIDIOC_ENUM_FRAMESIZES, query, [&](const v4l2_frmsizeenum& s) {
    if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({s.discrete.width, s.discrete.height});
      return true;
    }
    sizes = sizes_of_range({{s.stepwise.min_width, s.stepwise.min_height},
                            {s.stepwise.max_width, s.stepwise.max_height},
                            {s.stepwise.step_width, s.stepwise.step_height}});
    return false;
  });
  if (!listed) return fail(std::move(listed.error()));
  return sizes;
}

}  // namespace

Result<std::vector<V4l2Format>> list_v4l2_formats(int fd) {
  std::vector<std::uint32_t> codes;
  v4l2_fmtdesc query{};
  query.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  auto listed = enumerate(fd, VIDIOC_ENUM_FMT, query, [&](const v4l2_fmtdesc& description) {
    if (frame_format_of(description.pixelformat)) codes.push_back(description.pixelformat);
    return true;
  });
  if (!listed) return fail(std::move(listed.error()));
  std::vector<V4l2Format> formats;
  for (std::uint32_t code : codes) {
    RUVOVI_TRY(sizes, sizes_of_code(fd, code));
    for (CameraSize size : sizes) {
      RUVOVI_TRY(rates, rates_of_size(fd, code, size));
      for (std::uint32_t rate : rates)
        formats.push_back({{size.width, size.height, rate, *frame_format_of(code)}, code});
    }
  }
  return formats;
}

}  // namespace ruvovi
