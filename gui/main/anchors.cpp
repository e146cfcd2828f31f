#include "gui/main/anchors.h"

#include <QEvent>

TAnchors::TAnchors(QWidget* panel) : QObject(panel), panel_(panel) {
  panel->installEventFilter(this);
}

TAnchors::Entry* TAnchors::Find(QWidget* control) {
  for (Entry& e : entries_)
    if (e.control == control) return &e;
  return nullptr;
}

void TAnchors::Place(QWidget* control, const QRect& rect, Qt::Edges edges) {
  if (Entry* e = Find(control)) {
    *e = {control, edges, rect, panel_->size()};
  } else {
    entries_.push_back({control, edges, rect, panel_->size()});
  }
  control->setGeometry(rect);
}

void TAnchors::Move(QWidget* control, const QRect& rect) {
  const Entry* e = Find(control);
  Place(control, rect, e ? e->edges : Qt::LeftEdge | Qt::TopEdge);
}

void TAnchors::Remove(QWidget* control) {
  std::erase_if(entries_, [control](const Entry& e) { return e.control == control; });
}

void TAnchors::Apply() {
  const QSize now = panel_->size();
  for (const Entry& e : entries_) {
    const int dx = now.width() - e.panelSize.width();
    const int dy = now.height() - e.panelSize.height();
    QRect r = e.rect;
    if (e.edges & Qt::RightEdge) {
      if (e.edges & Qt::LeftEdge) r.setWidth(r.width() + dx);
      else r.translate(dx, 0);
    }
    if (e.edges & Qt::BottomEdge) {
      if (e.edges & Qt::TopEdge) r.setHeight(r.height() + dy);
      else r.translate(0, dy);
    }
    e.control->setGeometry(r);
  }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Resize) Apply();
  return false;
}
