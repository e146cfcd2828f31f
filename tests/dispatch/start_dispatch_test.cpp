// The dispatch's lookup against the plain matcher: for handlers declaring
// every kind of condition the tables file differently (patterns at offsets 0,
// 1 and further in, searches sharing their first byte, masked first bytes,
// byte sets at and behind the start, one-byte patterns, an unusable
// declaration, none at all), Select asks exactly the handlers one of whose
// conditions zv::SignatureMatches finds in the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/start_dispatch.h"
#include "plugin/content_handler_base.h"
#include "plugin/start_signature.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Declaring : public CContentHandlerBase {
 public:
  explicit Declaring(std::vector<CStartSignature> signatures)
      : CContentHandlerBase(nullptr), signatures_(std::move(signatures)) {}
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override {
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  int GetStartSignatures(CStartSignature* list, int capacity) override {
    return zv::DeclareSignatures(signatures_, list, capacity);
  }
  const std::vector<CStartSignature> signatures_;
};

CStartSignature Unusable() {
  CStartSignature s = zv::TextSignature("GIF8");
  s.Kind = 7;
  return s;
}

std::vector<std::vector<CStartSignature>> Declarations() {
  return {
      {},
      {zv::TextSignature("GIF8"), zv::TextSignature("BM")},
      {zv::BytesSignature({0x00}, 1), zv::TextSignature("moov", 4)},
      {zv::TextSignature("ID3"), zv::MaskedSignature({0xFF, 0xE0}, {0xFF, 0xE0}, 0, 127)},
      {zv::BytesSignature({0xFF, 0xD8, 0xFF}, 0, 96)},
      {zv::ByteSetSignature({{0x0A, 0x0A}, {0x10, 0xBF}}, 0, 26), zv::BytesSignature({0xFF, 0xFE}),
       zv::BytesSignature({0x00}, 1, 62)},
      {zv::MaskedSignature({0x10, 0xAA}, {0xF0, 0xFF}, 1, 2)},
      {zv::ByteSetSignature({{'a', 'd'}}, 3, 2)},
      {zv::TextSignature("ftyp", 4), zv::TextSignature("mdat", 4), zv::TextSignature("skip", 8)},
      {zv::MaskedSignature({0x00, 0xAA, 0xBB}, {0x00, 0xFF, 0xFF}, 2)},
      {zv::BytesSignature({0x42})},
      {zv::TextSignature("RIFF"), Unusable()},
      {zv::BytesSignature({0xAA, 0xBB}, 0, 3), zv::BytesSignature({0xAA, 0x10}, 2, 5)},
  };
}

// What the dispatch promises, from the matcher alone.
std::vector<std::uint8_t> Expected(const std::vector<std::unique_ptr<Declaring>>& handlers,
                                   std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> ask;
  for (const auto& h : handlers) {
    bool usable = !h->signatures_.empty();
    bool holds = false;
    for (const CStartSignature& s : h->signatures_) {
      usable = usable && zv::SignatureReach(s) > 0;
      holds = holds || zv::SignatureMatches(s, block);
    }
    ask.push_back(!usable || holds);
  }
  return ask;
}

TEST(StartDispatch, SelectAsksExactlyTheHandlersWhoseConditionsHold) {
  std::vector<std::unique_ptr<Declaring>> handlers;
  std::vector<CStartDeclaration*> list;
  for (std::vector<CStartSignature>& d : Declarations()) {
    handlers.push_back(std::make_unique<Declaring>(std::move(d)));
    list.push_back(handlers.back().get());
  }
  const ZV::CStartDispatch dispatch(list);
  const std::size_t reach = static_cast<std::size_t>(dispatch.Reach());
  ASSERT_EQ(reach, 129u);  // the sync search: offsets 0..127, 2 bytes

  // Blocks drawn from the bytes the declarations name, so that conditions
  // hold (and nearly hold) often, then blocks of any bytes; each declared
  // pattern is also placed at every offset of its range.
  const Bytes alphabet = {0x00, 0x0A, 0x10, 0x42, 0xAA, 0xBB, 0xD8, 0xE0, 0xFE, 0xFF,
                          'B',  'G',  'I',  'F',  '8',  'M',  'a',  'd',  'm',  'o',
                          'v',  'f',  't',  'y',  'p',  's',  'k',  'i',  'R',  '3'};
  std::mt19937 random(30);
  std::vector<Bytes> blocks;
  for (int n = 0; n < 40000; ++n) {
    Bytes block(reach);
    for (std::uint8_t& b : block)
      b = n % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<std::uint8_t>(random());
    blocks.push_back(block);
  }
  for (const auto& h : handlers)
    for (const CStartSignature& s : h->signatures_) {
      if (s.Kind != CStartSignature::kPattern || zv::SignatureReach(s) == 0) continue;
      for (std::int32_t at = s.Offset; at <= s.Offset + s.Range; ++at) {
        Bytes block(reach);
        for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(random());
        for (std::int32_t k = 0; k < s.Length; ++k)
          block[static_cast<std::size_t>(at + k)] =
              static_cast<std::uint8_t>((s.Pattern[k] & s.Mask[k]) | (block[at + k] & ~s.Mask[k]));
        blocks.push_back(block);
      }
    }

  std::vector<int> asked(handlers.size(), 0);
  std::vector<std::uint8_t> ask;
  for (const Bytes& block : blocks) {
    dispatch.Select(block.data(), ask);
    const std::vector<std::uint8_t> expected = Expected(handlers, block);
    ASSERT_EQ(ask, expected) << "block " << &block - blocks.data();
    for (std::size_t k = 0; k < ask.size(); ++k) asked[k] += ask[k];
  }
  // Not vacuous: every declaring handler is asked at some blocks, not all.
  for (std::size_t k = 1; k + 1 < handlers.size(); ++k) {
    if (k == 11) continue;  // its declaration is unusable: asked everywhere
    EXPECT_GT(asked[k], 0) << k;
    EXPECT_LT(asked[k], static_cast<int>(blocks.size())) << k;
  }
  EXPECT_EQ(asked[0], static_cast<int>(blocks.size()));
  EXPECT_EQ(asked[11], static_cast<int>(blocks.size()));
}

}  // namespace
