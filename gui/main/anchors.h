#pragma once
// Edge anchors for controls placed at absolute positions: when a panel
// changes size, each anchored control keeps its distance to the edges it is
// anchored to, moving or stretching by the change. The distances are those
// of the control's last placement, measured against the panel's size at
// that moment, so the result does not depend on when Qt delivers resizes
// (a hidden panel gets its resize only when shown).

#include <QObject>
#include <QWidget>
#include <vector>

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

  // Re-places every control for the panel's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QWidget* control;
    Qt::Edges edges;
    QRect rect;
    QSize panelSize;
  };
  Entry* Find(QWidget* control);

  QWidget* panel_;
  std::vector<Entry> entries_;
};
