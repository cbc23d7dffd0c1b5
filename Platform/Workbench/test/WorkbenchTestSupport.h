#pragma once
// What the workbench tests share: an application on the offscreen platform with settings and data
// folders of its own, the test plug-in started once, and a dialog provider that records message
// boxes instead of showing them.

#include "QtTestInput.h"
#include "berryPluginFramework.h"
#include "mitkDialogProvider.h"

#include <mitkFiberBundle.h>
#include <mitkIOUtil.h>
#include <mitkImage.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDevice>
#include <QPointingDevice>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <itkImage.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <functional>

namespace WorkbenchTest
{
  inline void StartPlugins()
  {
    static bool started = false;
    if (!started)
    {
      started = true;
      berry::PluginFramework::LoadFolder(QStringLiteral(ZELTO_WORKBENCH_TEST_PLUGIN_DIR));
    }
  }

  // Settings go to a temporary folder, never to the user's.
  inline void IsolateSettings()
  {
    static QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZeltoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("WorkbenchTests"));
  }

  inline void EnsureOffscreenApplication()
  {
    if (!QCoreApplication::instance())
    {
      static int argc = 1;
      static char name[] = "WorkbenchTests";
      static char *argv[] = {name, nullptr};
      static QApplication application(argc, argv);
    }
    IsolateSettings();
    StartPlugins();
  }

  // Presses and releases a key on the widget.
  inline void Key(QWidget *widget, int key, const QString &text = {})
  {
    QtTestInput::Key(widget, key, Qt::NoModifier, text);
  }

  class RecordingDialogs : public mitk::DialogProvider
  {
  public:
    RecordingDialogs() { mitk::DialogProvider::SetInstance(this); }
    ~RecordingDialogs() override { mitk::DialogProvider::SetInstance(nullptr); }
    QAbstractButton *Exec(QMessageBox &box) override
    {
      texts << box.text();
      if (onExec)
        onExec();
      return nullptr;
    }
    QStringList GetOpenFileNames(QWidget *, const QString &, const QString &, const QString &filter, QString *,
                                 QFileDialog::Options) override
    {
      openFilter = filter;
      return openAnswer;
    }
    QString GetSaveFileName(QWidget *, const QString &, const QString &dir, const QString &filter,
                            QString *selectedFilter, QFileDialog::Options) override
    {
      saveStart = dir;
      saveFilter = filter;
      saveFilterOffered = selectedFilter ? *selectedFilter : QString();
      if (selectedFilter && !saveFilterAnswer.isEmpty())
        *selectedFilter = saveFilterAnswer;
      return saveAnswer;
    }
    QStringList texts;
    // Runs while a box is shown.
    std::function<void()> onExec;
    QString openFilter;
    QStringList openAnswer;
    QString saveAnswer;
    // What the last save dialog was given: the path it starts with, its filters and the filter it
    // starts on; and the filter the user chooses (none: the one it starts on).
    QString saveStart;
    QString saveFilter;
    QString saveFilterOffered;
    QString saveFilterAnswer;
  };

  // A 10 x 8 x 6 short image, spacing 2 mm, origin (10, 20, 30); the voxel (x, y, z) holds
  // x + 10 y + 100 z.
  inline mitk::Image::Pointer MakeImage()
  {
    using ItkImage = itk::Image<short, 3>;
    auto image = ItkImage::New();
    ItkImage::RegionType region;
    region.SetSize({{10, 8, 6}});
    image->SetRegions(region);
    const double spacing[3] = {2.0, 2.0, 2.0};
    const double origin[3] = {10.0, 20.0, 30.0};
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->Allocate();
    for (itk::IndexValueType z = 0; z < 6; ++z)
      for (itk::IndexValueType y = 0; y < 8; ++y)
        for (itk::IndexValueType x = 0; x < 10; ++x)
          image->SetPixel({{x, y, z}}, static_cast<short>(x + 10 * y + 100 * z));
    auto result = mitk::Image::New();
    result->InitializeByItkImage(image);
    return result;
  }

  // One streamline of two points, (12, 24, 36) to (20, 30, 36).
  inline vtkSmartPointer<vtkPolyData> OneStreamline()
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    lines->InsertNextCell(2);
    lines->InsertCellPoint(points->InsertNextPoint(12.0, 24.0, 36.0));
    lines->InsertCellPoint(points->InsertNextPoint(20.0, 30.0, 36.0));
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return polyData;
  }

  // A stand-in for the phantom program in the folder: takes a second, then puts an anatomy
  // (MakeImage) and a one-streamline tractogram, anatomy.nii.gz and tracts.trk, in the folder given
  // after --out. Returns its path.
  inline QString MakePhantomStandIn(const QTemporaryDir &dir)
  {
    const QString made = dir.filePath(QStringLiteral("made"));
    QDir().mkpath(made);
    mitk::IOUtil::Save(MakeImage(), (made + QStringLiteral("/anatomy.nii.gz")).toStdString());
    mitk::IOUtil::Save(mitk::FiberBundle::New(OneStreamline()), (made + QStringLiteral("/tracts.trk")).toStdString());
    const QString program = dir.filePath(QStringLiteral("phantom.sh"));
    QFile file(program);
    if (file.open(QIODevice::WriteOnly))
      file.write(QStringLiteral("#!/bin/sh\nsleep 1\ncp '%1/anatomy.nii.gz' '%1/tracts.trk' \"$2\"\n").arg(made).toUtf8());
    file.close();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
  }
} // namespace WorkbenchTest
