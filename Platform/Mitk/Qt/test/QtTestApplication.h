#pragma once
// The one QApplication of a widget test executable (offscreen platform), made on first use.

#include <QApplication>

inline void EnsureTestApplication()
{
  if (!QCoreApplication::instance())
  {
    static int argc = 1;
    static char name[] = "MitkQtTests";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
  }
}
