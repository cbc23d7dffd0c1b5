#include "SamplePhantom.h"

#include "mitkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

QStringList MakeSamplePhantom(const QString &folder, const QString &phantomProgram)
{
  const QString anatomy = folder + QStringLiteral("/anatomy.nii.gz");
  const QString tracts = folder + QStringLiteral("/tracts.trk");
  if (!QFileInfo::exists(anatomy) || !QFileInfo::exists(tracts))
  {
    QDir().mkpath(folder);
    QProcess process;
    process.start(phantomProgram, {QStringLiteral("--out"), folder, QStringLiteral("--streamlines"),
                                   QStringLiteral("20000"), QStringLiteral("--format"), QStringLiteral("trk")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
      MITK_ERROR("Workbench") << "The sample phantom could not be made with " << phantomProgram.toStdString() << ": "
                              << process.errorString().toStdString() << " "
                              << process.readAllStandardError().toStdString();
  }
  return {anatomy, tracts};
}
