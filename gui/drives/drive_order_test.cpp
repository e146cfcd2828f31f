/*
 * Checks DriveNameBefore on pairs of names and by sorting loop devices. Numbers of any length
 * compare by value, a name lacking the number comes first, and equal values fall back to the text.
 */
#include "gui/drives/drive_order.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

namespace {

TEST(DriveOrder, NumbersInNamesCompareByValue) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"/dev/loop2", "/dev/loop12"},
      {"/dev/loop9", "/dev/loop10"},
      {"/dev/loop", "/dev/loop0"},
      {"/dev/nvme0n1", "/dev/nvme0n2"},
      {"/dev/nvme2n1", "/dev/nvme10n1"},
      {"/dev/sda", "/dev/sdb"},
      {"/dev/mmcblk0", "/dev/mmcblk0p1"},
      {"/dev/loop1", "/dev/sda"},
      {"Fake_a_card_reader", "Fake_b_disk"},
      {"ZVFileDS_/img/card7.img", "ZVFileDS_/img/card07x"},
      {"ZVFileDS_/img/07", "ZVFileDS_/img/7"},  // equal values: the text decides
      {"/dev/loop99999999999999999999998", "/dev/loop99999999999999999999999"},
      {"/dev/loop99999999999999999999999", "/dev/loop100000000000000000000000"},
  };
  // Each pair is checked both ways and against itself, since std::sort needs a strict order: true
  // one way, false the other, false for equal names.
  for (const Case& c : cases) {
    const QString before = QString::fromUtf8(c.before);
    const QString after = QString::fromUtf8(c.after);
    EXPECT_TRUE(DriveNameBefore(before, after)) << c.before << " < " << c.after;
    EXPECT_FALSE(DriveNameBefore(after, before)) << c.after << " < " << c.before;
    EXPECT_FALSE(DriveNameBefore(before, before)) << c.before;
  }
}

TEST(DriveOrder, LoopDevicesSortByNumber) {
  QStringList names{"/dev/loop12", "/dev/loop2", "/dev/loop1", "/dev/loop100", "/dev/loop0"};
  // Sorting by value puts loop12 between loop2 and loop100, where a text sort would put both
  // before loop2.
  std::sort(names.begin(), names.end(), DriveNameBefore);
  EXPECT_EQ(names,
            (QStringList{"/dev/loop0", "/dev/loop1", "/dev/loop2", "/dev/loop12", "/dev/loop100"}));
}

}  // namespace
