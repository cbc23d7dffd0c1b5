/*
 * Tests the plug-in framework against a prepared folder of plug-in libraries. SetUpTestSuite loads
 * the folder once for the whole suite while the log goes into a list. The fixture's tests then
 * read the saved records and log and query the process-wide framework, so they all depend on that
 * single load: start order, failure reports, extension queries, and a second load adding nothing.
 * The last two tests call ParsePluginXml and ParseManifest directly on literal documents.
 */
#include "berryExtensionType.h"
#include "berryPluginFramework.h"

#include "mitkLog.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

namespace
{
  // The test folder holds alpha (requires beta), beta, broken (its start throws), orphan (requires
  // a plug-in that is not there) and a file that is no library. Loaded once for the whole suite.
  class PluginFramework : public testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      s_Log = std::make_unique<std::vector<mitk::LogMessage>>();
      // The sink is swapped only around the load, so the list holds the messages written while
      // loading, and the previous sink is restored afterwards.
      const mitk::LogSink previous = mitk::SetLogSink([](const mitk::LogMessage &m) { s_Log->push_back(m); });
      // Kept in a static because the tests cannot load the folder again: LoadFolder skips
      // libraries it has already seen.
      s_Loaded = std::make_unique<QList<berry::PluginInfo>>(berry::PluginFramework::LoadFolder(ZELTO_TEST_PLUGIN_DIR));
      mitk::SetLogSink(previous);
    }

    // Finds a record by the library's file name; null when the load listed none for it.
    static const berry::PluginInfo *Find(const QString &fileName)
    {
      for (const berry::PluginInfo &info : *s_Loaded)
        if (QFileInfo(info.file).fileName() == fileName)
          return &info;
      return nullptr;
    }

    static std::unique_ptr<std::vector<mitk::LogMessage>> s_Log;
    static std::unique_ptr<QList<berry::PluginInfo>> s_Loaded;
  };

  std::unique_ptr<std::vector<mitk::LogMessage>> PluginFramework::s_Log;
  std::unique_ptr<QList<berry::PluginInfo>> PluginFramework::s_Loaded;
} // namespace

TEST_F(PluginFramework, RequiredPluginsStartFirstAndTheirClassesAreRegistered)
{
  ASSERT_GE(s_Loaded->size(), 2);
  // beta started before alpha although alpha's file comes first (alpha's start checks it too).
  EXPECT_EQ((*s_Loaded)[0].symbolicName, QStringLiteral("org.zelto.test.beta"));
  EXPECT_EQ((*s_Loaded)[1].symbolicName, QStringLiteral("org.zelto.test.alpha"));
  for (int i : {0, 1})
  {
    EXPECT_TRUE((*s_Loaded)[i].started);
    EXPECT_TRUE((*s_Loaded)[i].error.isEmpty()) << (*s_Loaded)[i].error.toStdString();
  }
  const berry::PluginInfo &alpha = (*s_Loaded)[1];
  // The Require-Plugin value is split and trimmed into a single entry.
  EXPECT_EQ(alpha.requiredPlugins, QStringList{QStringLiteral("org.zelto.test.beta")});
  EXPECT_EQ(alpha.vendor, QStringLiteral("Zelto"));
  EXPECT_EQ(alpha.version, QStringLiteral("1.0"));

  // Each started plug-in registered its view class during start, so the registry can make both by
  // class name.
  for (const char *name : {"AlphaView", "BetaView"})
  {
    const int id = berry::ExtensionType::type(name);
    ASSERT_GT(id, 0) << name;
    QObject *object = berry::ExtensionType::construct(id);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->metaObject()->className(), name);
    berry::ExtensionType::destroy(id, object);
  }
}

TEST_F(PluginFramework, BrokenPluginsAreReportedAndLeftOut)
{
  struct Case
  {
    const char *file;
    const char *typeName; // registered only if it had started
    const char *errorPart;
  };
  // Each case fails at a different stage: broken when its activator starts, orphan at the
  // requirement check, and garbage when Qt loads the file.
  const Case cases[] = {
    {"liborg_zelto_test_broken.so", "BrokenView", "fails on purpose"},
    {"liborg_zelto_test_orphan.so", "OrphanView", "org.zelto.test.absent"},
    {"liborg_zelto_test_garbage.so", nullptr, "cannot be loaded"},
  };
  // Five records: two started and three left out; the folder's non-library file is not listed.
  ASSERT_EQ(s_Loaded->size(), 5);
  for (const Case &c : cases)
  {
    const berry::PluginInfo *info = Find(QString::fromLatin1(c.file));
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_FALSE(info->started) << c.file;
    EXPECT_TRUE(info->error.contains(QLatin1String(c.errorPart))) << c.file << ": " << info->error.toStdString();
    if (c.typeName)
    {
      // The view names of these plug-ins must stay unknown to the registry.
      EXPECT_EQ(berry::ExtensionType::type(c.typeName), 0) << c.file;
    }

    // One error in the log names the file and the reason.
    int reports = 0;
    // Matches the file name and reason text that Report writes; a count of one shows each failure
    // is logged exactly once.
    for (const mitk::LogMessage &message : *s_Log)
      if (message.level == mitk::LogLevel::Error && message.text.find(c.file) != std::string::npos &&
          message.text.find(c.errorPart) != std::string::npos)
        ++reports;
    EXPECT_EQ(reports, 1) << c.file;
  }
  // The left-out plug-ins come after the started ones.
  EXPECT_TRUE((*s_Loaded)[2].error.size() && (*s_Loaded)[3].error.size() && (*s_Loaded)[4].error.size());
}

TEST_F(PluginFramework, ExtensionsComeFromStartedPluginsInStartOrderWithoutComments)
{
  const QList<berry::ConfigurationElement> views =
    berry::PluginFramework::GetConfigurationElementsFor(QStringLiteral("org.blueberry.ui.views"));
  // Beta's view comes before alpha's because results follow start order, not file order.
  ASSERT_EQ(views.size(), 2);
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("name")), QStringLiteral("Beta"));
  EXPECT_EQ(views[1].GetAttribute(QStringLiteral("name")), QStringLiteral("Alpha"));
  EXPECT_EQ(views[1].GetAttribute(QStringLiteral("class")), QStringLiteral("AlphaView"));
  EXPECT_EQ(views[1].contributor, QStringLiteral("org.zelto.test.alpha"));
  // An absent attribute gives a null string, not just an empty one.
  EXPECT_TRUE(views[0].GetAttribute(QStringLiteral("icon")).isNull());

  const QList<berry::ConfigurationElement> actions = berry::PluginFramework::GetConfigurationElementsFor(
    QStringLiteral("org.mitk.gui.qt.datamanager.contextMenuActions"));
  // Three top-level elements; within a plug-in they keep file order.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0].name, QStringLiteral("subMenu"));
  EXPECT_EQ(actions[1].name, QStringLiteral("contextMenuAction"));
  EXPECT_EQ(actions[1].GetAttribute(QStringLiteral("label")), QStringLiteral("Paint"));
  EXPECT_EQ(actions[1].GetAttribute(QStringLiteral("subMenu")), QStringLiteral("Colours"));
  EXPECT_EQ(actions[2].GetAttribute(QStringLiteral("label")), QStringLiteral("Inspect"));
  EXPECT_EQ(actions[2].GetAttribute(QStringLiteral("condition")), QStringLiteral("HasChildren"));
  EXPECT_FALSE(actions[2].HasAttribute(QStringLiteral("subMenu")));

  EXPECT_TRUE(berry::PluginFramework::GetConfigurationElementsFor(QStringLiteral("no.such.point")).isEmpty());
}

TEST_F(PluginFramework, LoadingAgainAddsNothingAndAMissingFolderGivesNothing)
{
  // Every library in the folder is already in the seen list, so a second load lists nothing.
  EXPECT_TRUE(berry::PluginFramework::LoadFolder(ZELTO_TEST_PLUGIN_DIR).isEmpty());
  EXPECT_TRUE(berry::PluginFramework::LoadFolder(QStringLiteral("/no/such/folder")).isEmpty());
  EXPECT_TRUE(berry::PluginFramework::LoadFolder(QString()).isEmpty());
  // The record count stays at the five from the first load.
  EXPECT_EQ(berry::PluginFramework::GetPlugins().size(), 5);
  EXPECT_EQ(berry::PluginFramework::GetConfigurationElementsFor(QStringLiteral("org.blueberry.ui.views")).size(), 2);
}

TEST(PluginXml, WellFormedDocumentsParseAndOthersAreRefused)
{
  struct Case
  {
    const char *xml;
    bool ok;
    int extensions;
  };
  // Case by case: a comment inside an extension is skipped, so only element a counts; an unclosed
  // <a> is a parse error; another root is refused; an empty document fails; a second root after
  // the first is caught by the trailing-content check.
  const Case cases[] = {
    {"<?xml version=\"1.0\"?><plugin><extension point=\"p\"><a x=\"1\"><b/></a><!-- <c/> --></extension></plugin>", true, 1},
    {"<plugin/>", true, 0},
    {"<plugin><extension point=\"p\"><a></extension></plugin>", false, 0},
    {"<other><extension point=\"p\"/></other>", false, 0},
    {"", false, 0},
    {"<plugin></plugin><plugin/>", false, 0},
  };
  for (const Case &c : cases)
  {
    QList<berry::Extension> extensions;
    QString error;
    EXPECT_EQ(berry::ParsePluginXml(QByteArray(c.xml), QStringLiteral("x"), extensions, &error), c.ok) << c.xml;
    EXPECT_EQ(extensions.size(), c.extensions) << c.xml;
    // The error is set exactly when parsing fails.
    EXPECT_EQ(error.isEmpty(), c.ok) << c.xml;
  }

  QList<berry::Extension> extensions;
  // A null error pointer is accepted.
  ASSERT_TRUE(berry::ParsePluginXml(QByteArray(cases[0].xml), QStringLiteral("x"), extensions, nullptr));
  ASSERT_EQ(extensions[0].elements.size(), 1);
  const berry::ConfigurationElement &a = extensions[0].elements[0];
  EXPECT_EQ(a.name, QStringLiteral("a"));
  EXPECT_EQ(a.GetAttribute(QStringLiteral("x")), QStringLiteral("1"));
  ASSERT_EQ(a.children.size(), 1);
  EXPECT_EQ(a.children[0].name, QStringLiteral("b"));
}

TEST(Manifest, KeysAndValuesAreTrimmedAndOtherLinesIgnored)
{
  // Covers a CRLF line, padded values, a line without a colon, a line with an empty key, and a
  // value that contains colons itself.
  const auto entries = berry::ParseManifest(
    "Plugin-SymbolicName: org.a.b\r\nRequire-Plugin:  x, y \nno colon here\n: no key\nPlugin-ContactAddress: http://a.example:80/\n");
  // Three entries: the line without a colon and the line with an empty key are dropped.
  EXPECT_EQ(entries.size(), 3);
  EXPECT_EQ(entries.value(QStringLiteral("Plugin-SymbolicName")), QStringLiteral("org.a.b"));
  EXPECT_EQ(entries.value(QStringLiteral("Require-Plugin")), QStringLiteral("x, y"));
  EXPECT_EQ(entries.value(QStringLiteral("Plugin-ContactAddress")), QStringLiteral("http://a.example:80/"));
}
