// A file the medium's end cuts claims what its handler read of it, no more:
// the file a handler finds behind that is delivered, and the cut file ends
// where it begins, told cut. Whether the cut file was reported at its start
// with an end past the medium's (a header's size), or was open and its
// handler answered such an end once the next start finished it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

constexpr std::int64_t kBlocks = 20;
constexpr std::int64_t kBlock = 512;

struct CutCase {
  const char* name;
  bool open;                     // A's file is open (its end answered by FindEnd)
  std::int64_t readTo;           // how far A's search at block 0 reads
  std::vector<std::string> delivered;  // "name size", " cut" when told so
};

class CutFileBehindWhatItsHandlerRead : public ScanTest,
                                        public testing::WithParamInterface<CutCase> {};

// A's file begins at block 0 and runs on 1000 bytes past the 20-block
// medium's end; B finds a whole file at block 6.
TEST_P(CutFileBehindWhatItsHandlerRead, EndsWhereTheFileFoundThereBegins) {
  const CutCase& c = GetParam();
  Source(kBlocks);
  ScriptedContentHandler& a = Handler("A");
  ScriptedContentHandler& b = Handler("B");
  const std::int64_t past = kBlocks * kBs + 1000;
  a.starts[0] = {true, true, 0, c.open ? -1 : past};
  a.ends = {{true, past}, {true, past}};
  a.readsOn[0] = c.readTo;
  b.starts[6] = {true, true, 6 * kBs, 8 * kBs};
  // Each file as its handler's name, its size and whether it was told cut;
  // its bytes are the medium's from where it begins.
  std::vector<std::string> delivered;
  std::vector<std::string> bytes;
  events.onFileRecovered = [&](CContentHandler* h, CDataStream* file) {
    delivered.push_back(std::string(h->GetName()) + " " + std::to_string(file->GetSize()) +
                        (engine.FileRecoveredCut() ? " cut" : ""));
    std::string read(static_cast<std::size_t>(file->GetSize()), '\0');
    file->SetPosition(0);
    file->Read(file->GetSize(), read.data());
    bytes.push_back(read);
  };
  EXPECT_TRUE(Scan());
  EXPECT_EQ(delivered, c.delivered);
  ASSERT_EQ(bytes.size(), delivered.size());
  EXPECT_TRUE(bytes[0] == source->Slice(0, static_cast<std::int64_t>(bytes[0].size())));
  if (bytes.size() > 1) EXPECT_TRUE(bytes[1] == source->Slice(6 * kBs, 8 * kBs));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutFileBehindWhatItsHandlerRead,
    testing::Values(
        // A header read alone: B's file is delivered, A's ends at it.
        CutCase{"header_read", false, 100, {"A 3072 cut", "B 1024"}},
        // A's walk read up to block 4: B's file lies behind it all the same.
        CutCase{"walk_read_to_block_4", false, 4 * kBlock + 10, {"A 3072 cut", "B 1024"}},
        // A read everything: it is the medium's to its end, and B's block
        // lies inside what A read, where only a strong start is asked (B
        // declares none).
        CutCase{"read_to_the_end", false, kBlocks * kBlock, {"A 10240 cut"}},
        // An open file whose handler answers an end past the medium's once
        // B's start finishes it.
        CutCase{"open", true, 100, {"A 3072 cut", "B 1024"}}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
