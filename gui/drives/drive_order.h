#pragma once
// The order of the drive list's lines: by name, with the numbers in a name
// compared by value, so that "/dev/loop2" comes before "/dev/loop12" (as
// text it came after it).

#include <QListWidgetItem>
#include <QString>

// Whether the line named a comes before the one named b: runs of decimal
// digits compare by their value, everything else character by character;
// names equal so (a number written with leading zeros) fall back to the
// plain text order, so that the order is total.
bool DriveNameBefore(const QString& a, const QString& b);

// A line of the drive list, which a sorted list places by DriveNameBefore.
class TDriveListItem : public QListWidgetItem {
 public:
  explicit TDriveListItem(const QString& name) : QListWidgetItem(name) {}
  bool operator<(const QListWidgetItem& other) const override {
    return DriveNameBefore(text(), other.text());
  }
};
