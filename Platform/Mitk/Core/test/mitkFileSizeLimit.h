#pragma once
// A full disk for the tests of writers: while a FileSizeLimit lives, no file written by this
// process may grow beyond the given size; a write past it fails (EFBIG) instead of raising
// SIGXFSZ. That holds for the test program's own output too, when it goes to a file: a message
// written meanwhile fails and leaves its stream failed, so the streams are cleared afterwards.

#include <csignal>
#include <cstdio>
#include <iostream>

#include <sys/resource.h>

namespace mitk
{
  namespace test
  {
    class FileSizeLimit
    {
    public:
      explicit FileSizeLimit(rlim_t bytes)
      {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        m_Handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ~FileSizeLimit()
      {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_Handler);
        for (std::ostream *stream : {&std::cout, &std::cerr, &std::clog})
          stream->clear();
        std::clearerr(stdout);
        std::clearerr(stderr);
      }
      FileSizeLimit(const FileSizeLimit &) = delete;
      FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    private:
      rlimit m_Old{};
      void (*m_Handler)(int) = nullptr;
    };
  } // namespace test
} // namespace mitk
