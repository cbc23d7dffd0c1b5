// In a program of its own, which does not link the plug-in: a second copy of its classes would be
// loaded beside the linked one.
#include "berryExtensionType.h"
#include "berryPluginFramework.h"
#include "berryQtViewPart.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
  void EnsureApplication()
  {
    if (!QCoreApplication::instance())
    {
      static int argc = 1;
      static char name[] = "NuroRTTViewPluginTests";
      static char *argv[] = {name, nullptr};
      static QApplication application(argc, argv);
    }
  }

  // Links to the built libraries in a folder of their own (the same files, so each loads once).
  void Link(const QTemporaryDir &folder, const char *file)
  {
    ASSERT_TRUE(QFile::link(QString::fromUtf8(file), folder.filePath(QFileInfo(QString::fromUtf8(file)).fileName())));
  }
} // namespace

// Started after the plug-in it requires, the plug-in declares the view "RTT" with its icon,
// registers the view class, carries the warning icon, and stopping it keeps the class registered.
TEST(NuroRTTViewPlugin, StartsDeclaresAndRegistersTheView)
{
  EnsureApplication();
  QTemporaryDir folder;
  Link(folder, ZELTO_PLUGIN_FILE);
  Link(folder, ZELTO_COMMON_VIEW_PLUGIN_FILE);
  const QList<berry::PluginInfo> plugins = berry::PluginFramework::LoadFolder(folder.path());
  ASSERT_EQ(plugins.size(), 2);
  EXPECT_EQ(plugins[0].symbolicName, QStringLiteral("org.zelto.common.view"));
  EXPECT_EQ(plugins[1].symbolicName, QStringLiteral("org.zelto.velora.rtt.view"));
  EXPECT_TRUE(plugins[1].started) << plugins[1].error.toStdString();
  EXPECT_EQ(plugins[1].name, QStringLiteral("VeloraRTTView"));
  EXPECT_EQ(plugins[1].vendor, QStringLiteral("Zelto"));
  EXPECT_EQ(plugins[1].version, QStringLiteral("1.0"));
  EXPECT_EQ(plugins[1].requiredPlugins, QStringList{QStringLiteral("org.zelto.common.view")});

  const auto views = berry::PluginFramework::GetConfigurationElementsFor(QStringLiteral("org.blueberry.ui.views"));
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("id")), QStringLiteral("org.zelto.views.nurorttview"));
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("name")), QStringLiteral("RTT"));
  EXPECT_EQ(views[0].GetAttribute(QStringLiteral("class")), QStringLiteral("NuroRTTView"));
  const QString icon = views[0].GetAttribute(QStringLiteral("icon"));
  EXPECT_EQ(QImage(QStringLiteral(":/org.zelto.velora.rtt.view/") + icon).size(), QSize(512, 512));
  const QImage warning(QStringLiteral(":/org.zelto.velora.rtt.view/Warning.png"));
  EXPECT_EQ(warning.size(), QSize(25, 25));
  EXPECT_TRUE(warning.hasAlphaChannel());

  berry::PluginFramework::StopAll();
  const int type = berry::ExtensionType::type("NuroRTTView");
  ASSERT_GT(type, 0);
  QObject *view = berry::ExtensionType::construct(type);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(dynamic_cast<berry::QtViewPart *>(view), nullptr);
  EXPECT_STREQ(view->metaObject()->className(), "NuroRTTView");
  berry::ExtensionType::destroy(type, view);
}
