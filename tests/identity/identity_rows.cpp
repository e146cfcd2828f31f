#include "tests/identity/identity_rows.h"

namespace zvtest {

namespace {

PropRow Min(int d, int lo, int hi, int step) { return {"MinSize", d, lo, hi, step}; }
PropRow Max(int d, int lo, int hi, int step) { return {"MaxSize", d, lo, hi, step}; }

}  // namespace

const std::vector<IdentityRow>& IdentityRows() {
  static const std::vector<IdentityRow> rows = {
      {"CH_JFIF", "CH_QUENNL_IMAGE_JPEG", "image/jpeg", "JPG", Min(0, 0, 4096, 512),
       Max(65536, 2048, 131072, 512), {{"ExhaustiveScan", 96, 0, 1024, 32}}},
      {"CH_TIFFIMG", "CH_QUENNL_IMAGE_TIFF",
       "image/tiff;image/x-nef;image/x-kdc;image/x-dcr;image/x-cr2;image/x-dng",
       "TIFF;NEF;KDC;DCR;CR2;DNG", Min(0, 0, 4096, 512), Max(131072, 2048, 524288, 512), {}},

      // Images.
      {"CH_LEICARAW", "CH_QUENNL_IMAGE_LEICA", "image/x-leica-raw", "RAW", Min(0, 0, 4096, 512),
       Max(131072, 2048, 524288, 512), {}},
      {"CH_OLYRAW", "CH_QUENNL_IMAGE_ORF", "image/x-olympus-raw", "ORF", Min(0, 0, 4096, 512),
       Max(131072, 2048, 524288, 512), {}},
      {"CH_PSDDOC", "CH_QUENNL_IMAGE_PSD", "image/x-photoshop", "PSD", Min(0, 0, 65536, 1024),
       Max(131072, 2048, 131072, 1024), {}},
      {"CH_DIB", "CH_QUENNL_IMAGE_BITMAP", "image/bitmap", "BMP", Min(0, 0, 4096, 512),
       Max(65536, 2048, 131072, 512), {}},
      {"CH_METAFILE", "CH_QUENNL_IMAGE_WMF", "image/wmf", "WMF", Min(0, 0, 64, 16),
       Max(512, 64, 4096, 16), {}},
      {"CH_GIFIMG", "CH_QUENNL_IMAGE_GIF", "image/gif", "GIF", Min(0, 0, 4096, 512),
       Max(16384, 2048, 32768, 512), {}},
      {"CH_PNGIMG", "CH_QUENNL_IMAGE_PNG", "image/png", "PNG", Min(0, 0, 4096, 512),
       Max(32768, 2048, 131072, 512), {}},
      {"CH_PSPIMG", "CH_QUENNL_IMAGE_PSP", "image/x-psp", "PSP", Min(0, 0, 65536, 1024),
       Max(65536, 2048, 131072, 1024), {}},

      // Camera raws.
      {"CH_CANONRAW", "CH_QUENNL_IMAGE_CANONRAW", "image/x-crw", "CRW", Min(0, 0, 4096, 512),
       Max(32768, 2048, 131072, 512), {}},
      {"CH_FUJIRAW", "CH_QUENNL_IMAGE_RAF", "image/x-raf", "RAF", Min(0, 0, 4096, 512),
       Max(131072, 2048, 131072, 512), {}},
      {"CH_MINOLTARAW", "CH_QUENNL_IMAGE_MRW", "image/x-minolta-raw", "MRW",
       Min(0, 0, 4096, 512), Max(65536, 2048, 524288, 512), {}},
      {"CH_SIGMARAW", "CH_QUENNL_IMAGE_X3F", "image/x-x3f", "X3F", Min(0, 0, 4096, 512),
       Max(65536, 2048, 131072, 512), {}},

      // Video.
      {"CH_ASFMEDIA", "CH_QUENNL_VIDEO_ASF", "audio/x-ms-wma;video/x-ms-wmv;video/x-ms-asf",
       "WMA;WMV;ASF", Min(0, 0, 4096, 512), Max(65536, 512, 65536, 512), {}},
      {"CH_RIFFCONT", "CH_QUENNL_VIDEO_RIFF", "video/avi;audio/wav;audio/x-rmid", "AVI;WAV;MID",
       Min(0, 0, 16384, 1024), Max(2097152, 2048, 2097152, 1024), {}},
      {"CH_QTMOVIE", "CH_QUENNL_VIDEO_QT", "video/quicktime;video/mp4;video/3gpp;video/3gpp2",
       "MOV;MP4;3GP;3G2", Min(0, 0, 16384, 1024), Max(2097152, 2048, 2097152, 1024), {}},
      {"CH_RAUDIO", "CH_QUENNL_AUDIO_RA", "audio/x-pn-realaudio", "RA", Min(0, 0, 65536, 1024),
       Max(524288, 2048, 2097152, 1024), {}},
      {"CH_RMEDIA", "CH_QUENNL_VIDEO_RM", "video/x-pn-realvideo", "RM", Min(0, 0, 65536, 1024),
       Max(524288, 2048, 2097152, 1024), {}},
      {"CH_MPEGVID", "CH_QUENNL_VIDEO_MPEG", "video/mpeg", "MPG", Min(0, 0, 16384, 1024),
       Max(2097152, 2048, 2097152, 1024), {}},

      // Audio.
      {"CH_MPAUDIO", "CH_QUENNL_AUDIO_MP3", "audio/mp3", "MP3", Min(0, 0, 16384, 1024),
       Max(262144, 2048, 524288, 1024),
       {{"MinFrameLength", 64, 32, 512, 32},
        {"MaxFrameLength", 4096, 512, 8192, 128},
        {"MaxInterFrameSpace", 128, 0, 512, 1}}},
      {"CH_MIDIMUS", "CH_QUENNL_AUDIO_MIDI", "audio/mid", "MID", Min(0, 0, 16384, 1024),
       Max(65536, 2048, 524288, 1024), {}},
      {"CH_DICTATION", "CH_QUENNL_AUDIO_DSS", "audio/dss", "DSS", Min(0, 0, 4096, 512),
       Max(32768, 2048, 131072, 512), {}},

      // Documents, archives and mail.
      {"CH_OLEDOC", "CH_QUENNL_DOCUMENT_OLE",
       "application/x-msexcel;application/msword;application/x-mspowerpoint", "XLS;DOC;PPT",
       Min(0, 0, 4096, 512), Max(65536, 512, 65536, 512), {{"MaxBBDBlocks", 1024, 16, 4096, 1}}},
      {"CH_PDFDOC", "CH_QUENNL_DOCUMENT_PDF", "application/pdf", "PDF", Min(0, 0, 4096, 512),
       Max(262144, 1024, 524288, 1024), {}},
      {"CH_ZIPARC", "CH_QUENNL_ARCHIVE_ZIP", "application/x-zip-compressed", "ZIP",
       Min(0, 0, 4096, 512), Max(524288, 2048, 524288, 512), {}},
      {"CH_ARJARC", "CH_QUENNL_ARCHIVE_ARJ", "application/x-arj-compressed", "ARJ",
       Min(0, 0, 4096, 512), Max(65536, 2048, 524288, 512), {}},
      {"CH_RARARC", "CH_QUENNL_ARCHIVE_RAR", "application/x-rar-compressed", "RAR",
       Min(0, 0, 4096, 512), Max(131072, 2048, 131072, 1024), {}},
      {"CH_DBXMAIL", "CH_QUENNL_DOCUMENT_OE",
       "application/x-oe-idx;application/x-oe-mbx;application/x-oe-dbx", "IDX;MBX;DBX",
       Min(0, 0, 4096, 512), Max(65536, 512, 65536, 512), {}},
      {"CH_PSTMAIL", "CH_QUENNL_DOCUMENT_PST", "application/x-oe-pst", "PST",
       Min(0, 0, 524288, 16384), Max(2097152, 524288, 2097152, 16384), {}},

      // Text.
      {"CH_PLAINTEXT", "CH_QUENNL_DOCUMENT_TEXT",
       "text/plain;text/html;text/xml;application/x-adobeillustrator", "TXT;HTM;XML;AI",
       Min(0, 0, 4096, 512), Max(4096, 1024, 65536, 512),
       {{"LeadInChars", 32, 16, 128, 1}, {"MaxConsecutiveInvalidSequences", 3, 2, 64, 1}}},
      {"CH_ASCIITEXT", "CH_QUENNL_DOCUMENT_ASCII", "text/plain;text/html;text/xml",
       "TXT;HTM;XML", Min(0, 0, 4096, 512), Max(4096, 1024, 65536, 512),
       {{"LeadInSize", 128, 32, 1024, 1},
        {"LeadInTotalValidChars", 122, 16, 1024, 1},
        {"LeadInSeqValidChars", 64, 8, 1024, 1},
        {"LeadInSeqInvalidChars", 8, 1, 512, 1},
        {"LeadInInitialSeqValidChars", 32, 8, 1024, 1},
        {"SampleSize", 512, 128, 4096, 32},
        {"SampleTotalValidChars", 460, 64, 4096, 1},
        {"SampleSeqValidChars", 128, 8, 4096, 1},
        {"SampleSeqInvalidChars", 128, 8, 4096, 1},
        {"LeadOutSeqInvalidChars", 16, 1, 1024, 1}}},
  };
  return rows;
}

}  // namespace zvtest
