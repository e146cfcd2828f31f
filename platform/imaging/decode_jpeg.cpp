// JPEG through libjpeg(-turbo). libjpeg reports fatal errors by calling
// error_exit, whose default ends the process; here it jumps back to the
// decode instead. Only C data lives in the frames that the jump leaves.

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/imaging/decoders.h"

namespace img::detail {
namespace {

// A progressive file can hold any number of scans, each of which makes
// libjpeg walk the whole coefficient buffer again; real encoders write a
// dozen or so.
constexpr int kMaxScans = 1000;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(errors->jump, 1);
}

// Warnings (a truncated file, a bad Huffman code) leave a partly grey
// picture, which is what a preview of a damaged recovered file should show.
void OnJpegMessage(j_common_ptr, int) {}
void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    OnJpegError(cinfo);
  }
}

// Converts one CMYK row to pixels. Files with an Adobe marker store the
// inks inverted, which is what nearly every CMYK JPEG is.
void CmykRowToArgb(const JSAMPLE* row, std::uint32_t width, bool inverted, std::uint32_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += 4) {
    std::uint32_t c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[x] = Argb(255, c * k / 255, m * k / 255, y * k / 255);
  }
}

// What the jump may leave behind: everything the decode writes outside
// libjpeg is reached through this, never through locals of DecodeJpegC.
struct JpegJob {
  std::span<const std::uint8_t> bytes;
  const DecodeLimits* limits;
  Purpose purpose;
  DecodeResult* result;
  jpeg_progress_mgr* progress;
  PixelSize box;
  std::vector<JSAMPLE> cmykRow;
};

// What the header read by jpeg_read_header says.
ImageInfo HeaderInfo(const jpeg_decompress_struct& cinfo) {
  ImageInfo info;
  info.width = cinfo.image_width;
  info.height = cinfo.image_height;
  info.bitsPerPixel = cinfo.num_components * cinfo.data_precision;
  info.progressive = cinfo.progressive_mode != 0;
  if (cinfo.saw_JFIF_marker && cinfo.X_density != 0 && cinfo.Y_density != 0) {
    if (cinfo.density_unit == 1) {
      info.xDpi = cinfo.X_density;
      info.yDpi = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
      info.xDpi = DpiFromPerMetre(cinfo.X_density * 100.0);
      info.yDpi = DpiFromPerMetre(cinfo.Y_density * 100.0);
    }
  }
  return info;
}

// Runs the decode; a libjpeg error jumps back here and ends it.
void DecodeJpegC(jpeg_decompress_struct* cinfo, JpegErrorManager* errors, JpegJob* job) {
  if (setjmp(errors->jump) != 0) {
    Fail(job->result, job->result->stage,
         job->result->stage == DecodeStage::kHeader ? kStatusBadHeader : kStatusCorrupt);
    return;
  }
  jpeg_create_decompress(cinfo);  // clears every field but the error manager
  cinfo->progress = job->progress;
  jpeg_mem_src(cinfo, job->bytes.data(), static_cast<unsigned long>(job->bytes.size()));
  jpeg_read_header(cinfo, TRUE);

  if (!EndHeader(HeaderInfo(*cinfo), *job->limits, job->purpose, job->result)) return;
  // A picture shown only fitted into a box is decoded at libjpeg's DCT
  // scale: most of the inverse transform and of the pixel memory is saved.
  if (job->box.width > 0 && job->box.height > 0) {
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned int>(
        ReducedJpegScale({cinfo->image_width, cinfo->image_height}, job->box));
  }
  jpeg_calc_output_dimensions(cinfo);
  const std::uint32_t width = cinfo->output_width;
  const std::uint32_t height = cinfo->output_height;
  ZvBitmap* bitmap = AllocateBitmap(job->result, {width, height});
  if (bitmap == nullptr) return;

  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo->out_color_space = JCS_CMYK;
    job->cmykRow.resize(static_cast<std::size_t>(cinfo->image_width) * 4);
  } else {
    // Bytes B, G, R, A in memory are one 0xAARRGGBB word on a little-endian
    // machine.
    cinfo->out_color_space =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  }
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != width || cinfo->output_height != height) {
    Fail(job->result, DecodeStage::kPixels, kStatusUnsupported);
    jpeg_abort_decompress(cinfo);
    return;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    std::uint32_t* out = bitmap->pixels.data() + std::size_t{cinfo->output_scanline} * width;
    JSAMPROW row = cmyk ? job->cmykRow.data() : reinterpret_cast<JSAMPROW>(out);
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    if (cmyk) CmykRowToArgb(job->cmykRow.data(), width, cinfo->saw_Adobe_marker, out);
  }
  // The rest of the file (after a truncation, its missing end) is of no
  // interest; abort instead of finish so that it is not looked for.
  jpeg_abort_decompress(cinfo);
  Succeed(job->result);
}

}  // namespace

void DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
                DecodeResult* result, PixelSize box) {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnJpegError;
  errors.pub.emit_message = OnJpegMessage;
  errors.pub.output_message = OnJpegOutput;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnJpegProgress;

  JpegJob job{bytes, &limits, purpose, result, &progress, box, {}};
  DecodeJpegC(&cinfo, &errors, &job);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace img::detail
