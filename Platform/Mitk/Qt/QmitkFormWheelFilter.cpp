#include "QmitkFormWheelFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace
{
  // Sliders, spin boxes and combo boxes; a scroll bar belongs to its scroll area, which it scrolls.
  bool TakesTheWheel(const QObject *object)
  {
    if (qobject_cast<const QScrollBar *>(object))
      return false;
    return qobject_cast<const QAbstractSlider *>(object) || qobject_cast<const QAbstractSpinBox *>(object) ||
           qobject_cast<const QComboBox *>(object);
  }

  void Watch(QWidget *control, QObject *filter)
  {
    // Qt would give the focus to a control under the wheel first (Qt::WheelFocus), and the control
    // would then take the wheel after all.
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
      control->setFocusPolicy(Qt::StrongFocus);
    control->removeEventFilter(filter);
    control->installEventFilter(filter);
  }
} // namespace

QmitkFormWheelFilter::QmitkFormWheelFilter(QObject *parent) : QObject(parent) {}

void QmitkFormWheelFilter::Install(QWidget *form)
{
  if (!form)
    return;
  auto *filter = form->findChild<QmitkFormWheelFilter *>(QString(), Qt::FindDirectChildrenOnly);
  if (!filter)
    filter = new QmitkFormWheelFilter(form);
  if (TakesTheWheel(form))
    Watch(form, filter);
  for (QWidget *child : form->findChildren<QWidget *>())
    if (TakesTheWheel(child))
      Watch(child, filter);
}

bool QmitkFormWheelFilter::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() != QEvent::Wheel)
    return false;
  auto *control = qobject_cast<QWidget *>(watched);
  if (!control || control->hasFocus())
    return false;
  auto *wheel = static_cast<QWheelEvent *>(event);
  // The scroll areas around the control, innermost first, until one scrolls (a page of a tool box
  // is a scroll area of its own that may have nothing to scroll).
  for (QWidget *ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
  {
    auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
    if (!area || !area->viewport() || !area->viewport()->isAncestorOf(control))
      continue;
    QWidget *viewport = area->viewport();
    const QPointF position = control->mapTo(viewport, wheel->position());
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                          wheel->pointingDevice());
    forwarded.setTimestamp(wheel->timestamp());
    forwarded.ignore();
    QCoreApplication::sendEvent(viewport, &forwarded);
    if (forwarded.isAccepted())
    {
      wheel->accept();
      return true;
    }
    if (ancestor->isWindow())
      break;
  }
  // No scroll area takes it: the control does not either.
  wheel->ignore();
  return true;
}
