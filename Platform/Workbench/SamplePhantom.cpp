/*
 * Writes the sample phantom's two files into a folder by running the given program when either
 * file is missing, then hands back the file list whether or not the program succeeded. The waiting
 * form blocks until the program ends. The other form runs the program beside the event loop and
 * calls `done` from there. Both forms share the helpers that list the files, test them, start the
 * program and log a failed run.
 */
#include "SamplePhantom.h"

#include "mitkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace
{
  QStringList PhantomFiles(const QString &folder)
  {
    return {folder + QStringLiteral("/anatomy.nii.gz"), folder + QStringLiteral("/tracts.trk")};
  }

  // True only when every file is there; one missing file makes the program write both again.
  bool PhantomExists(const QStringList &files)
  {
    for (const QString &file : files)
      if (!QFileInfo::exists(file))
        return false;
    return true;
  }

  void StartPhantom(QProcess &process, const QString &folder, const QString &phantomProgram)
  {
    // The program writes into the folder, so it and any missing parents are created first.
    QDir().mkpath(folder);
    process.start(phantomProgram, {QStringLiteral("--out"), folder, QStringLiteral("--streamlines"),
                                   QStringLiteral("20000"), QStringLiteral("--format"), QStringLiteral("trk")});
  }

  void ReportFailure(QProcess &process, const QString &phantomProgram)
  {
    // A clean run has no process error, a normal exit and exit code 0. Anything else is logged
    // with Qt's error text and the program's standard error.
    if (process.error() == QProcess::UnknownError && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
      return;
    MITK_ERROR("Workbench") << "The sample phantom could not be made with " << phantomProgram.toStdString() << ": "
                            << process.errorString().toStdString() << " "
                            << process.readAllStandardError().toStdString();
  }
} // namespace

QStringList MakeSamplePhantom(const QString &folder, const QString &phantomProgram)
{
  const QStringList files = PhantomFiles(folder);
  if (!PhantomExists(files))
  {
    QProcess process;
    StartPhantom(process, folder, phantomProgram);
    // -1 waits with no time limit, so the caller blocks until the program ends.
    process.waitForFinished(-1);
    ReportFailure(process, phantomProgram);
  }
  return files;
}

bool MakeSamplePhantom(const QString &folder,
                       const QString &phantomProgram,
                       QObject *context,
                       std::function<void(const QStringList &files)> done)
{
  const QStringList files = PhantomFiles(folder);
  if (PhantomExists(files))
  {
    // Deferred so that `done` never runs inside this call.
    QTimer::singleShot(0, context, [done, files] { done(files); });
    return false;
  }
  // Owned by the context, so that it ends with it; it deletes itself once it has ended.
  auto *process = new QProcess(context);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(process, &QProcess::finished, context, [process, phantomProgram, done, files] {
    ReportFailure(*process, phantomProgram);
    // deleteLater, not delete, because the process is still emitting this signal.
    process->deleteLater();
    done(files);
  });
  QObject::connect(process, &QProcess::errorOccurred, context,
                   [process, phantomProgram, done, files](QProcess::ProcessError error) {
                     // A program that never started sends no finished().
                     if (error != QProcess::FailedToStart)
                       return;
                     ReportFailure(*process, phantomProgram);
                     process->deleteLater();
                     done(files);
                   });
  // The handlers are connected before the start so that no signal of the program goes unhandled.
  StartPhantom(*process, folder, phantomProgram);
  return true;
}
