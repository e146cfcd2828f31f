#pragma once
// TSpinEdit: the spin edit of the option dialogs. Its number cannot be typed:
// the line edit is read-only, while the arrow buttons, the arrow keys and the
// wheel still step the value. (QAbstractSpinBox::setReadOnly would stop the
// stepping too.) A value given outside the bounds shows as the nearer bound.

#include <QSpinBox>

class TSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
};
