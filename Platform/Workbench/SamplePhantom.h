#pragma once
// The sample data the workbench opens when it is given no file: the phantom's anatomy and
// tractogram, written on first use by zelto-phantom (beside the workbench) into the user's data
// folder and reused afterwards.

#include <QString>
#include <QStringList>

// The files to open; they may be missing when zelto-phantom could not write them (opening
// reports it). The folder is created as needed.
QStringList MakeSamplePhantom(const QString &folder, const QString &phantomProgram);
