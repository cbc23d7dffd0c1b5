#pragma once
// Wheel events over a form that scrolls. A slider, spin box or closed combo box under the pointer
// takes the wheel only when the user has given it the focus (a click or Tab); otherwise the wheel
// scrolls the form around it, as if the control were not there. Without a scroll area around the
// form the wheel does nothing to such a control.

#include <QObject>

class QWidget;

class QmitkFormWheelFilter : public QObject
{
  Q_OBJECT

public:
  // Watches every slider (scroll bars aside), spin box and combo box of the form (the form
  // included), as they are now: each takes the focus from a click or Tab but no longer from the
  // wheel, and its wheel events without the focus go to the nearest scroll area around it that
  // can still scroll that way. One filter per form, owned by it; installing twice changes nothing.
  static void Install(QWidget *form);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  explicit QmitkFormWheelFilter(QObject *parent);
};
