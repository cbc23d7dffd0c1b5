#pragma once
// What an ordinary user meets (a file they may not write) in tests that run as root, as CI runs
// them: root writes any file whatever its mode, so the work is done in a child process that has
// become the user nobody.

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace mitk
{
  namespace test
  {
    // What `work` throws (its what()) when run by nobody (or by this process's user when that is
    // not root), in a child process; "nothing thrown" when it throws nothing.
    inline std::string ThrownAsNobody(const std::function<void()> &work)
    {
      int ends[2];
      if (::pipe(ends) != 0)
        return "no pipe";
      const pid_t child = ::fork();
      if (child == 0)
      {
        ::close(ends[0]);
        ::alarm(60);
        std::string text = "nothing thrown";
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
          text = "cannot become nobody";
        else
        {
          try
          {
            work();
          }
          catch (const std::exception &e)
          {
            text = e.what();
          }
        }
        const ssize_t written = ::write(ends[1], text.data(), text.size());
        static_cast<void>(written);
        ::_exit(0);
      }
      ::close(ends[1]);
      std::string text;
      char buffer[4096];
      for (ssize_t got; (got = ::read(ends[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
      ::close(ends[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
      return text;
    }
  } // namespace test
} // namespace mitk
