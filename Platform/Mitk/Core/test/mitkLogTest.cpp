// Logging: the macros deliver one message per statement to the installed sink.

#include <gtest/gtest.h>

#include "mitkLog.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // Installs a sink collecting messages; puts the previous sink back when done.
  class CollectingSink
  {
  public:
    CollectingSink()
    {
      // SetLogSink returns the sink that was installed before, and that sink is kept here for
      // restoring.
      m_Previous = mitk::SetLogSink([this](const mitk::LogMessage &message) { messages.push_back(message); });
    }
    // Restoring on destruction leaves the global sink as it was found. Nested instances must
    // therefore be destroyed in reverse order of creation.
    ~CollectingSink() { mitk::SetLogSink(m_Previous); }
    // Copying is forbidden because the installed lambda captures this; a copy would restore the
    // sink a second time while the lambda still points at the original.
    CollectingSink(const CollectingSink &) = delete;
    CollectingSink &operator=(const CollectingSink &) = delete;

    std::vector<mitk::LogMessage> messages;

  private:
    mitk::LogSink m_Previous;
  };

  bool EndsWith(const std::string &text, const std::string &end)
  {
    // The size check comes first, so text.size() - end.size() can never wrap around below zero.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  TEST(LogTest, MacrosReachTheSinkWithLevelModuleAndText)
  {
    struct Case
    {
      std::function<int()> log; // logs, returns the line it logged on
      mitk::LogLevel level;
      std::string module;
      std::string text;
    };
    const std::string moduleName = "ZeltoIO";
    // The cases cover all four macros with and without a module. The module can be a string
    // literal or a std::string, while a null char pointer gives an empty module. A bare macro with
    // nothing streamed still gives one message with empty text.
    const Case cases[] = {
      {[] { MITK_INFO << "plain " << 42; return __LINE__; }, mitk::LogLevel::Info, "", "plain 42"},
      {[] { MITK_WARN << "careful"; return __LINE__; }, mitk::LogLevel::Warn, "", "careful"},
      {[] { MITK_ERROR << 1.5 << ' ' << true; return __LINE__; }, mitk::LogLevel::Error, "", "1.5 1"},
      {[] { MITK_DEBUG << "detail"; return __LINE__; }, mitk::LogLevel::Debug, "", "detail"},
      {[] { MITK_INFO("ZeltoFiber") << "with module"; return __LINE__; }, mitk::LogLevel::Info, "ZeltoFiber",
       "with module"},
      {[] { MITK_WARN("ZeltoFiber") << "w"; return __LINE__; }, mitk::LogLevel::Warn, "ZeltoFiber", "w"},
      {[] { MITK_ERROR("Velora") << "e " << -3; return __LINE__; }, mitk::LogLevel::Error, "Velora", "e -3"},
      {[] { MITK_DEBUG("Velora") << "d"; return __LINE__; }, mitk::LogLevel::Debug, "Velora", "d"},
      {[&moduleName] { MITK_INFO(moduleName) << "string module"; return __LINE__; }, mitk::LogLevel::Info,
       "ZeltoIO", "string module"},
      {[] { MITK_WARN(static_cast<const char *>(nullptr)) << "null module"; return __LINE__; },
       mitk::LogLevel::Warn, "", "null module"},
      {[] { MITK_INFO; return __LINE__; }, mitk::LogLevel::Info, "", ""},
    };
    for (const auto &c : cases)
    {
      SCOPED_TRACE(c.text);
      CollectingSink sink;
      // Each lambda returns __LINE__ from the same line as its macro, so the message's line must
      // equal it.
      const int line = c.log();
      // ASSERT stops the case here, so front() is never read from an empty vector.
      ASSERT_EQ(sink.messages.size(), 1u);
      const mitk::LogMessage &message = sink.messages.front();
      EXPECT_EQ(message.level, c.level);
      EXPECT_EQ(message.module, c.module);
      EXPECT_EQ(message.text, c.text);
      // __FILE__ may carry a directory prefix, so only the file-name suffix is compared.
      EXPECT_TRUE(EndsWith(message.file, "mitkLogTest.cpp")) << message.file;
      EXPECT_EQ(message.line, line);
    }
  }

  TEST(LogTest, EachStatementIsOneMessageDeliveredAtItsEnd)
  {
    CollectingSink sink;
    for (int i = 0; i < 3; ++i)
      MITK_INFO("loop") << "item " << i;
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[2].text, "item 2");

    // nothing reaches the sink while the statement is still being built
    size_t seenDuringStatement = 99;
    // The comma expression records the message count while the statement is still being streamed.
    // Still seeing 3 there shows delivery happens only at the end of the full statement.
    MITK_WARN << "a" << (seenDuringStatement = sink.messages.size(), "b");
    EXPECT_EQ(seenDuringStatement, 3u);
    ASSERT_EQ(sink.messages.size(), 4u);
    // Streamed pieces are joined with no separator: "a" then "b" give "ab".
    EXPECT_EQ(sink.messages.back().text, "ab");
  }

  TEST(LogTest, SetLogSinkReturnsThePreviousSinkForRestoring)
  {
    std::vector<std::string> first, second;
    mitk::LogSink original = mitk::SetLogSink([&first](const mitk::LogMessage &m) { first.push_back(m.text); });
    mitk::LogSink previous = mitk::SetLogSink([&second](const mitk::LogMessage &m) { second.push_back(m.text); });
    MITK_INFO << "to second";
    // Putting back the sink returned by the second call re-installs the first lambda.
    mitk::SetLogSink(previous);
    MITK_INFO << "to first";
    // The sink handed back here is the first lambda. It must be non-empty so that the restore
    // chain held together.
    mitk::LogSink restored = mitk::SetLogSink(original);
    ASSERT_TRUE(static_cast<bool>(restored));

    EXPECT_EQ(first, std::vector<std::string>{"to first"});
    EXPECT_EQ(second, std::vector<std::string>{"to second"});

    // after restoring, neither of them hears anything more
    {
      // A collecting sink now takes "elsewhere"; its destructor puts the original back.
      CollectingSink sink;
      MITK_INFO << "elsewhere";
    }
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
  }

  TEST(LogTest, EmptySinkWritesToStandardError)
  {
    // An empty LogSink makes the macros write to stderr. The format is "[LEVEL][module] text" and
    // a newline, and the module bracket is left out when there is no module.
    mitk::LogSink previous = mitk::SetLogSink(mitk::LogSink());
    ::testing::internal::CaptureStderr();
    MITK_WARN("ZeltoFiber") << "to the console";
    MITK_ERROR << "no module";
    const std::string output = ::testing::internal::GetCapturedStderr();
    mitk::SetLogSink(previous);
    EXPECT_EQ(output, "[WARNING][ZeltoFiber] to the console\n[ERROR] no module\n");
  }

  TEST(LogTest, AThrowingSinkDoesNotEscapeTheStatement)
  {
    // A sink that throws. The logging statement must absorb the exception rather than pass it to
    // the caller.
    mitk::LogSink previous = mitk::SetLogSink([](const mitk::LogMessage &) { throw std::runtime_error("sink"); });
    EXPECT_NO_THROW(MITK_ERROR << "dropped");
    mitk::SetLogSink(previous);
  }
} // namespace
