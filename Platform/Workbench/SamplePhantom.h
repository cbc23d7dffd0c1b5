#pragma once
// The sample data the workbench opens when it is given no file: the phantom's anatomy and
// tractogram, written on first use by zelto-phantom (beside the workbench) into the user's data
// folder and reused afterwards.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The files to open; they may be missing when zelto-phantom could not write them (opening
// reports it). The folder is created as needed. Waits for the program.
QStringList MakeSamplePhantom(const QString &folder, const QString &phantomProgram);

// The same without waiting: the program runs beside the event loop, and `done` gets the files
// once it has ended (at once, from the event loop, when they are there already). Nothing is called
// when `context` goes first. True when the program was started, false when the files were there.
bool MakeSamplePhantom(const QString &folder,
                       const QString &phantomProgram,
                       QObject *context,
                       std::function<void(const QStringList &files)> done);
