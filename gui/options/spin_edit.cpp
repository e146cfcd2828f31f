/*
 * Makes only the line edit read-only, so stepping still works.
 */
#include "gui/options/spin_edit.h"

#include <QLineEdit>

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
