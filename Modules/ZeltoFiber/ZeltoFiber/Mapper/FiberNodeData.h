#pragma once
// What the mappers of a tractogram draw: the visible streamlines, for the whole tractogram or per
// tract group, and the GL_LINES index buffer built from them. Records live in a fibre-node map
// whose entries never move: mappers keep pointers into them, so maps and entries are not copied.

#include "FiberIdSet.h"
#include "mitkMitkFiberMapper2D.h"
#include "mitkMitkFiberMapper3D.h"

#include <mitkFilteredFiberBundle.h>

#include <vtkType.h>

#include <QMap>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

class vtkCellArray;
class vtkCellData;
class vtkPoints;
class vtkPolyData;
class vtkUnsignedCharArray;

namespace Zelto
{
  namespace Fiber
  {
    // The visible streamlines of one part of a tractogram.
    struct PartMapperData
    {
      IdSet ids;
      // Points of the streamlines in `ids`, as counted by the last SetIndices.
      long long nbPoints = 0;
      bool enabled = true;

      // Appends this part's streamlines of `source` (ascending ids) to the arrays; colours, cell
      // data and the set of streamlines already written may be null. A streamline already in
      // `written` (known by the address of its first point) is skipped; a single-point streamline
      // goes as its one point.
      void FiberBundleFromData(mitk::FilteredFiberBundle *source, vtkCellArray *lines, vtkPoints *points,
                               vtkUnsignedCharArray *colors, vtkCellData *cellData,
                               QSet<const float *> *written) const;
      // A new bundle of this part's streamlines of `source`; null when the part counts no point.
      mitk::FilteredFiberBundle::Pointer FiberBundleFromData(mitk::FilteredFiberBundle *source, bool withColors,
                                                             bool withCellData) const;
    };

    struct FiberMapperData
    {
      PartMapperData whole;
      std::map<const mitk::DataNode *, PartMapperData> parts;
      bool useWhole = false;
      mitk::FilteredFiberBundle::Pointer bundle;
      std::vector<std::uint32_t> indices;

      FiberMapperData() = default;
      FiberMapperData(const FiberMapperData &) = delete;
      FiberMapperData &operator=(const FiberMapperData &) = delete;

      // Records the visible streamlines of a tract group (or of the whole tractogram for a null
      // node) and appends their segment pairs to `indices`, in ascending id order. A single-point
      // streamline counts one point and adds no pair; ids that name no streamline add nothing.
      // The pairs are counted and written by blocks of streamlines on every core, each block at
      // its place: the same vector as on one thread.
      void SetIndices(const mitk::DataNode *node, const IdSet &ids);
      // The same for ids given as a QSet or a list; negative ids name no streamline and are
      // dropped.
      void SetIndices(const mitk::DataNode *node, const QSet<long long> &ids);
      void SetIndices(const mitk::DataNode *node, std::initializer_list<long long> ids);

      // A new filtering pass: instead of clearing `indices` and appending to it, the SetIndices
      // calls up to EndRewrite() write from the start of the vector over the pairs of the last
      // pass, and EndRewrite() cuts it to what they wrote. The vector keeps its memory and only
      // room beyond its former size is initialised, so a pass costs the writing of its pairs.
      // Between the two calls the vector may still hold pairs of the last pass beyond those
      // written; nothing reads it then (the filtering, on the GUI thread, brackets its pass).
      void BeginRewrite();
      void EndRewrite();
      // The pairs one SetIndices call writes from which its stores bypass the caches (a vector far
      // larger than they are, which nothing reads before its upload); tests lower it.
      static std::size_t streamedPairsFrom;
      bool IsRewriting() const { return m_RewriteEnd != NotRewriting; }
      // Points of the whole tractogram when useWhole, else of every part.
      long long TotalNbPoints() const;
      // Appends the visible streamlines: the whole tractogram, or every enabled part with a
      // streamline shared by several parts written once.
      void FiberBundleFromData(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors,
                               vtkCellData *cellData) const;
      // A new bundle of the visible streamlines.
      mitk::FilteredFiberBundle::Pointer FiberBundleFromData(bool withColors, bool withCellData) const;
      // Whether vtkFiberMapper colours the drawn points of `drawn` itself: the record's own bundle,
      // holding no colour array (colours by local direction computed for the drawn points alone).
      bool ColorsDrawnPointsOf(const mitk::FiberBundle *drawn) const;

    private:
      // How the lines' point ids run: each line over consecutive ids (the bundle's layout; its
      // pairs then follow from its first id), and the first id of each line its own offset in
      // the connectivity (the layout of a bundle made whole; its pairs follow from the offsets
      // alone). Checked over every line on every core, once per change of the lines.
      enum class IdLayout
      {
        Any,
        Consecutive,
        Offsets
      };
      IdLayout LineLayout(vtkCellArray *lines);

      static constexpr std::size_t NotRewriting = static_cast<std::size_t>(-1);
      // Where the next pairs of the pass go (NotRewriting: at the end of the vector).
      std::size_t m_RewriteEnd = NotRewriting;
      // The lines last checked (compared, never followed), their state then, and their layout.
      const vtkCellArray *m_CheckedLines = nullptr;
      vtkMTimeType m_CheckedLinesTime = 0;
      IdLayout m_LineLayout = IdLayout::Any;
    };

    struct FiberNodeData
    {
      itk::SmartPointer<mitk::MitkFiberMapper2D> mapper2D;
      itk::SmartPointer<mitk::MitkFiberMapper3D> mapper3D;
      FiberMapperData mapperData;

      FiberNodeData() = default;
      FiberNodeData(const FiberNodeData &) = delete;
      FiberNodeData &operator=(const FiberNodeData &) = delete;
    };

    // The fibre-node map: a tractogram node's entry, keyed by the node, ordered by node address.
    // A node-based map, so an entry never moves once made; neither it nor the map can be copied.
    class FiberNodeMap
    {
    public:
      FiberNodeMap() = default;
      FiberNodeMap(const FiberNodeMap &) = delete;
      FiberNodeMap &operator=(const FiberNodeMap &) = delete;

      // The entry of the node, made empty when absent; it stays at one address until removed.
      FiberNodeData &operator[](const mitk::DataNode *node);
      FiberNodeData *Find(const mitk::DataNode *node);
      bool Contains(const mitk::DataNode *node) const { return m_Entries.count(node) > 0; }
      bool Remove(const mitk::DataNode *node);
      std::vector<const mitk::DataNode *> Keys() const;
      size_t Size() const { return m_Entries.size(); }
      bool IsEmpty() const { return m_Entries.empty(); }

    private:
      friend void ForEachFiberNode(FiberNodeMap &, std::function<void(mitk::DataNode *, FiberNodeData &)>);
      std::map<const mitk::DataNode *, FiberNodeData> m_Entries;
    };

    // Calls the function with every node of the map and its entry, in ascending node address.
    void ForEachFiberNode(FiberNodeMap &map, std::function<void(mitk::DataNode *, FiberNodeData &)> function);

    // A new bundle over the poly data made of the lines, points and (when given) colours.
    mitk::FilteredFiberBundle::Pointer NewFiberBundle(vtkSmartPointer<vtkPolyData> polyData, vtkCellArray *lines,
                                                      vtkPoints *points, vtkUnsignedCharArray *colors);
  } // namespace Fiber
} // namespace Zelto
