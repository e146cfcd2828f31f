#pragma once
// Files that hold no text, made by Debian tools for the text handler's tests:
// 8- and 16-bit sound (sox), bitmaps, Photoshop files raw and run-length and
// TIFFs (ImageMagick, written without their metadata: an XMP packet is a text
// of its own), the streams of a PDF made by ps2pdf, a MIDI file (abc2midi)
// and random data.

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace zvtest {

// The data between "stream" and "endstream" of each stream in a PDF but its
// metadata packet (XMP, which is XML text).
inline std::vector<std::string> PdfStreams(const std::string& pdf) {
  std::vector<std::string> streams;
  for (std::size_t at = pdf.find("stream\n"); at != std::string::npos;
       at = pdf.find("stream\n", at + 1)) {
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    const std::size_t end = pdf.find("endstream", at);
    if (end == std::string::npos) break;
    const std::string data = pdf.substr(at + 7, end - at - 7);
    if (data.rfind("<?xpacket", 0) != 0) streams.push_back(data);
  }
  return streams;
}

// Empty when sox, ImageMagick's convert (convert: its path, "" when absent),
// ps2pdf or abc2midi is missing; otherwise the tool that is.
inline std::string MissingNonTextTool(const std::string& convert) {
  for (const char* tool : {"sox", "ps2pdf", "abc2midi"})
    if (FindTool(tool).empty()) return tool;
  return convert.empty() ? "convert" : "";
}

// Makes the files in folder and appends them to files (no extension, no
// handler: none of them is a text). Failures of a tool are test failures.
inline void MakeNonTextFiles(const std::string& convert, const ImageFolder& folder,
                             std::vector<PlacedFile>* files) {
  const std::string sox = FindTool("sox"), ps2pdf = FindTool("ps2pdf"),
                    abc2midi = FindTool("abc2midi");
  const auto make = [&](const std::string& tool, std::vector<std::string> args,
                        const std::string& name) {
    args.push_back(folder.Path(name));
    const ZvscanRun run = RunProgram(tool, args);
    EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
    files->push_back({name, ReadWholeFile(folder.Path(name)), ""});
  };
  const std::vector<std::vector<std::string>> sounds = {
      {"-r", "8000", "-b", "8", "synth", "3", "sine", "100", "vol", "0.3"},
      {"-r", "8000", "-b", "8", "synth", "3", "pinknoise", "vol", "0.05"},
      {"-r", "11025", "-b", "8", "synth", "3", "brownnoise", "vol", "0.1"},
      {"-r", "8000", "-b", "8", "synth", "3", "sine", "50-2000", "vol", "0.5"},
      {"-r", "44100", "-b", "16", "synth", "2", "sine", "440", "vol", "0.01"},
      {"-r", "16000", "-b", "16", "synth", "2", "pinknoise", "vol", "0.003"},
      {"-r", "44100", "-b", "16", "synth", "2", "brownnoise", "vol", "0.2"}};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    // sox -n -r R -b B -c 1 OUT synth ...: the output goes before the effect.
    const std::string name = "s" + std::to_string(i) + ".wav";
    std::vector<std::string> ordered = {"-n"};
    ordered.insert(ordered.end(), sounds[i].begin(), sounds[i].begin() + 4);
    ordered.insert(ordered.end(), {"-c", "1", folder.Path(name)});
    ordered.insert(ordered.end(), sounds[i].begin() + 4, sounds[i].end());
    const ZvscanRun run = RunProgram(sox, ordered);
    EXPECT_EQ(run.status, 0) << run.errors;
    files->push_back({name, ReadWholeFile(folder.Path(name)), ""});
  }
  const std::vector<std::string> plasma = {"-seed", "5", "-size", "320x240", "plasma:fractal"};
  const std::vector<std::string> gray = {"-size", "320x240", "gradient:gray10-gray40",
                                         "-colorspace", "Gray"};
  const auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  make(convert, {"logo:", "-strip"}, "logo.bmp");
  make(convert, with(plasma, {"-strip"}), "plasma.bmp");
  make(convert, with(gray, {"-strip"}), "gray.bmp");
  make(convert, {"logo:", "-strip", "-compress", "None"}, "raw.psd");
  make(convert, {"logo:", "-strip", "-compress", "RLE"}, "rle.psd");
  make(convert, with(plasma, {"-strip", "-compress", "RLE"}), "plasma.psd");
  make(convert, with(gray, {"-strip", "-compress", "RLE"}), "gray-rle.psd");
  make(convert, with(gray, {"-strip", "-compress", "None"}), "gray-raw.psd");
  make(convert, {"logo:", "-strip", "-compress", "None"}, "logo.tif");
  make(convert, with(gray, {"-strip", "-compress", "None", "-depth", "16"}), "gray16.tif");
  make(convert, with(plasma, {"-strip", "-compress", "LZW"}), "plasma.tif");

  // A page with a picture and text, whose streams ps2pdf compresses.
  std::ostringstream ps;
  ps << "%!PS\n/Times-Roman findfont 20 scalefont setfont\n72 700 moveto (A page) show\n"
        "72 300 translate 400 300 scale\n64 48 8 [64 0 0 -48 0 48] "
        "{currentfile 64 string readhexstring pop} image\n";
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ps << std::hex << (0x10 + (x * y + y) % 0xE0);
    ps << "\n";
  }
  ps << "showpage\n";
  const std::string page = folder.Write("page.ps", ps.str());
  EXPECT_EQ(RunProgram(ps2pdf, {page, folder.Path("page.pdf")}).status, 0);
  const std::vector<std::string> streams = PdfStreams(ReadWholeFile(folder.Path("page.pdf")));
  EXPECT_FALSE(streams.empty());
  for (std::size_t i = 0; i < streams.size(); ++i)
    files->push_back({"PDF stream " + std::to_string(i), streams[i], ""});

  const std::string abc = folder.Write(
      "tune.abc", "X:1\nT:Tune\nM:4/4\nL:1/8\nK:G\nGABc dedB|dedB G4|]\nV:2\nG,2B,2 D2G2|]\n");
  EXPECT_EQ(RunProgram(abc2midi, {abc, "-o", folder.Path("tune.mid")}).status, 0);
  files->push_back({"MIDI", ReadWholeFile(folder.Path("tune.mid")), ""});
  files->push_back({"random", RandomBytes(1 << 20, 4242), ""});
}

}  // namespace zvtest
