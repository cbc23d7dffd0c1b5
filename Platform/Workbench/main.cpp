// The workbench: zelto-workbench [files...]
// Loads the IO module (its readers, writers and scene serializers) from the library folder beside
// the program's, starts the plug-ins of the folder "plugins" beside the program, then opens the
// files given, or the sample phantom when none is given (written first, while the window shows,
// when it is not there yet).

#include "QmitkWorkbenchWindow.h"

#include "berryPluginFramework.h"
#include "mitkLog.h"
#include "mitkStandaloneDataStorage.h"
#include "usModuleLoader.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <exception>
#include <memory>

int main(int argc, char **argv)
{
  QApplication::setOrganizationName(QStringLiteral("Zelto"));
  QApplication::setApplicationName(QStringLiteral("Workbench"));
  QApplication application(argc, argv);

  QStringList files = application.arguments().mid(1);

  std::unique_ptr<us::ModuleLoader> ioModule;
  QStringList failed;
  try
  {
    ioModule = std::make_unique<us::ModuleLoader>(
      (QApplication::applicationDirPath() + QStringLiteral("/../lib/libZeltoIO.so")).toStdString(), "ZeltoIO");
  }
  catch (const std::exception &error)
  {
    MITK_ERROR("Workbench") << "The IO module cannot be loaded: " << error.what();
    failed << QStringLiteral("ZeltoIO");
  }

  const QList<berry::PluginInfo> plugins =
    berry::PluginFramework::LoadFolder(berry::PluginFramework::DefaultPluginFolder());
  for (const berry::PluginInfo &plugin : plugins)
    if (!plugin.started)
      failed << (plugin.symbolicName.isEmpty() ? plugin.file : plugin.symbolicName);

  auto storage = mitk::StandaloneDataStorage::New();
  int result = 0;
  {
    QmitkWorkbenchWindow window(storage);
    // The first start opens the analysis view beside the render windows.
    window.RestoreLayout({QStringLiteral("org.zelto.views.nuroanalysisview")});
    window.show();
    if (!failed.isEmpty())
      window.statusBar()->showMessage(QObject::tr("Plug-ins not started (see the log): %1").arg(failed.join(QStringLiteral(", "))));

    if (files.isEmpty())
      window.OpenSamplePhantom(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                 QStringLiteral("/phantom"),
                               QApplication::applicationDirPath() + QStringLiteral("/zelto-phantom"));
    else
      QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
    result = application.exec();
  }
  berry::PluginFramework::StopAll();
  ioModule.reset();
  return result;
}
