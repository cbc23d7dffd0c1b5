// In a program of its own, which does not link the plug-in: a second copy of its classes would be
// loaded beside the linked one.
#include "berryPluginFramework.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Started from a folder of its own, the plug-in reads its manifest and starts.
TEST(CommonViewPlugin, Starts)
{
  QTemporaryDir folder;
  const QString copy = folder.filePath(QFileInfo(QStringLiteral(ZELTO_PLUGIN_FILE)).fileName());
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PLUGIN_FILE), copy));
  const QList<berry::PluginInfo> plugins = berry::PluginFramework::LoadFolder(folder.path());
  ASSERT_EQ(plugins.size(), 1);
  EXPECT_TRUE(plugins[0].started) << plugins[0].error.toStdString();
  EXPECT_EQ(plugins[0].symbolicName, QStringLiteral("org.zelto.common.view"));
}
