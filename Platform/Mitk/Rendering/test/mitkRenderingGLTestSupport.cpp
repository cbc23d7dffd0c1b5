#include "mitkRenderingGLTestSupport.h"

#include <vtkXOpenGLRenderWindow.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace mitk
{
  namespace test
  {
    namespace
    {
      // The X display every offscreen window of the program draws through: opened on first use,
      // kept open to the end. A connection that fails is tried again for a few seconds (a busy
      // virtual display has refused one now and then under a parallel test run), each failure
      // said on stderr with the system's reason.
      Display *SharedDisplay()
      {
        static Display *const display = [] {
          for (int attempt = 1; attempt <= 20; ++attempt)
          {
            errno = 0;
            if (Display *opened = XOpenDisplay(nullptr))
              return opened;
            const int error = errno;
            std::fprintf(stderr, "X display \"%s\" refused connection %d of 20 (%s)\n", XDisplayName(nullptr),
                         attempt, error ? std::strerror(error) : "no system error");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
          }
          return static_cast<Display *>(nullptr);
        }();
        return display;
      }
    }

    void UseSharedDisplay(vtkRenderWindow *window)
    {
      auto *x = vtkXOpenGLRenderWindow::SafeDownCast(window);
      if (!x)
        return;
      if (Display *display = SharedDisplay())
        x->SetDisplayId(display);
    }
  }
}
