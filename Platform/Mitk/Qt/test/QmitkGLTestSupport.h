#pragma once
// What the render-window tests on a real display share: a QApplication on the xcb platform, waiting
// for paints, and measuring colours in a grabbed picture.

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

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

  // Lets the window system finish showing the window (exposes, resizes) until no paint follows for
  // a quarter of a second, five seconds at most. The quiet is measured on the clock: processEvents
  // returns at once when nothing is queued yet, while an expose or a coalesced repaint can still be
  // on its way from the window system.
  template <class Window>
  void Settle(const Window &window)
  {
    unsigned long count = window.GetRenderCount();
    QElapsedTimer total;
    QElapsedTimer quiet;
    total.start();
    quiet.start();
    while (quiet.elapsed() < 250 && total.elapsed() < 5000)
    {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(2);
      if (window.GetRenderCount() != count)
      {
        count = window.GetRenderCount();
        quiet.restart();
      }
    }
  }

  // What the display shows of a widget, read back from the window system: unlike
  // QOpenGLWidget::grabFramebuffer, which paints the widget afresh, this is the picture the user
  // has in front of them, as the last repaint that went through the event loop left it.
  inline QImage ShownOnScreen(const QWidget &widget)
  {
    const QWidget *top = widget.window();
    const QPoint at = widget.mapTo(top, QPoint(0, 0));
    const QPixmap shown = top->screen()->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height());
    return shown.toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Share of the pixels of two pictures of one size that differ by more than `tolerance` in a
  // channel (1 when the sizes differ).
  inline double Changed(const QImage &a, const QImage &b, int tolerance = 24)
  {
    if (a.size() != b.size() || a.isNull())
      return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int row = 0; row < x.height(); ++row)
      for (int column = 0; column < x.width(); ++column)
      {
        const QRgb p = x.pixel(column, row);
        const QRgb q = y.pixel(column, row);
        if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
            std::abs(qBlue(p) - qBlue(q)) > tolerance)
          ++changed;
      }
    return static_cast<double>(changed) / (static_cast<double>(x.width()) * x.height());
  }

  // Share of the pixels in which what a render window shows on the screen differs from a fresh
  // paint of it: near 0 when the window follows the scene, high when it shows an old picture. The
  // screen is read first (the fresh paint reaches the screen later).
  template <class Window>
  double Stale(Window &window)
  {
    const QImage screen = ShownOnScreen(window);
    return Changed(screen, window.grabFramebuffer());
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
