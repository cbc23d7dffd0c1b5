#pragma once
// The workbench started in a child process of a benchmark as zelto-workbench's main() starts it
// (plug-ins from the folder beside the program, the "Fiber Analysis" view opened from the kept
// layout of settings of the child's own), the phantom's files it opens, and the waits for the
// four render windows' frames.

#include "BenchSupport.h"

#include "QmitkRenderWindow.h"
#include "QmitkRenderWindowPart.h"
#include "QmitkWorkbenchWindow.h"
#include "berryPluginFramework.h"

#include <mitkStandaloneDataStorage.h>

#include <QApplication>
#include <QCheckBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace Zelto
{
  namespace Bench
  {
    inline const char *const AnalysisViewId = "org.zelto.views.nuroanalysisview";
    // Starts the lines of figures a child prints among whatever else goes to its standard output.
    inline const char *const Tag = "zelto-bench:";

    // Runs the command and reads the figures it prints: "<tag> name value [value]" lines, or
    // "name value [value]" lines with no tag; a second value is kept as "name_2". Empty when the
    // command fails.
    inline std::map<std::string, double> ChildFigures(const std::string &command, const char *tag)
    {
      std::map<std::string, double> values;
      std::FILE *pipe = popen(command.c_str(), "r");
      if (!pipe)
        return values;
      char line[256];
      while (std::fgets(line, sizeof line, pipe))
      {
        const char *rest = line;
        if (tag)
        {
          char first[64];
          int taken = 0;
          if (std::sscanf(rest, "%63s%n", first, &taken) != 1 || std::strcmp(first, tag) != 0)
            continue;
          rest += taken;
        }
        char name[64];
        double first = 0.0;
        double second = 0.0;
        const int read = std::sscanf(rest, "%63s %lf %lf", name, &first, &second);
        if (read >= 2)
          values[name] = first;
        if (read == 3)
          values[std::string(name) + "_2"] = second;
      }
      if (pclose(pipe) != 0)
        values.clear();
      return values;
    }

    using RenderWindows = std::array<QmitkRenderWindow *, 4>;
    using RenderCountList = std::array<unsigned long, 4>;

    inline RenderCountList RenderCounts(const RenderWindows &windows)
    {
      RenderCountList counts{};
      for (size_t i = 0; i < windows.size(); ++i)
        counts[i] = windows[i]->GetRenderCount();
      return counts;
    }

    // Waits for the windows' GL work to end.
    inline void FinishGL(const RenderWindows &windows)
    {
      for (QmitkRenderWindow *window : windows)
      {
        window->makeCurrent();
        window->context()->functions()->glFinish();
        window->doneCurrent();
      }
    }

    // Runs the event loop until every window has drawn more often than `counts` says, then waits
    // for the windows' GL work to end; false when that takes longer than `limitSeconds`.
    inline bool WaitForFrames(const RenderWindows &windows, const RenderCountList &counts, double limitSeconds)
    {
      const double limit = Now() + limitSeconds;
      for (;;)
      {
        bool drawn = true;
        for (size_t i = 0; i < windows.size(); ++i)
          drawn = drawn && windows[i]->GetRenderCount() > counts[i];
        if (drawn)
          break;
        if (Now() > limit)
          return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      }
      FinishGL(windows);
      return true;
    }

    // Runs the event loop until no window has drawn for a while (at most `seconds`).
    inline void Settle(const RenderWindows &windows, double seconds)
    {
      const double limit = Now() + seconds;
      RenderCountList counts = RenderCounts(windows);
      int quiet = 0;
      while (quiet < 10 && Now() < limit)
      {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const RenderCountList now = RenderCounts(windows);
        quiet = now == counts ? quiet + 1 : 0;
        counts = now;
      }
      FinishGL(windows);
    }

    // Settings of the child's own in a folder of its own: the kept layout opens the analysis view.
    inline void UseOwnSettings(const QString &folder)
    {
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
      QSettings settings;
      settings.clear();
      settings.setValue(QStringLiteral("Workbench/OpenViews"), QStringList{QString::fromLatin1(AnalysisViewId)});
    }

    // The main window shown as zelto-workbench shows it, with the analysis view open, its "2D"
    // button pressed (the streamlines in the 2D windows too) and its "Show all streamlines" box as
    // asked. False, said on standard error, when the view or its form is missing.
    inline bool ShowWithAnalysisView(QmitkWorkbenchWindow &window, bool showAll)
    {
      window.RestoreLayout();
      window.resize(1600, 1000);
      window.show();
      if (!window.GetViewDock(QString::fromLatin1(AnalysisViewId)))
      {
        std::fprintf(stderr, "the analysis view did not open (plug-ins in %s?)\n",
                     qPrintable(berry::PluginFramework::DefaultPluginFolder()));
        return false;
      }
      auto *show2D = window.findChild<QPushButton *>(QStringLiteral("btn2D"));
      auto *showAllBox = window.findChild<QCheckBox *>(QStringLiteral("chkShowAll"));
      if (!show2D || !showAllBox)
      {
        std::fprintf(stderr, "the analysis view's form has no 2D button or no \"Show all\" box\n");
        return false;
      }
      show2D->setChecked(true);
      showAllBox->setChecked(showAll);
      return true;
    }

    // As zelto-workbench's main(): the application (named `applicationName`) with settings of its
    // own in `settingsFolder`, the plug-ins from the folder beside the program, a data storage and
    // the main window shown with the analysis view (ShowWithAnalysisView); `run` goes on with the
    // window and the storage and gives the process's result. 1 when the view did not open.
    inline int RunAsWorkbench(int argc, char **argv, const QString &applicationName, const QString &settingsFolder,
                              bool showAll,
                              const std::function<int(QmitkWorkbenchWindow &, mitk::DataStorage *)> &run)
    {
      QApplication::setOrganizationName(QStringLiteral("ZeltoBench"));
      QApplication::setApplicationName(applicationName);
      QApplication application(argc, argv);
      UseOwnSettings(settingsFolder);

      const QList<berry::PluginInfo> plugins =
        berry::PluginFramework::LoadFolder(berry::PluginFramework::DefaultPluginFolder());
      auto storage = mitk::StandaloneDataStorage::New();
      int result = 1;
      {
        QmitkWorkbenchWindow window(storage);
        if (!ShowWithAnalysisView(window, showAll))
          return 1;
        result = run(window, storage);
      }
      berry::PluginFramework::StopAll();
      return result;
    }

    // Opens the files from the event loop as the workbench's "Open" does; `counts` gets the
    // windows' render counts right after, `opening` the moment the opening began. False unless
    // every file opened.
    inline bool OpenFromEventLoop(QmitkWorkbenchWindow &window, const QStringList &files, RenderCountList &counts,
                                  double &opening)
    {
      const RenderWindows windows = window.GetRenderWindowPart()->GetWindows();
      bool opened = false;
      QTimer::singleShot(0, &window, [&] {
        opening = Now();
        opened = window.OpenFiles(files) == files.size();
        counts = RenderCounts(windows);
        QApplication::exit(0);
      });
      QApplication::exec();
      return opened;
    }

    struct PhantomFileNames
    {
      std::string anatomy;
      std::string tracts;
    };

    // The phantom's files for the size in a folder of `folder`, written when missing by
    // zelto-phantom beside this program (as the workbench makes its sample phantom); empty names
    // when they could not be written.
    inline PhantomFileNames PhantomFiles(const std::filesystem::path &folder, int64_t streamlines,
                                         unsigned int pointsPerStreamline)
    {
      const std::filesystem::path sized = folder / std::to_string(streamlines);
      PhantomFileNames files{(sized / "anatomy.nii.gz").string(), (sized / "tracts.trk").string()};
      if (!std::filesystem::exists(files.anatomy) || !std::filesystem::exists(files.tracts))
      {
        const std::filesystem::path program =
          std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zelto-phantom";
        const std::string command = "'" + program.string() + "' --out '" + sized.string() + "' --streamlines " +
                                    std::to_string(streamlines) + " --points " + std::to_string(pointsPerStreamline) +
                                    " --format trk > /dev/null";
        if (std::system(command.c_str()) != 0)
          return {};
      }
      return files;
    }
  } // namespace Bench
} // namespace Zelto
