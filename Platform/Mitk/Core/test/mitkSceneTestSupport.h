#pragma once
// What the scene tests share: a folder of each test's own (not made yet), removed afterwards, and
// the warnings and errors logged while the test runs.

#include "mitkLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mitk
{
  namespace test
  {
    class SceneFolderTest : public ::testing::Test
    {
    protected:
      void SetUp() override
      {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Folder = std::filesystem::temp_directory_path() / ("mitk" + std::string(info->test_suite_name()) + "-" +
                                                             std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(m_Folder);
        m_PreviousSink = SetLogSink([this](const LogMessage &message) {
          if (message.level >= LogLevel::Warn)
            m_Messages.push_back(message.text);
        });
      }

      void TearDown() override
      {
        SetLogSink(m_PreviousSink);
        std::filesystem::remove_all(m_Folder);
      }

      std::filesystem::path m_Folder;
      std::vector<std::string> m_Messages;

    private:
      LogSink m_PreviousSink;
    };
  } // namespace test
} // namespace mitk
