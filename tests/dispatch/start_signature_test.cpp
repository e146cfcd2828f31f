// Start signatures: the matcher on its own, and the promise every loaded
// handler makes with its declaration: wherever FindStart answers found or
// writes a log line, a block's first bytes pass one of its conditions. Each
// handler is asked on random blocks and on every fixture of every handler,
// shifted across every offset of a 512-byte block behind random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/content_handler.h"
#include "plugin/start_declaration.h"
#include "plugin/start_signature.h"
#include "tests/dispatch/all_handlers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kBlock = 512;

struct MatchCase {
  const char* what;
  CStartSignature signature;
  Bytes bytes;
  bool matches;
};

TEST(StartSignature, MatcherTable) {
  const CStartSignature gif = zv::TextSignature("GIF8");
  const CStartSignature sync = zv::MaskedSignature({0xFF, 0xE0}, {0xFF, 0xE0}, 0, 3);
  const CStartSignature atom = zv::TextSignature("moov", 4);
  const CStartSignature lowMask = zv::MaskedSignature({0x10, 0xAA}, {0xF0, 0xFF}, 1, 2);
  const CStartSignature text = zv::ByteSetSignature({{'a', 'z'}, {0x0A, 0x0A}});
  const CStartSignature run = zv::ByteSetSignature({{'a', 'z'}}, 1, 2);
  CStartSignature tooFar = zv::TextSignature("x", CStartSignature::kMaxReach);
  CStartSignature unknownKind = gif;
  unknownKind.Kind = 7;
  const MatchCase cases[] = {
      {"fixed at 0", gif, {'G', 'I', 'F', '8', '9'}, true},
      {"fixed, one byte off", gif, {'G', 'I', 'F', '7'}, false},
      {"fixed, too few bytes", gif, {'G', 'I', 'F'}, false},
      {"masked sync at 0", sync, {0xFF, 0xFB, 0, 0, 0}, true},
      {"masked sync at the last offset", sync, {1, 2, 3, 0xFF, 0xE7}, true},
      {"masked sync past the last offset", sync, {1, 2, 3, 4, 0xFF, 0xE7}, false},
      {"masked sync, low bits unset", sync, {0xFF, 0xC0, 0xFF, 0x1F, 0, 0}, false},
      {"FF FF before the sync", sync, {0xFF, 0xFF, 0xE0, 0, 0}, true},
      {"fixed at 4", atom, {0, 0, 0, 8, 'm', 'o', 'o', 'v'}, true},
      {"fixed at 4, seen at 0", atom, {'m', 'o', 'o', 'v', 0, 0, 0, 0}, false},
      {"masked first byte in a range", lowMask, {0, 0, 0x1F, 0xAA, 0}, true},
      {"masked first byte outside", lowMask, {0, 0x20, 0xAA, 0, 0}, false},
      {"first byte in the set", text, {'q'}, true},
      {"line feed in the set", text, {0x0A}, true},
      {"first byte outside the set", text, {'Q'}, false},
      {"a run of set bytes behind one other", run, {'Q', 'a', 'b', 'c'}, true},
      {"a run broken at its last byte", run, {'a', 'b', 'c', 'D'}, false},
      {"a run cut short", run, {'a', 'b', 'c'}, false},
      {"reach beyond the limit", tooFar, Bytes(CStartSignature::kMaxReach + 1, 'x'), false},
      {"unknown kind", unknownKind, {'G', 'I', 'F', '8'}, false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(zv::SignatureMatches(c.signature, c.bytes), c.matches) << c.what;
  EXPECT_EQ(zv::SignatureReach(tooFar), 0);
  EXPECT_EQ(zv::SignatureReach(sync), 5);
}

// Counts the log lines the handlers write.
class CountingEvents : public zvtest::QuietEvents {
 public:
  void Log(const char*, int, const char*) override { ++lines; }
  long lines = 0;
};

struct Declared {
  CContentHandler* handler;
  std::string name;
  std::vector<CStartSignature> signatures;
  std::int32_t reach = 0;
};

std::vector<Declared> DeclaringHandlers(ZV::CZorvanta& engine) {
  std::vector<Declared> out;
  for (int i = 0; i < engine.GetContentHandlerCount(); ++i) {
    CContentHandler* h = engine.GetContentHandler(i);
    CStartDeclaration* declaration = engine.StartDeclaration(h);
    const int count = declaration != nullptr ? declaration->GetStartSignatures(nullptr, 0) : 0;
    if (count <= 0) {
      std::printf("%s declares no start signatures: asked at every block\n", h->GetName());
      continue;
    }
    Declared d{h, h->GetName(), std::vector<CStartSignature>(static_cast<std::size_t>(count)), 0};
    EXPECT_EQ(declaration->GetStartSignatures(d.signatures.data(), count), count) << d.name;
    for (const CStartSignature& s : d.signatures) {
      EXPECT_GT(zv::SignatureReach(s), 0) << d.name << " declares a condition the scan cannot use";
      d.reach = std::max(d.reach, zv::SignatureReach(s));
    }
    out.push_back(std::move(d));
  }
  return out;
}

// FindStart at the first byte of bytes; when it answers found or logs,
// expects the declaration to hold there. Counts the answers that did.
template <typename Where>
void Check(const Declared& d, CountingEvents& events, std::span<const std::uint8_t> bytes,
           const Where& where, int* answered) {
  zvtest::SpanStream stream(bytes);
  bool found = false;
  std::int64_t start = -1, end = -1;
  const long before = events.lines;
  const bool result = d.handler->FindStart(&stream, kBlock, &found, &start, &end);
  if (!(result && found) && events.lines == before) return;
  ++*answered;
  // The scan asks every handler at a block without the bytes to test.
  if (bytes.size() < static_cast<std::size_t>(d.reach)) return;
  const bool declared = std::any_of(d.signatures.begin(), d.signatures.end(), [&](const auto& s) {
    return zv::SignatureMatches(s, bytes);
  });
  EXPECT_TRUE(declared) << d.name << " answered " << (found ? "found" : "with a log line")
                        << " at " << where() << " outside its declaration";
}

TEST(StartSignature, NoHandlerAnswersOutsideItsDeclaration) {
  ZV::CZorvanta* engine = zvtest::EngineWithAllHandlers();
  if (engine == nullptr || engine->GetContentHandlerCount() == 0)
    GTEST_SKIP() << "no content-handler libraries (ZV_BIN_DIR) to check";
  CountingEvents events;
  engine->SetEventHandler(&events);
  const std::vector<Declared> handlers = DeclaringHandlers(*engine);
  const auto& fixtures = zvtest::HandlerFixtures();
  ASSERT_FALSE(fixtures.empty());

  // Each fixture behind every prefix of 0 .. 511 random bytes, with random
  // bytes after it: one buffer per fixture, read from the prefix's start.
  const Bytes prefix = zvtest::RandomBytes(kBlock - 1, 1);
  const Bytes tail = zvtest::RandomBytes(2 * kBlock, 2);
  for (const Declared& d : handlers) {
    int answered = 0;
    for (const zvtest::Fixture& f : fixtures) {
      Bytes placed(prefix);
      placed.insert(placed.end(), f.bytes.begin(), f.bytes.end());
      placed.insert(placed.end(), tail.begin(), tail.end());
      for (std::int64_t shift = 0; shift < kBlock; ++shift) {
        const std::size_t from = static_cast<std::size_t>(kBlock - 1 - shift);
        Check(d, events, std::span<const std::uint8_t>(placed).subspan(from),
              [&] { return f.name + " shifted by " + std::to_string(shift); }, &answered);
      }
      // The fixture alone, so that a stream ending early is asked too.
      Check(d, events, f.bytes, [&] { return f.name + " alone"; }, &answered);
    }
    const Bytes random = zvtest::RandomBytes(4000 * kBlock + 2 * kBlock, 3);
    for (std::int64_t b = 0; b < 4000; ++b)
      Check(d, events, std::span<const std::uint8_t>(random).subspan(static_cast<std::size_t>(b * kBlock)),
            [&] { return "random block " + std::to_string(b); }, &answered);
    // Each handler answers on its own fixtures: the check above was made.
    EXPECT_GT(answered, 0) << d.name << " answered nowhere";
  }
  engine->SetEventHandler(nullptr);
}

}  // namespace
