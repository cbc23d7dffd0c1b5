#pragma once
// What the workbench tests on a real display share: the fixture (skipped without a display, with
// settings of its own and an empty storage) and mouse presses sent to a widget.

#include "QmitkGLTestSupport.h"
#include "WorkbenchTestSupport.h"

#include <mitkStandaloneDataStorage.h>

#include <QMouseEvent>

#include <gtest/gtest.h>

class WorkbenchGLTest : public testing::Test
{
protected:
  void SetUp() override
  {
    if (!QmitkGLTest::EnsureApplication())
      GTEST_SKIP() << "no display";
    WorkbenchTest::IsolateSettings();
    storage = mitk::StandaloneDataStorage::New();
  }
  mitk::StandaloneDataStorage::Pointer storage;
};

inline void Press(QWidget *widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
                  Qt::MouseButtons buttons)
{
  QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}
