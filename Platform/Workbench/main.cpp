// The workbench: zelto-workbench [files...]
// Starts the plug-ins of the folder "plugins" beside the program, then opens the files given, or
// the sample phantom when none is given (written first, while the window shows, when it is not
// there yet).

#include "QmitkWorkbenchWindow.h"

#include "berryPluginFramework.h"
#include "mitkStandaloneDataStorage.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

int main(int argc, char **argv)
{
  QApplication::setOrganizationName(QStringLiteral("Zelto"));
  QApplication::setApplicationName(QStringLiteral("Workbench"));
  QApplication application(argc, argv);

  QStringList files = application.arguments().mid(1);

  const QList<berry::PluginInfo> plugins =
    berry::PluginFramework::LoadFolder(berry::PluginFramework::DefaultPluginFolder());
  QStringList failed;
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
  return result;
}
