// The order of the file-type list and the search groups over branding trees
// built here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/config/oem_config.h"
#include "gui/filetypes/file_type_list.h"

namespace {

using Strings = std::vector<std::string>;

// Group names use the "|" form that SortNumber looks up, e.g. "image|jpeg".
void AddOrder(COEMConfigGroup* fileTypes, const std::string& name, int order) {
  fileTypes->CreateGroup(name)->CreateValue("SortOrder")->SetInt(order);
}

TEST(FileTypeList, TypesOfTheHandlersEachOnceInByteOrder) {
  struct Case {
    Strings lists;
    Strings types;
  } cases[] = {
      {{"image/jpeg", "image/tiff;image/jpeg"}, {"image/jpeg", "image/tiff"}},
      {{"", "noslash", ";;"}, {}},
      {{"image/"}, {"image/"}},
      {{"/jpeg"}, {"/jpeg"}},
      {{"image/jpeg; image/png"}, {" image/png", "image/jpeg"}},
      {{"a/b/c"}, {"a/b/c"}},
      {{"image/JPEG;image/jpeg"}, {"image/JPEG"}},  // equal numbers: the first in byte order
      {{"video/mpeg;audio/mp3;audio/MP3x"}, {"audio/mp3", "audio/MP3x", "video/mpeg"}},
  };
  // This tree has no "FileTypes" group, so every type sorts as 99999 and the order falls to the
  // type without regard to case. " image/png" comes first because a space sorts below every
  // letter, and "image/JPEG" wins over "image/jpeg" as the byte-order first.
  COEMConfig branding;
  for (const Case& c : cases) EXPECT_EQ(OrderedFileTypes(branding, c.lists), c.types);
}

TEST(FileTypeList, SortNumberTable) {
  COEMConfig branding;
  COEMConfigGroup* fileTypes = branding.CreateGroup("FileTypes");
  AddOrder(fileTypes, "image|*", 10);
  AddOrder(fileTypes, "image|jp*", 5);
  AddOrder(fileTypes, "image|png", 7);
  fileTypes->CreateGroup("image|gif");          // exact, but no SortOrder
  fileTypes->CreateGroup("image|gi*");          // matches, no SortOrder: passed over
  AddOrder(fileTypes, "audio|*", 200000);       // clamped
  AddOrder(fileTypes, "video|*", -5);           // clamped
  AddOrder(fileTypes, "text|[plain", 1);        // malformed: matches nothing
  AddOrder(fileTypes, "text|*", 30);
  AddOrder(fileTypes, "", 1);                   // an empty name never wins
  struct Case {
    const char* major;
    const char* subtype;
    int number;
  } cases[] = {
      {"image", "jpeg", 5},   {"image", "jpg", 5},    {"image", "tiff", 10},
      {"image", "png", 7},    {"image", "gif", 10},   {"IMAGE", "JPEG", 5},
      {"audio", "mpeg", 99999}, {"video", "avi", 0},  {"text", "plain", 30},
      {"application", "pdf", 99999},
  };
  // "image|jp*" (9 characters) beats "image|*" (7) for jpeg and jpg. gif gets 10 because neither
  // its exact group nor "image|gi*" holds SortOrder. "IMAGE"/"JPEG" still gets 5 because
  // "image|jp*" matches it too. The audio and video numbers are clamped, and text/plain falls back
  // from the malformed mask to "text|*".
  for (const Case& c : cases) {
    EXPECT_EQ(SortNumber(branding, c.major, c.subtype), c.number) << c.major << "/" << c.subtype;
  }
  EXPECT_EQ(SortNumber(COEMConfig(), "image", "jpeg"), 99999);  // no FileTypes group
}

TEST(FileTypeList, CaseCollapsesOnlyAtEqualSortNumbers) {
  COEMConfig branding;
  COEMConfigGroup* fileTypes = branding.CreateGroup("FileTypes");
  AddOrder(fileTypes, "image|X-A", 3);  // exact names compare with case
  AddOrder(fileTypes, "image|x-a", 4);
  // The numbers 3 and 4 give the keys "00003_image/X-A" and "00004_image/x-a", which differ, so
  // both stay; x-b and X-B share 99999 and only "image/X-B", first in byte order, stays.
  EXPECT_EQ(OrderedFileTypes(branding, {"image/x-a;image/X-A"}), (Strings{"image/X-A", "image/x-a"}));
  EXPECT_EQ(OrderedFileTypes(branding, {"image/x-b;image/X-B"}), (Strings{"image/X-B"}));
}

TEST(FileTypeList, ShippedOrderPutsJpegTiffThenRawTypes) {
  COEMConfig branding;
  COEMConfigGroup* fileTypes = branding.CreateGroup("FileTypes");
  AddOrder(fileTypes, "image|jpeg", 1);
  AddOrder(fileTypes, "image|tiff", 2);
  AddOrder(fileTypes, "image|x-*", 100);
  // jpeg (1) and tiff (2) lead; the raw types all get 100 from "image|x-*" and so follow in name
  // order.
  EXPECT_EQ(OrderedFileTypes(branding, {"image/jpeg", "image/tiff;image/x-nef;image/x-kdc;image/x-dcr;image/x-cr2;image/x-dng"}),
            (Strings{"image/jpeg", "image/tiff", "image/x-cr2", "image/x-dcr", "image/x-dng", "image/x-kdc",
                     "image/x-nef"}));
}

TEST(SearchGroups, DepthFirstBySortOrderThenName) {
  COEMConfig branding;
  COEMConfigGroup* searchFor = branding.CreateGroup("SearchFor");
  auto add = [](COEMConfigGroup* parent, const char* name, int order, bool withOrder = true) {
    COEMConfigGroup* g = parent->CreateGroup(name);
    if (withOrder) g->CreateValue("SortOrder")->SetInt(order);
    g->CreateValue("FileTypes")->SetString("*");
    g->CreateValue("Icon")->SetBlob("", 0);
    return g;
  };
  COEMConfigGroup* photos = add(searchFor, "Photos", 20);
  add(photos, "Raw", 2);
  add(photos, "Jpeg", 1);
  add(searchFor, "All", 10);
  add(searchFor, "Zeta", 20);
  add(searchFor, "NoOrder", 0, false);  // a top-level group without SortOrder sorts as 0
  std::vector<std::string> listed;
  for (const SearchGroupEntry& e : ListSearchGroups(branding)) listed.push_back(e.name + "@" + std::to_string(e.depth));
  // NoOrder counts as 0 and leads, and All (10) follows. Photos and Zeta tie at 20 and keep name
  // order, and Photos' children Jpeg (1) and Raw (2) follow it at depth 1, before Zeta.
  EXPECT_EQ(listed, (Strings{"NoOrder@0", "All@0", "Photos@0", "Jpeg@1", "Raw@1", "Zeta@0"}));
  EXPECT_TRUE(ListSearchGroups(COEMConfig()).empty());
}

TEST(SearchGroups, RememberedNameWithoutCaseElseTheFirst) {
  std::vector<SearchGroupEntry> entries = {{"AllFiles", nullptr, 0}, {"Photos", nullptr, 0}};
  // Names match without regard to case; an unknown or empty name gives the first entry, and only
  // an empty list gives -1.
  EXPECT_EQ(RememberedGroupIndex(entries, "photos"), 1);
  EXPECT_EQ(RememberedGroupIndex(entries, "Gone"), 0);
  EXPECT_EQ(RememberedGroupIndex(entries, ""), 0);
  EXPECT_EQ(RememberedGroupIndex({}, "Photos"), -1);
}

TEST(SearchGroups, MasksCheckTheirTypes) {
  const Strings types = {"image/jpeg", "image/tiff", "image/x-nef", " image/png", "video/mpeg"};
  struct Case {
    const char* masks;
    std::vector<bool> checks;
  } cases[] = {
      {"image/*", {true, true, true, false, false}},
      {"image/jpeg;image/tiff", {true, true, false, false, false}},
      {"image/jpeg;image/tiff;", {true, true, false, false, false}},
      {"", {false, false, false, false, false}},
      {"image/jpeg; image/*", {true, false, false, true, false}},
      {"IMAGE/JPEG", {true, false, false, false, false}},
      {"image/[jt*;video/*", {false, false, false, false, true}},  // malformed mask: nothing, others kept
  };
  for (const Case& c : cases) EXPECT_EQ(ChecksForMasks(types, c.masks, "test"), c.checks) << c.masks;
  // Only checked types are joined, in list order; when none is checked the result is an empty
  // string.
  EXPECT_EQ(JoinCheckedTypes(types, {true, false, true, false, false}), "image/jpeg;image/x-nef");
  EXPECT_EQ(JoinCheckedTypes(types, {false, false, false, false, false}), "");
}

}  // namespace
