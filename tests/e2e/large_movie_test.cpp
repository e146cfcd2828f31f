// A movie longer than the video handler's "MaxSize" (2 GiB), as a phone
// records it: "ftyp", an "mdat" with a 64-bit size, the "moov" behind it. Its
// atom walk reads the header behind the "moov": the end was read, and the
// movie comes back whole through zvscan. A movie whose walk finds no end
// (an "mdat" of size 0, to the end of the file) is saved up to "MaxSize"
// and its line says it may be cut. The image is sparse; each output (3 and
// 2 GiB on disk) is removed once checked.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kMoovSize = 1000;
// Bytes written inside the media data, so that the copy can be checked there.
const std::int64_t kMarks[] = {kGiB, 2 * kGiB - 7, 2 * kGiB + 4096, 3 * kGiB - 100};

std::string BigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>(value >> (8 * k)));
  return out;
}

std::string MarkAt(std::int64_t offset) { return "media data at " + std::to_string(offset); }

// Writes the movie's image: ftyp, then mdat (64-bit size mdatSize, or, when
// mdatSize is 0, a 32-bit size of 0), the moov behind the media data, and
// 4096 zeros. Only the bytes written take room on disk. The movie's size.
std::int64_t WriteMovieImage(const std::string& path, std::int64_t mdatSize) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string head = BigEndian(24, 4) + "ftypisom" + BigEndian(0x200, 4) + "isommp41";
  const std::int64_t media = 3 * kGiB;
  if (mdatSize > 0)
    head += BigEndian(1, 4) + "mdat" + BigEndian(static_cast<std::uint64_t>(mdatSize), 8);
  else
    head += BigEndian(0, 4) + "mdat";
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  for (const std::int64_t mark : kMarks) {
    out.seekp(mark);
    const std::string text = MarkAt(mark);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::int64_t moovAt = mdatSize > 0 ? 24 + mdatSize : media;
  out.seekp(moovAt);
  const std::string moov = BigEndian(kMoovSize, 4) + "moov" + std::string(kMoovSize - 8, 'm');
  out.write(moov.data(), static_cast<std::streamsize>(moov.size()));
  const std::int64_t movie = moovAt + kMoovSize;
  out.seekp(movie + 4096 - 1);
  out.put('\0');
  return movie;
}

std::string ReadAt(const std::string& path, std::int64_t offset, std::int64_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  in.read(bytes.data(), count);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(LargeMovies, AMoviePastMaxSizeComesBackWholeAndOneWithoutEndIsToldCut) {
  zvtest::ImageFolder folder;
  struct statvfs room {};
  if (statvfs(folder.Path("").c_str(), &room) != 0 ||
      static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize) <
          5 * kGiB)
    GTEST_SKIP() << "less than 5 GiB free in the temporary folder: no 3 GiB movie saved";
  const std::string image = folder.Path("movie.img");
  const std::string out = folder.Path("out");
  const std::string saved = out + "/1.MP4";

  // The whole movie: 3 GiB of media data, then the moov.
  const std::int64_t movie = WriteMovieImage(image, 3 * kGiB + 16);
  zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", "CH_QUENNL_VIDEO_QT", image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], "1 CH_QUENNL_VIDEO_QT video/mp4 " + std::to_string(movie));
  EXPECT_EQ(std::filesystem::file_size(saved), static_cast<std::uintmax_t>(movie));
  EXPECT_EQ(ReadAt(saved, 0, 4096), ReadAt(image, 0, 4096));
  for (const std::int64_t mark : kMarks)
    EXPECT_EQ(ReadAt(saved, mark, 64), ReadAt(image, mark, 64)) << mark;
  EXPECT_EQ(ReadAt(saved, movie - kMoovSize, kMoovSize), ReadAt(image, movie - kMoovSize, kMoovSize));
  std::filesystem::remove_all(out);

  // The media data of size 0: no end found, saved up to "MaxSize" and told cut.
  WriteMovieImage(image, 0);
  run = zvtest::RunZvscan({"--handlers", "CH_QUENNL_VIDEO_QT", image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0],
            "1 CH_QUENNL_VIDEO_QT video/mp4 " + std::to_string(2 * kGiB) + " cut, no end found");
  EXPECT_EQ(std::filesystem::file_size(saved), static_cast<std::uintmax_t>(2 * kGiB));
  EXPECT_EQ(ReadAt(saved, kGiB, 64), ReadAt(image, kGiB, 64));
  std::filesystem::remove_all(out);
}

}  // namespace
