/*
 * Tests the engine's three registries (data sources, content handlers and preview handlers): how
 * entries are ordered and found by name, and which log lines and events each add, change and
 * removal sends to the event handler. Several probes check whether the registry has already
 * changed at the moment an event fires. Duplicates and unknown entries are reported as level 4 log
 * lines and leave the registry as it was. Probes that replace the fixture's handler call the base
 * methods, so their events are still recorded.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zorvanta.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/recording_event_handler.h"

namespace {

using zvtest::FakeContentHandler;
using zvtest::FakeDataSource;
using zvtest::FakePreviewHandler;
using zvtest::RecordingEventHandler;

// Each test gets a fresh engine whose handler is the recording one from the start, so events lists
// everything the test triggers.
class Registries : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }
  ZV::CZorvanta engine;
  RecordingEventHandler events;
};

// Flattens each record to "op:text", for example "DataSourceAdded:disk0", so whole event sequences
// can be compared as one vector.
std::vector<std::string> Names(const std::vector<zvtest::EventRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.op + ":" + r.text);
  return out;
}

TEST_F(Registries, IndexAccessFollowsUnsignedByteOrder) {
  FakeDataSource b(&engine, "B"), lower(&engine, "a"), upper(&engine, "A"), high(&engine, "\xC3x"),
      prefix(&engine, "AB");
  for (CDataSource* s : {static_cast<CDataSource*>(&b), static_cast<CDataSource*>(&lower),
                         static_cast<CDataSource*>(&upper), static_cast<CDataSource*>(&high),
                         static_cast<CDataSource*>(&prefix)})
    engine.AddDataSource(s);
  ASSERT_EQ(engine.GetDataSourceCount(), 5);
  std::vector<std::string> order;
  for (int i = 0; i < engine.GetDataSourceCount(); ++i) order.push_back(engine.GetDataSource(i)->GetName());
  // Names sort by unsigned bytes. "A" (0x41) comes before "AB" because it is a prefix of it, and
  // uppercase comes before lowercase "a" (0x61). "\xC3x" comes last because 0xC3 is above every
  // ASCII byte; a signed comparison would put it first.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "AB", "B", "a", "\xC3x"}));
  // Indexes outside 0..count-1, negative ones included, return null instead of failing.
  EXPECT_EQ(engine.GetDataSource(5), nullptr);
  EXPECT_EQ(engine.GetDataSource(-1), nullptr);
  EXPECT_EQ(engine.FindDataSource("a"), &lower);
  EXPECT_EQ(engine.FindDataSource("b"), nullptr) << "lookups are case-sensitive";
  // Names must match exactly; a trailing space makes a different name.
  EXPECT_EQ(engine.FindDataSource("A "), nullptr);
}

TEST_F(Registries, DataSourceEventsSeeTheRegistryAfterTheChange) {
  FakeDataSource source(&engine, "disk0");
  CDataSource* foundDuringAdd = nullptr;
  // Starting at &source rather than null shows that the removal lookup really ran and found
  // nothing.
  CDataSource* foundDuringRemove = &source;
  struct Probe : RecordingEventHandler {
    ZV::CZorvanta* engine;
    CDataSource** added;
    CDataSource** removed;
    // Looks the source up while the event is running; calling the base keeps the event in the
    // record.
    void DataSourceAdded(CDataSource* s) override {
      *added = engine->FindDataSource(s->GetName());
      RecordingEventHandler::DataSourceAdded(s);
    }
    void DataSourceRemoved(CDataSource* s) override {
      *removed = engine->FindDataSource(s->GetName());
      RecordingEventHandler::DataSourceRemoved(s);
    }
  } probe;
  probe.engine = &engine;
  probe.added = &foundDuringAdd;
  probe.removed = &foundDuringRemove;
  engine.SetEventHandler(&probe);

  engine.AddDataSource(&source);
  engine.RemoveDataSource(&source);
  // The source can already be found when Added fires, and is already gone when Removed fires.
  EXPECT_EQ(foundDuringAdd, &source);
  EXPECT_EQ(foundDuringRemove, nullptr);
  EXPECT_EQ(Names(probe.events),
            (std::vector<std::string>{"DataSourceAdded:disk0", "DataSourceRemoved:disk0"}));
}

TEST_F(Registries, DuplicateAndMissingDataSourcesOnlyLog) {
  FakeDataSource first(&engine, "X"), second(&engine, "X");
  engine.AddDataSource(&first);
  // Clearing after the first add leaves only what the refused second add produces.
  events.Clear();
  engine.AddDataSource(&second);
  // The first registration wins; the twin with the same name is not stored.
  EXPECT_EQ(engine.FindDataSource("X"), &first);
  EXPECT_EQ(events.LogLines(), (std::vector<std::string>{"[ZVCORE] DataSource X already added - can't reregister"}));
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].level, 4);

  // Removing the refused twin removes the entry of the same name, and the
  // event names the object that was passed.
  events.Clear();
  engine.RemoveDataSource(&second);
  EXPECT_EQ(engine.FindDataSource("X"), nullptr);
  ASSERT_EQ(events.Of("DataSourceRemoved").size(), 1u);
  EXPECT_EQ(events.Of("DataSourceRemoved")[0].object, &second);

  events.Clear();
  // first is no longer registered under X, so this call only logs and sends no Removed event.
  engine.RemoveDataSource(&first);
  EXPECT_EQ(events.LogTexts(4), (std::vector<std::string>{"DataSource X not registered - can't unregister"}));
  EXPECT_TRUE(events.Of("DataSourceRemoved").empty());
}

TEST_F(Registries, DataSourceChangedAlwaysReachesTheHandler) {
  FakeDataSource unregistered(&engine, "ghost");
  // Changed is passed on even for a source that was never added, with no registry check and no log
  // line.
  engine.DataSourceChanged(&unregistered);
  EXPECT_EQ(Names(events.events), (std::vector<std::string>{"DataSourceChanged:ghost"}));
}

TEST_F(Registries, ContentHandlerLifecycleAndItsLines) {
  FakeContentHandler tiff(&engine, "CH_TIFF");
  FakeContentHandler twin(&engine, "CH_TIFF");
  engine.RegisterContentHandler(&tiff);
  engine.RegisterContentHandler(&tiff);  // even the same object twice
  engine.RegisterContentHandler(&twin);
  // Registration is keyed by name: the repeat of tiff and the separate twin object are both
  // refused, each with its own level 4 line.
  EXPECT_EQ(engine.GetContentHandlerCount(), 1);
  EXPECT_EQ(engine.GetContentHandler(0), &tiff);
  EXPECT_EQ(events.Of("ContentHandlerAdded").size(), 1u);
  EXPECT_EQ(events.LogTexts(4),
            (std::vector<std::string>(2, "Content Handler CH_TIFF already registered - can't reregister")));

  events.Clear();
  // Disabling a registered handler first logs a level 1 change line, then sends
  // ContentHandlerChanged.
  tiff.SetEnabled(false);
  EXPECT_EQ(Names(events.events),
            (std::vector<std::string>{"Log:Content Handler CH_TIFF change", "ContentHandlerChanged:CH_TIFF"}));
  EXPECT_EQ(events.events[0].level, 1);

  // During the removal event the leaving handler is still registered.
  int countDuringRemoval = -1;
  CContentHandler* atZero = nullptr;
  events.Clear();
  events.onFileRecovered = nullptr;
  struct Probe : RecordingEventHandler {
    ZV::CZorvanta* engine;
    int* count;
    CContentHandler** first;
    // Captures the count and the first entry while the event runs, then lets the base record the
    // event.
    void ContentHandlerRemoved(CContentHandler* h) override {
      *count = engine->GetContentHandlerCount();
      *first = engine->GetContentHandler(0);
      RecordingEventHandler::ContentHandlerRemoved(h);
    }
  } probe;
  probe.engine = &engine;
  probe.count = &countDuringRemoval;
  probe.first = &atZero;
  engine.SetEventHandler(&probe);
  engine.UnregisterContentHandler(&tiff);
  EXPECT_EQ(countDuringRemoval, 1);
  EXPECT_EQ(atZero, &tiff);
  EXPECT_EQ(engine.GetContentHandlerCount(), 0);
  EXPECT_EQ(Names(probe.events),
            (std::vector<std::string>{"Log:Content Handler CH_TIFF unregistered", "ContentHandlerRemoved:CH_TIFF"}));
  // Unregistering logs at level 2, before the removal event is sent.
  EXPECT_EQ(probe.events[0].level, 2);

  probe.Clear();
  // tiff is gone by now, so both the change and the second unregister only log, and no events
  // follow.
  engine.ContentHandlerChanged(&tiff);
  engine.UnregisterContentHandler(&tiff);
  EXPECT_EQ(probe.LogTexts(4),
            (std::vector<std::string>{"Content Handler CH_TIFF not registered - can't handle change events",
                                      "Content Handler CH_TIFF not registered - can't unregister"}));
  EXPECT_EQ(probe.events.size(), 2u);
  // probe is a local of this test body, while engine is a fixture member that outlives it, so the
  // handler is cleared before probe is destroyed.
  engine.SetEventHandler(nullptr);
}

TEST_F(Registries, SetEnabledNotifiesOnlyOnChange) {
  FakeContentHandler h(&engine, "CH_X");
  engine.RegisterContentHandler(&h);
  events.Clear();
  // Setting the value it already has sends nothing. Of the two false calls that follow, only the
  // first changes state and notifies.
  h.SetEnabled(true);
  EXPECT_TRUE(events.events.empty());
  h.SetEnabled(false);
  h.SetEnabled(false);
  EXPECT_EQ(events.Of("ContentHandlerChanged").size(), 1u);
  EXPECT_FALSE(h.IsEnabled());
}

TEST_F(Registries, PreviewHandlersRaiseNoEvents) {
  FakePreviewHandler text(&engine, "PV_TEXT"), image(&engine, "PV_IMAGE"), twin(&engine, "PV_TEXT");
  engine.RegisterPreviewHandler(&text);
  engine.RegisterPreviewHandler(&image);
  EXPECT_TRUE(events.events.empty());
  engine.RegisterPreviewHandler(&twin);
  // Unlike content handlers, preview handlers send no Added, Changed or Removed events, even for a
  // registered one; only the twin's duplicate line reaches the handler.
  engine.PreviewHandlerChanged(&text);
  EXPECT_EQ(events.LogTexts(4),
            (std::vector<std::string>{"Preview Handler PV_TEXT already registered - can't reregister"}));
  ASSERT_EQ(engine.GetPreviewHandlerCount(), 2);
  // Index order follows the names, so PV_IMAGE comes before PV_TEXT even though it was registered
  // second.
  EXPECT_EQ(engine.GetPreviewHandler(0), &image);
  EXPECT_EQ(engine.GetPreviewHandler(1), &text);
  EXPECT_EQ(engine.GetPreviewHandler(2), nullptr);

  events.Clear();
  // The second unregister finds nothing, giving level 2 for the removal and level 4 for the miss.
  engine.UnregisterPreviewHandler(&text);
  engine.UnregisterPreviewHandler(&text);
  EXPECT_EQ(Names(events.events),
            (std::vector<std::string>{"Log:Preview Handler PV_TEXT unregistered",
                                      "Log:Preview Handler PV_TEXT not registered - can't unregister"}));
  EXPECT_EQ(events.events[0].level, 2);
  EXPECT_EQ(events.events[1].level, 4);
}

TEST_F(Registries, WithoutHandlerRegistriesChangeSilently) {
  FakeDataSource early(&engine, "early");
  // With no handler set, the add changes the registry but sends nothing, and setting a handler
  // afterwards does not replay it.
  engine.SetEventHandler(nullptr);
  engine.AddDataSource(&early);
  engine.SetEventHandler(&events);
  EXPECT_TRUE(events.events.empty()) << "nothing is replayed to a new handler";
  EXPECT_EQ(engine.GetDataSourceCount(), 1);
  engine.SetEventHandler(nullptr);
  engine.RemoveDataSource(&early);
  EXPECT_EQ(engine.GetDataSourceCount(), 0);
  EXPECT_TRUE(events.events.empty());
}

TEST_F(Registries, EngineStartsEmptyWithDefaultSettings) {
  ZV::CZorvanta fresh;
  EXPECT_EQ(fresh.GetDataSourceCount(), 0);
  EXPECT_EQ(fresh.GetContentHandlerCount(), 0);
  EXPECT_EQ(fresh.GetPreviewHandlerCount(), 0);
  // These are the settings a fresh engine reports before any setter runs; it also starts with no
  // event handler.
  EXPECT_EQ(fresh.ScanReadAhead(), 262144);
  EXPECT_EQ(fresh.ScanCacheSize(), 2097152);
  EXPECT_EQ(fresh.EventHandler(), nullptr);
}

}  // namespace
