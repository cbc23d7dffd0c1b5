/*
 * Checks that mitk exceptions give only their description through what(), with the source file and
 * line kept apart. Each case raises through a stored callable; the loop catches it as
 * std::exception, casts it back to mitk::Exception, and compares the description and whether a
 * location was recorded. The throw macros record a location, while an exception built from a text
 * alone records none.
 */
#include <gtest/gtest.h>

#include "mitkAccessByItkException.h"
#include "mitkException.h"

#include <functional>
#include <string>

namespace
{
  // What users see is the description alone; where it was thrown stays available to logs.
  TEST(ExceptionTest, WhatGivesTheDescriptionWithoutTheSourceLocation)
  {
    struct Case
    {
      const char *name;
      std::function<void()> raise;
      const char *description;
      bool located;
    };
    const Case cases[] = {
      {"streamed",
       [] { mitkThrow() << "Cannot read /data/t1.nii: cut short at byte " << 352; },
       "Cannot read /data/t1.nii: cut short at byte 352",
       true},
      {"derived class",
       [] { mitkThrowException(mitk::AccessByItkException) << "Dimension " << 3 << " is not in (4)"; },
       "Dimension 3 is not in (4)",
       true},
      {"from a text", [] { throw mitk::Exception("no location"); }, "no location", false},
      {"caught, added to and thrown again",
       []
       {
         try
         {
           mitkThrow() << "first";
         }
         catch (mitk::Exception &e)
         {
           // A bare throw rethrows the same object, so the location recorded by the first
           // mitkThrow stays and the appended text is kept.
           e << ", then more";
           throw;
         }
       },
       "first, then more",
       true},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      try
      {
        c.raise();
        // Reached only if raise returned without throwing.
        ADD_FAILURE() << "nothing thrown";
      }
      catch (const std::exception &e)
      {
        EXPECT_STREQ(e.what(), c.description);
        const auto *exception = dynamic_cast<const mitk::Exception *>(&e);
        ASSERT_NE(exception, nullptr);
        EXPECT_STREQ(exception->GetDescription(), c.description);
        const std::string file = exception->GetFile();
        // Located cases must name this test's source file and give a positive line; the exception
        // built from a text has neither.
        EXPECT_EQ(file.find("mitkExceptionTest.cpp") != std::string::npos, c.located) << file;
        EXPECT_EQ(exception->GetLine() > 0, c.located);
      }
    }
  }
} // namespace
