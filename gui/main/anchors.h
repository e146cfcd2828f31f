#pragma once
// Edge anchors for controls placed at absolute positions: when a panel
// changes size, each anchored control keeps its distance to the edges it is
// anchored to, moving or stretching by the change. The distances are those
// of the control's last placement, measured against the panel's size at
// that moment, so the result does not depend on when Qt delivers resizes
// (a hidden panel gets its resize only when shown).
//
// Controls one above another can also share the panel's height beyond a
// level (SetShareFrom): of each pixel above it, a control's top and bottom
// edges move down by their shares in percent, so that two lists can grow
// by half of it each, with the controls between them moving by half.

#include <QObject>
#include <QWidget>
#include <climits>
#include <vector>

// The parts of the panel's height beyond the share level by which a
// control's top and bottom edges move down, in percent.
struct HeightShare {
  int top = 0;
  int bottom = 0;
};

class TAnchors : public QObject {
 public:
  // Follows resizes of panel, the parent of the controls placed.
  explicit TAnchors(QWidget* panel);

  // Puts control at rect (in the panel) and anchors it to the edges
  // (Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge).
  void Place(QWidget* control, const QRect& rect, Qt::Edges edges = Qt::LeftEdge | Qt::TopEdge);
  // Keeps control's edges, placed at rect from now on.
  void Move(QWidget* control, const QRect& rect);
  // Forgets a control (it left the panel).
  void Remove(QWidget* control);
  // Gives a placed control its share of the height beyond the share level,
  // in addition to its anchors; it stays where it is now.
  void ShareHeight(QWidget* control, HeightShare share);
  // The panel height from which on the shares apply (none below it).
  void SetShareFrom(int panelHeight);

  // Re-places every control for the panel's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QWidget* control;
    Qt::Edges edges;
    QRect rect;  // without the control's share
    QSize panelSize;
    HeightShare share;
  };
  Entry* Find(QWidget* control);
  // rect with the control's share at the panel height added (sign 1) or
  // taken away (sign -1).
  QRect Shared(QRect rect, const HeightShare& share, int panelHeight, int sign) const;

  QWidget* panel_;
  std::vector<Entry> entries_;
  int shareFrom_ = INT_MAX;
};
