#pragma once
// A view of the workbench: an object made by name from the extension-type registry, which builds
// its widgets once into the dock the workbench gives it.

#include <QObject>

class QWidget;

namespace berry
{
  class QtViewPart : public QObject
  {
    Q_OBJECT

  public:
    QtViewPart() = default;
    ~QtViewPart() override = default;

    // Builds the view's widgets on parent, which the workbench owns.
    virtual void CreateQtPartControl(QWidget *parent) = 0;
    // The view was brought to the front: give focus to its main control.
    virtual void SetFocus() = 0;
  };
} // namespace berry
