#pragma once
// What the render-window tests on a real display share: a QApplication on the xcb platform, waiting
// for paints, and measuring colours in a grabbed picture.

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>

#include <cstdlib>
#include <functional>

namespace QmitkGLTest
{
  // A QApplication on the window system; false when there is no display.
  inline bool EnsureApplication()
  {
    if (!std::getenv("DISPLAY"))
      return false;
    if (!QCoreApplication::instance())
    {
      // The test environment asks for the offscreen platform, which has no OpenGL widgets.
      qputenv("QT_QPA_PLATFORM", "xcb");
      static int argc = 1;
      static char name[] = "gl-test";
      static char *argv[] = {name, nullptr};
      static QApplication application(argc, argv);
    }
    return true;
  }

  // Runs the event loop until `done` holds, for at most five seconds.
  inline bool ProcessEventsUntil(const std::function<bool()> &done)
  {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  // Lets the window system finish showing the window (exposes, resizes) until no paint follows.
  template <class Window>
  void Settle(const Window &window)
  {
    unsigned long count = window.GetRenderCount();
    for (int quiet = 0, rounds = 0; quiet < 10 && rounds < 250; ++rounds)
    {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      quiet = window.GetRenderCount() == count ? quiet + 1 : 0;
      count = window.GetRenderCount();
    }
  }

  // Share of the pixels whose channels all lie within `tolerance` of the colour's.
  inline double Coverage(const QImage &image, QColor colour, int tolerance = 16)
  {
    qint64 matches = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
      {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - colour.red()) < tolerance && std::abs(pixel.green() - colour.green()) < tolerance &&
            std::abs(pixel.blue() - colour.blue()) < tolerance)
          ++matches;
      }
    return static_cast<double>(matches) / (static_cast<double>(image.width()) * image.height());
  }
} // namespace QmitkGLTest
