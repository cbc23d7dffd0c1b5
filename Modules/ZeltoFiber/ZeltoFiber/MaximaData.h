#pragma once
// The process-wide registry of peak images: one peak grid per peak-image node, read once and
// shared by the 2D peak display and the real-time tracker.

#include "Maxima.h"

#include <QObject>

#include <map>
#include <string>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  namespace Fiber
  {
    class MaximaData : public QObject
    {
      Q_OBJECT

    public:
      // The one registry of the process (defined in this library, so every plug-in shares it).
      static MaximaData &Instance();

      // An empty registry without parent. Code uses Instance(); separate registries serve tests.
      MaximaData();
      ~MaximaData() override;
      MaximaData(const MaximaData &) = delete;
      MaximaData &operator=(const MaximaData &) = delete;

      // Creates the node's grid, or resets it in place, and binds it to the node's image (null when
      // the data is not an image), which reads the peaks. A null node is ignored. Exceptions of
      // the read reach the caller.
      void Add(const mitk::DataNode *node);
      // Gives the node its 2D peak display from the grid's segment bundle and removes its 3D
      // mapper. Does nothing for a null node or a grid without image (the entry is still made).
      void AddPeaksMapper(mitk::DataNode *node);
      // The node's grid, made empty when missing. Its address stays valid until Remove.
      Maxima &Get(const mitk::DataNode *node);
      // The node's grid; null when it has none (nothing is made).
      const Maxima *Find(const mitk::DataNode *node) const;
      // Forgets the node's grid when there is one.
      void Remove(const mitk::DataNode *node);
      // Whether `maxima` is the address of one of the grids (a holder of a plain pointer asks
      // before using it).
      bool Contains(const Maxima *maxima) const;

    public Q_SLOTS:
      // Re-reads the values of every grid that has an image, in map order, keeping each segment
      // bundle; a grid whose read fails keeps its values and is named in a warning in the log.
      // Then emits Reloaded().
      void ReloadAll();

    Q_SIGNALS:
      // Every grid was re-read.
      void Reloaded();

    private:
      std::map<const mitk::DataNode *, Maxima> m_Maxima;
      // The node names taken at Add, for messages: an entry never reads its node again.
      std::map<const mitk::DataNode *, std::string> m_Names;
    };
  } // namespace Fiber
} // namespace Zelto
