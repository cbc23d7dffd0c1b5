#pragma once
// Keys and clicks as a user gives them, sent to a widget through Qt's event delivery. Without
// devices of the platform (the offscreen one), Qt makes a keyboard and a pointer for such events as
// children of the application; deleted with the application at the program's static end they would
// crash, so they go after each input.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>

namespace QtTestInput
{
  inline void DropMadeDevices()
  {
    for (const QInputDevice *device : {QInputDevice::primaryKeyboard(),
                                       static_cast<const QInputDevice *>(QPointingDevice::primaryPointingDevice())})
      if (device && device->parent() == QCoreApplication::instance())
        delete device;
  }

  // Presses and releases a key on the widget.
  inline void Key(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
  {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    {
      QKeyEvent event(type, key, modifiers, text);
      QApplication::sendEvent(widget, &event);
    }
    DropMadeDevices();
  }

  // Types the text into the widget, one key per character.
  inline void Type(QWidget *widget, const QString &text)
  {
    for (const QChar character : text)
      Key(widget, character.isDigit() ? Qt::Key_0 + character.digitValue() : character.toUpper().unicode(),
          Qt::NoModifier, QString(character));
  }

  // Turns the wheel over the middle of the widget: `notches` of 15 degrees, positive away from
  // the user (scrolling up).
  inline bool Wheel(QWidget *widget, int notches)
  {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    DropMadeDevices();
    return event.isAccepted();
  }

  // Presses and releases the left button at a point of the widget.
  inline void Click(QWidget *widget, const QPoint &at)
  {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
      QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    }
    DropMadeDevices();
  }

  // A click on the close button of the dock, as the user closes the view in it, and a turn of the
  // event loop; false when the dock has no such button.
  inline bool CloseDock(QDockWidget *dock)
  {
    auto *button = dock ? dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton")) : nullptr;
    if (!button)
      return false;
    Click(button, button->rect().center());
    QCoreApplication::processEvents();
    return true;
  }

  // The entry of that label in the menu or in one of its sub-menus, to be triggered as a click on
  // it does; null when there is none.
  inline QAction *FindAction(const QMenu *menu, const QString &label)
  {
    for (QAction *action : menu->actions())
    {
      if (action->text() == label)
        return action;
      if (action->menu())
        if (QAction *inner = FindAction(action->menu(), label))
          return inner;
    }
    return nullptr;
  }
} // namespace QtTestInput
