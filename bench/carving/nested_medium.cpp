// nested_medium: builds a raw medium of real files that hold other real
// files, for comparing what two builds of the scan deliver of them: stored
// zips of photos and MJPEG movies (written by zip, members where they fall,
// and aligned to 512 bytes as zipalign writes them), compound files whose
// attachments (documents, photos, archives) start at sector boundaries, an
// archive inside an archive, loose photos and movies. Each file lies at a
// block start behind 0-64 KiB of random bytes.
//
//   nested_medium CORPUS OUTDIR [--rounds N] [--seed S]
//
// Writes OUTDIR/medium.img and OUTDIR/manifest.tsv in make-medium's columns
// (score-recovery reads it): one row per real file, the ones inside others
// included, at the offset where its bytes lie. Needs ffmpeg and zip.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/container_files.h"

namespace {

namespace fs = std::filesystem;
using zvtest::NamedBytes;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const unsigned char* d, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// SHA-256, for the manifest's first column.
std::string Sha256(const std::string& data) {
  static const std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = data;
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  m += '\x80';
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; --i) m += static_cast<char>(bits >> (8 * i));
  const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t at = 0; at < m.size(); at += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t{static_cast<unsigned char>(m[at + 4 * i])} << 24 |
             std::uint32_t{static_cast<unsigned char>(m[at + 4 * i + 1])} << 16 |
             std::uint32_t{static_cast<unsigned char>(m[at + 4 * i + 2])} << 8 |
             std::uint32_t{static_cast<unsigned char>(m[at + 4 * i + 3])};
    for (int i = 16; i < 64; ++i)
      w[i] = w[i - 16] + (rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3)) + w[i - 7] +
             (rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10));
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  unsigned char out[32];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
  return Hex(out, 32);
}

// score-recovery's family of a file, from its extension.
std::string Family(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".jpg") return "JPEG";
  if (ext == ".mov") return "QuickTime/MP4";
  if (ext == ".avi") return "RIFF (WAV/AVI)";
  if (ext == ".zip") return "ZIP";
  return "OLE (DOC/XLS/PPT/MSG)";
}

struct Real {
  std::string name;  // with the extension that gives its family
  std::string bytes;
  std::vector<Real> inside;  // real files it holds byte for byte
};

class Maker {
 public:
  explicit Maker(const fs::path& work) : work_(work) {}
  // An MJPEG movie of ffmpeg's test picture, seconds long, in the container.
  std::string Movie(const std::string& container, double seconds, int quality) {
    const fs::path path = work_ / ("movie." + container);
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
        std::to_string(seconds) + " -c:v mjpeg -q:v " + std::to_string(quality) + " " + path.string();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    return ReadAll(path);
  }
  // zip's own stored archive of the files.
  std::string Zipped(const std::vector<Real>& files) {
    const fs::path zip = work_ / "made.zip";
    fs::remove(zip);
    std::string command = "cd " + work_.string() + " && zip -q -0 -X made.zip";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = "m" + std::to_string(i) + "_" + files[i].name;
      std::ofstream(work_ / name, std::ios::binary) << files[i].bytes;
      command += " " + name;
    }
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip failed\n");
    return ReadAll(zip);
  }

 private:
  fs::path work_;
};

std::vector<NamedBytes> Named(const std::vector<Real>& files) {
  std::vector<NamedBytes> out;
  for (std::size_t i = 0; i < files.size(); ++i) out.push_back({"A" + std::to_string(100 + i), files[i].bytes});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nested_medium CORPUS OUTDIR [--rounds N] [--seed S]\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path out = argv[2];
  int rounds = 4;
  unsigned seed = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  fs::create_directories(out / "work");
  Maker maker(out / "work");
  std::mt19937 random(seed);
  const auto sample = [&](const char* path) {
    return Real{fs::path(path).filename().string(), ReadAll(corpus / path), {}};
  };
  const std::vector<const char*> photoPaths = {
      "exiftool/ExifTool.jpg", "exiftool/Canon.jpg", "exiftool/Minolta.jpg", "exiftool/Olympus2.jpg",
      "exiftool/XMP.jpg", "bulk_extractor/1.jpg", "bulk_extractor/Exif_v0220.jpg",
      "bulk_extractor/Exif-IPHONE4.JPG"};
  std::vector<Real> photos;
  for (const char* p : photoPaths) photos.push_back(sample(p));
  const Real document = sample("iped/test_mockDoc1.doc");
  const Real slides = sample("exiftool/FlashPix.ppt");

  std::vector<Real> files;
  for (int r = 0; r < rounds; ++r) {
    const auto photo = [&]() { return photos[random() % photos.size()]; };
    Real mov{"r" + std::to_string(r) + ".mov", maker.Movie("mov", 1.0 + r * 0.2, 3 + r % 4), {}};
    Real avi{"r" + std::to_string(r) + ".avi", maker.Movie("avi", 1.2 + r * 0.2, 2 + r % 5), {}};
    const Real p1 = photo(), p2 = photo(), p3 = photo();
    // zip's stored archive: its members where they fall.
    Real zipped{"r" + std::to_string(r) + "z.zip", maker.Zipped({p1, mov, p2}), {p1, mov, p2}};
    // Aligned members, at block starts.
    Real aligned{"r" + std::to_string(r) + "a.zip",
                 zvtest::AlignedStoredZip(Named({p3, avi, p1}), 512), {p3, avi, p1}};
    // A zip inside an aligned zip.
    Real nestedZip{"r" + std::to_string(r) + "n.zip", zvtest::AlignedStoredZip(Named({zipped}), 512), {zipped}};
    // A mail message's attachments, and a compound file holding an archive.
    Real message{"r" + std::to_string(r) + "m.msg",
                 zvtest::CompoundFile(Named({document, p2, slides})), {document, p2, slides}};
    Real holder{"r" + std::to_string(r) + "h.msg", zvtest::CompoundFile(Named({aligned, p3})), {aligned, p3}};
    files.push_back(mov);
    files.push_back(photo());
    files.push_back(zipped);
    files.push_back(aligned);
    files.push_back(nestedZip);
    files.push_back(message);
    files.push_back(holder);
    files.push_back(avi);
  }
  std::shuffle(files.begin(), files.end(), random);

  std::string medium;
  std::ofstream manifest(out / "manifest.tsv");
  manifest << "sha256\tsize\tfamily\torigin\tname\tstate\tfragments\toffset\tpath\n";
  int rows = 0;
  const auto row = [&](const Real& f, std::size_t at, const std::string& origin, auto&& self) -> void {
    manifest << Sha256(f.bytes) << '\t' << f.bytes.size() << '\t' << Family(f.name) << '\t' << origin << '\t'
             << f.name << "\tdeleted\t1\t" << at << "\t-\n";
    ++rows;
    for (const Real& inner : f.inside) {
      const std::size_t where = f.bytes.find(inner.bytes);
      if (where != std::string::npos) self(inner, at + where, "inside " + f.name, self);
    }
  };
  for (const Real& f : files) {
    const std::size_t gap = random() % 65536;
    for (std::size_t i = 0; i < gap; ++i) medium += static_cast<char>(random() & 0xFF);
    while (medium.size() % 512 != 0) medium += static_cast<char>(random() & 0xFF);
    row(f, medium.size(), "nested", row);
    medium += f.bytes;
  }
  for (int i = 0; i < 65536 || medium.size() % 512 != 0; ++i) medium += static_cast<char>(random() & 0xFF);
  std::ofstream(out / "medium.img", std::ios::binary) << medium;
  std::printf("%zu bytes, %d real files (%zu outermost)\n", medium.size(), rows, files.size());
  return 0;
}
