/*
 * Keeps one entry per placed control: its rect with its height share taken away, its anchored
 * edges and the panel's size at placement. The event filter on the panel calls Apply on every
 * resize. Apply shifts or stretches each stored rect by the panel's size change along its anchored
 * edges, then adds the share for the current height. Place, Move and ShareHeight rewrite the
 * stored rect, and SetShareFrom reapplies every entry at once.
 */
#include "gui/main/anchors.h"

#include <QEvent>
#include <algorithm>

TAnchors::TAnchors(QWidget* panel) : QObject(panel), panel_(panel) {
  panel->installEventFilter(this);
}

TAnchors::Entry* TAnchors::Find(QWidget* control) {
  for (Entry& e : entries_)
    if (e.control == control) return &e;
  return nullptr;
}

QRect TAnchors::Shared(QRect rect, const HeightShare& share, int panelHeight, int sign) const {
  // The product is taken in long long so that it cannot overflow. With shareFrom_ left at INT_MAX,
  // beyond is 0 and no share applies. For example, with a level of 500, a height of 700 and a top
  // share of 50, the top moves by 200 * 50 / 100 = 100.
  const long long beyond = panelHeight > shareFrom_ ? panelHeight - shareFrom_ : 0;
  const int top = static_cast<int>(beyond * share.top / 100);
  const int bottom = static_cast<int>(beyond * share.bottom / 100);
  rect.setTop(rect.top() + sign * top);
  rect.setBottom(rect.bottom() + sign * bottom);
  return rect;
}

void TAnchors::Place(QWidget* control, const QRect& rect, Qt::Edges edges) {
  Entry* e = Find(control);
  if (e == nullptr) {
    // The pointer into entries_ stays valid only until the next push_back or Remove.
    entries_.push_back({control, edges, rect, panel_->size(), {}});
    e = &entries_.back();
  }
  e->edges = edges;
  e->panelSize = panel_->size();
  // The rect is stored without its share at the current height, so Apply can add the share back
  // for any later height. The control itself goes exactly to rect.
  e->rect = Shared(rect, e->share, e->panelSize.height(), -1);
  control->setGeometry(rect);
}

void TAnchors::Move(QWidget* control, const QRect& rect) {
  const Entry* e = Find(control);
  // A control not placed before is anchored left and top.
  Place(control, rect, e ? e->edges : Qt::LeftEdge | Qt::TopEdge);
}

void TAnchors::Remove(QWidget* control) {
  std::erase_if(entries_, [control](const Entry& e) { return e.control == control; });
}

void TAnchors::ShareHeight(QWidget* control, HeightShare share) {
  Entry* e = Find(control);
  if (e == nullptr) return;
  // The shown rect is rebuilt with the old share and stored less the new one, so the control does
  // not move now.
  const QRect now = Shared(e->rect, e->share, e->panelSize.height(), 1);
  e->share = share;
  e->rect = Shared(now, e->share, e->panelSize.height(), -1);
}

void TAnchors::SetShareFrom(int panelHeight) {
  shareFrom_ = panelHeight;
  Apply();
}

void TAnchors::Apply() {
  const QSize now = panel_->size();
  for (const Entry& e : entries_) {
    const int dx = now.width() - e.panelSize.width();
    const int dy = now.height() - e.panelSize.height();
    QRect r = e.rect;
    // Anchored right only, the control moves by the width change; anchored left and right, it
    // stretches by it.
    if (e.edges & Qt::RightEdge) {
      if (e.edges & Qt::LeftEdge)
        r.setWidth(r.width() + dx);
      else
        r.translate(dx, 0);
    }
    if (e.edges & Qt::BottomEdge) {
      if (e.edges & Qt::TopEdge)
        r.setHeight(r.height() + dy);
      else
        r.translate(0, dy);
    }
    e.control->setGeometry(Shared(r, e.share, now.height(), 1));
  }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Resize) Apply();
  // Returning false lets the panel handle its own resize as usual.
  return false;
}
