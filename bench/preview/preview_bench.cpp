// Preview benchmark: the shipped PV_PICTURE.so, loaded through the shipped
// core's LoadPVPlugin, timed on whole photos from a memory stream. GetBitmap
// and GetInfo each copy the stream and then decode or identify, as they do
// for the GUI; each figure is the median of several runs. Peak memory is the
// process's resident high-water mark during one GetBitmap, above what was
// resident before it.
//
// Inputs: a 12-megapixel photo (4000 × 3000) built here, baseline and
// progressive, at quality 90, from the corpus photos tiled (generated pixels
// without a corpus); the corpus's own photos of 4.5 megapixels and more; and,
// for the record, the 12-megapixel file decoded by libjpeg at scale 1/8.
// With --seeds, the slowest file of a folder of fuzz seeds.
//
// Each photo is timed twice. First with fresh memory: blocks of 128 KiB and
// more are mapped afresh for every allocation and given back when freed, so
// every run pays for touching its memory as a first preview does, and the
// peak of one call is measured from what was resident before it. Then with
// memory kept (the heap alone, never trimmed), as in a process that has
// previewed a picture of that size before. The time to touch fresh memory is
// printed too: it differs widely between machines, virtual ones above all.

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/handles.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/test_images.h"
#include "plugin/preview_handler.h"
#include "plugin/thumbnailer.h"
#include "plugin/zorvanta.h"
#include "tests/support/memory_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A kilobyte figure from /proc/self/status ("VmHWM", "VmRSS"); 0 when absent.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return 0;
}

// Resets the resident high-water mark; false where the kernel refuses.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

double MedianMs(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// 8-bit RGB pixels of a 4000 × 3000 picture: the photos placed side by side,
// row after row, repeated until the picture is full; smooth colour ramps with
// a little noise when there are none.
std::vector<std::uint8_t> TiledPixels(const std::vector<const ZvBitmap*>& photos) {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  if (photos.empty()) {
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1103515245 + 12345;
        const int n = static_cast<int>((noise >> 16) % 16);
        std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
        p[0] = static_cast<std::uint8_t>((x * 255 / kWidth + n) & 0xFF);
        p[1] = static_cast<std::uint8_t>((y * 255 / kHeight + n) & 0xFF);
        p[2] = static_cast<std::uint8_t>(((x + y) * 127 / kWidth + n) & 0xFF);
      }
    }
    return rgb;
  }
  std::size_t next = 0;
  for (int top = 0; top < kHeight;) {
    int rowHeight = 0;
    for (int left = 0; left < kWidth;) {
      const ZvBitmap& photo = *photos[next++ % photos.size()];
      for (int y = 0; y < photo.height && top + y < kHeight; ++y) {
        for (int x = 0; x < photo.width && left + x < kWidth; ++x) {
          const std::uint32_t argb = photo.pixels[std::size_t(y) * photo.width + x];
          std::uint8_t* p = &rgb[(std::size_t(top + y) * kWidth + left + x) * 3];
          p[0] = static_cast<std::uint8_t>(argb >> 16);
          p[1] = static_cast<std::uint8_t>(argb >> 8);
          p[2] = static_cast<std::uint8_t>(argb);
        }
      }
      left += photo.width;
      rowHeight = std::max(rowHeight, photo.height);
    }
    top += rowHeight;
  }
  return rgb;
}

Bytes EncodeJpeg(const std::vector<std::uint8_t>& rgb, bool progressive) {
  img::test::JpegOptions options;
  options.quality = 90;
  options.progressive = progressive;
  return img::test::EncodeRgbJpeg(kWidth, kHeight, rgb, options);
}

// libjpeg's own reduced decode: 1/8 of the size in each direction.
void DecodeEighth(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> pixels(std::size_t{cinfo.output_width} * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &pixels[std::size_t(cinfo.output_scanline) * cinfo.output_width * 4];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

struct Input {
  std::string name;
  Bytes bytes;
};

constexpr int kThumbnailPixels = 64;

// The thumbnail of one recovered photo as the main window makes it: the
// previewer's bitmap copied into a Qt image, fitted into 64 x 64 on the
// list's background with smooth scaling. thumbnailCall: GetThumbnail with
// the box (the thumbnail operation the previewer announced), else GetBitmap
// (the whole picture).
QImage MakeThumbnail(CPreviewHandler* picture, CThumbnailer* thumbnailer, const Bytes& bytes,
                     bool thumbnailCall) {
  zvtest::MemoryStream stream(bytes);
  HBITMAP bitmap = nullptr;
  const bool made = thumbnailCall ? thumbnailer->GetThumbnail("image/jpeg", &stream, kThumbnailPixels,
                                                          kThumbnailPixels, &bitmap)
                                  : picture->GetBitmap("image/jpeg", &stream, &bitmap);
  QImage thumbnail(kThumbnailPixels, kThumbnailPixels, QImage::Format_ARGB32);
  thumbnail.fill(Qt::white);
  if (!made) return thumbnail;
  const QImage copy =
      QImage(reinterpret_cast<const uchar*>(bitmap->pixels.data()), bitmap->width, bitmap->height,
             bitmap->width * 4, QImage::Format_ARGB32)
          .copy();
  plat::DeleteObject(bitmap);
  // The fitting of the main window; a reduced picture fits to the same box.
  const img::PixelSize fitted = img::FitIntoBox(
      {copy.width() , copy.height()}, {kThumbnailPixels, kThumbnailPixels});
  QPainter painter(&thumbnail);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(static_cast<int>(kThumbnailPixels - fitted.width) / 2,
                          static_cast<int>(kThumbnailPixels - fitted.height) / 2,
                          static_cast<int>(fitted.width), static_cast<int>(fitted.height)),
                    copy);
  return thumbnail;
}

// The picture previewer and the thumbnail operation it announced.
CPreviewHandler* LoadPicturePreviewer(const std::string& folder, CThumbnailer** thumbnailer) {
  void* core = dlopen((folder + "/ZVCORE.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (core == nullptr) {
    std::cerr << dlerror() << "\n";
    return nullptr;
  }
  auto singleton = reinterpret_cast<CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton"));
  if (singleton == nullptr) return nullptr;
  CZorvanta* engine = singleton();
  engine->LoadPVPlugin((folder + "/PV_PICTURE.so").c_str());
  for (int i = 0; i < engine->GetPreviewHandlerCount(); ++i) {
    CPreviewHandler* handler = engine->GetPreviewHandler(i);
    if (std::string(handler->GetName()) != "PV_QUENNL_IMAGE") continue;
    *thumbnailer = engine->GetThumbnailer(handler);
    return *thumbnailer != nullptr ? handler : nullptr;
  }
  return nullptr;
}

int Usage() {
  std::cerr << "usage: preview_bench [--runs N] [--corpus DIR] [--seeds DIR] PROGRAM_FOLDER\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  fs::path corpus;
  fs::path seeds;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else if (arg == "--seeds" && i + 1 < argc) {
      seeds = argv[++i];
    } else if (folder.empty() && arg[0] != '-') {
      folder = fs::absolute(arg).string();
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  CThumbnailer* thumbnailer = nullptr;
  CPreviewHandler* picture = LoadPicturePreviewer(folder, &thumbnailer);
  if (picture == nullptr) {
    std::cerr << "PV_PICTURE.so did not load from " << folder << "\n";
    return 1;
  }

  // The corpus photos: the large ones are inputs of their own, and all of
  // them are tiles of the 12-megapixel picture.
  std::vector<Input> inputs;
  std::vector<img::DecodeResult> tiles;
  if (!corpus.empty() && fs::is_directory(corpus)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      Bytes bytes = ReadFile(file);
      img::DecodeResult decoded = img::DecodeImage(bytes);
      if (!decoded.ok() || decoded.bitmap->width < 320) continue;
      const double megapixels = double(decoded.bitmap->width) * decoded.bitmap->height / 1e6;
      if (megapixels >= 4.5) {
        char name[256];
        std::snprintf(name, sizeof name, "%s (%d x %d, %.1f MP)",
                      fs::relative(file, corpus).c_str(), decoded.bitmap->width,
                      decoded.bitmap->height, megapixels);
        inputs.push_back({name, std::move(bytes)});
      }
      tiles.push_back(std::move(decoded));
    }
  }
  std::vector<const ZvBitmap*> photos;
  for (const auto& tile : tiles) photos.push_back(tile.bitmap.get());
  const std::vector<std::uint8_t> rgb = TiledPixels(photos);
  const std::string source = photos.empty() ? "generated pixels" : "corpus photos tiled";
  Bytes baseline = EncodeJpeg(rgb, false);
  inputs.insert(inputs.begin(), {"12 MP progressive q90 (" + source + ")", EncodeJpeg(rgb, true)});
  inputs.insert(inputs.begin(), {"12 MP baseline q90 (" + source + ")", baseline});
  tiles.clear();

  // Fresh memory first: every block of 128 KiB and more is mapped for its
  // allocation and given back when freed.
  struct Figures {
    double bitmapMs, infoMs, reusedBitmapMs, reusedInfoMs;
    long peakKb;
    // One thumbnail through GetBitmap (before) and through GetThumbnail
    // (after), fresh memory and memory kept; the peak of the latter.
    double thumbBeforeMs, thumbAfterMs, reusedThumbBeforeMs, reusedThumbAfterMs;
    long thumbPeakKb;
    double thumbDifference;  // mean channel difference between the two thumbnails
  };
  std::vector<Figures> figures(inputs.size());
  const bool peakResets = ResetPeak();
  auto bitmapOnce = [&](const Input& input) {
    zvtest::MemoryStream stream(input.bytes);
    HBITMAP bitmap = nullptr;
    if (!picture->GetBitmap("image/jpeg", &stream, &bitmap)) {
      std::cerr << "no bitmap: " << input.name << "\n";
    }
    plat::DeleteObject(bitmap);
  };
  auto infoOnce = [&](const Input& input) {
    zvtest::MemoryStream stream(input.bytes);
    char info[64];
    if (!picture->GetInfo("image/jpeg", &stream, info)) std::cerr << "no info: " << input.name << "\n";
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    bitmapOnce(input);  // warm up the code
    figures[i].bitmapMs = MedianMs(runs, [&] { bitmapOnce(input); });
    figures[i].infoMs = MedianMs(runs, [&] { infoOnce(input); });
    const long before = StatusKb("VmRSS");
    ResetPeak();
    bitmapOnce(input);
    figures[i].peakKb = StatusKb("VmHWM") - (peakResets ? before : 0);

    figures[i].thumbBeforeMs = MedianMs(runs, [&] { MakeThumbnail(picture, thumbnailer, input.bytes, false); });
    figures[i].thumbAfterMs = MedianMs(runs, [&] { MakeThumbnail(picture, thumbnailer, input.bytes, true); });
    const long beforeThumb = StatusKb("VmRSS");
    ResetPeak();
    const QImage after = MakeThumbnail(picture, thumbnailer, input.bytes, true);
    figures[i].thumbPeakKb = StatusKb("VmHWM") - (peakResets ? beforeThumb : 0);
    const QImage whole = MakeThumbnail(picture, thumbnailer, input.bytes, false);
    double difference = 0;
    for (int y = 0; y < kThumbnailPixels; ++y) {
      for (int x = 0; x < kThumbnailPixels; ++x) {
        const QRgb a = after.pixel(x, y), b = whole.pixel(x, y);
        difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                      std::abs(qBlue(a) - qBlue(b));
      }
    }
    figures[i].thumbDifference = difference / (3.0 * kThumbnailPixels * kThumbnailPixels);
  }
  const double touchMs = MedianMs(runs, [] {
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight, 0);
    if (pixels[pixels.size() / 2] != 0) std::abort();
  });
  // Then memory kept: the heap alone, never trimmed, as a process that has
  // previewed a picture of the same size before.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    bitmapOnce(inputs[i]);
    figures[i].reusedBitmapMs = MedianMs(runs, [&] { bitmapOnce(inputs[i]); });
    figures[i].reusedInfoMs = MedianMs(runs, [&] { infoOnce(inputs[i]); });
    figures[i].reusedThumbBeforeMs =
        MedianMs(runs, [&] { MakeThumbnail(picture, thumbnailer, inputs[i].bytes, false); });
    figures[i].reusedThumbAfterMs =
        MedianMs(runs, [&] { MakeThumbnail(picture, thumbnailer, inputs[i].bytes, true); });
  }
  // What the thumbnail list holds per 1000 photos: 1000 thumbnails kept,
  // counted as heap bytes in use (the heap keeps its pages, so the resident
  // size would not move).
  const std::size_t beforeList = mallinfo2().uordblks;
  std::vector<QImage> thumbnails;
  for (int i = 0; i < 1000; ++i) {
    thumbnails.emplace_back(kThumbnailPixels, kThumbnailPixels, QImage::Format_ARGB32);
    thumbnails.back().fill(QColor::fromRgb(static_cast<QRgb>(i * 2654435761u)));
  }
  const double listMiB = double(mallinfo2().uordblks - beforeList) / (1024.0 * 1024.0);
  thumbnails.clear();

  std::printf("%d runs each, median; ms with fresh memory / with memory kept; peak: resident\n"
              "high-water mark during one GetBitmap%s\n\n",
              runs, peakResets ? " above the resident size before it" : " of the process");
  std::printf("%-58s %10s %18s %16s %9s\n", "input", "bytes", "GetBitmap ms", "GetInfo ms",
              "peak MiB");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Figures& f = figures[i];
    std::printf("%-58s %10zu %8.1f / %7.1f %7.2f / %6.2f %9.1f\n", inputs[i].name.c_str(),
                inputs[i].bytes.size(), f.bitmapMs, f.reusedBitmapMs, f.infoMs, f.reusedInfoMs,
                f.peakKb / 1024.0);
  }
  std::printf("\nThumbnail of 64 x 64 per recovered photo, as the main window makes it (bitmap\n"
              "copied, fitted with smooth scaling): GetBitmap (the whole picture) before,\n"
              "GetThumbnail (JPEGs at a reduced DCT scale) after; ms with fresh memory / kept;\n"
              "peak of one GetThumbnail; mean channel difference (0-255) between the two thumbnails\n\n");
  std::printf("%-58s %18s %18s %9s %5s\n", "input", "before ms", "after ms", "peak MiB", "diff");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Figures& f = figures[i];
    std::printf("%-58s %8.1f / %7.1f %8.1f / %7.1f %9.1f %5.1f\n", inputs[i].name.c_str(),
                f.thumbBeforeMs, f.reusedThumbBeforeMs, f.thumbAfterMs, f.reusedThumbAfterMs,
                f.thumbPeakKb / 1024.0, f.thumbDifference);
  }
  std::printf("1000 thumbnails kept: %.1f MiB of heap\n", listMiB);
  std::printf("\nthis machine: 4000 x 3000 zeroed 32-bit pixels (46 MiB of fresh memory): %.1f ms\n",
              touchMs);
  const double eighthMs = MedianMs(runs, [&] { DecodeEighth(baseline); });
  std::printf("for the record: the 12 MP baseline file decoded by libjpeg at scale 1/8: %.1f ms\n",
              eighthMs);

  if (!seeds.empty()) {
    std::string slowest;
    double slowestMs = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
      const Bytes bytes = ReadFile(entry.path());
      const double ms = MedianMs(runs, [&] {
        zvtest::MemoryStream stream(bytes);
        HBITMAP bitmap = nullptr;
        picture->GetBitmap("image/jpeg", &stream, &bitmap);
        plat::DeleteObject(bitmap);
        char info[64];
        picture->GetInfo("image/jpeg", &stream, info);
      });
      if (ms >= slowestMs) {
        slowestMs = ms;
        slowest = entry.path().filename().string();
      }
    }
    std::printf("slowest fuzz seed (GetBitmap + GetInfo): %s, %.2f ms\n", slowest.c_str(),
                slowestMs);
  }
  std::printf("process peak resident: %.1f MiB\n", StatusKb("VmHWM") / 1024.0);
  return 0;
}
