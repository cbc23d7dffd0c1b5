#include "FiberNodeData.h"

#include <LargeArrays.h>
#include <ZeltoFiberProperties.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // The ids in ascending order, without sorting: a sweep over a mark per streamline.
      // Ids that name no streamline of the bundle are dropped.
      std::vector<vtkIdType> AscendingIds(const QSet<long long> &ids, vtkIdType cellCount)
      {
        std::vector<vtkIdType> result;
        if (ids.isEmpty() || cellCount <= 0)
          return result;
        std::vector<unsigned char> marks(static_cast<size_t>(cellCount), 0);
        size_t count = 0;
        for (long long id : ids)
          if (id >= 0 && id < cellCount && !marks[static_cast<size_t>(id)])
          {
            marks[static_cast<size_t>(id)] = 1;
            ++count;
          }
        result.reserve(count);
        for (vtkIdType id = 0; id < cellCount; ++id)
          if (marks[static_cast<size_t>(id)])
            result.push_back(id);
        return result;
      }

      vtkIdType CellCount(const mitk::FilteredFiberBundle *bundle)
      {
        if (!bundle)
          return 0;
        vtkPolyData *polyData = bundle->GetFiberPolyData();
        return polyData && polyData->GetLines() ? polyData->GetLines()->GetNumberOfCells() : 0;
      }
    } // namespace

    void FiberMapperData::SetIndices(const mitk::DataNode *node, const QSet<long long> &ids)
    {
      long long count = 0;
      if (bundle)
      {
        vtkCellArray *lines = bundle->GetFiberPolyData()->GetLines();
        const std::vector<vtkIdType> ascending = AscendingIds(ids, CellCount(bundle));
        // a streamline of one point, held as two identical points, counts one point and no pair
        const auto single = [this](vtkIdType id) { return bundle->IsSinglePointFiber(id); };
        // room for every pair at once: one allocation instead of repeated growth (huge pages were
        // measured not to help the rebuild here)
        size_t needed = indices.size();
        for (vtkIdType id : ascending)
          if (!single(id))
            needed += 2 * static_cast<size_t>(std::max<vtkIdType>(lines->GetCellSize(id) - 1, 0));
        if (needed > indices.capacity())
        {
          std::vector<std::uint32_t> grown;
          grown.reserve(needed);
          grown.insert(grown.end(), indices.begin(), indices.end());
          indices.swap(grown);
        }
        // the cell arrays read in place, in either storage (32-bit ids unless the points need more)
        Zelto::Tractogram::GetCellIds(lines).Visit(
          [&](const auto *offsets, const auto *connectivity)
          {
            for (vtkIdType id : ascending)
            {
              if (single(id))
              {
                count += 1;
                continue;
              }
              const auto *pts = connectivity + offsets[id];
              const vtkIdType n = offsets[id + 1] - offsets[id];
              for (vtkIdType j = 0; j + 1 < n; ++j)
              {
                indices.push_back(static_cast<std::uint32_t>(pts[j]));
                indices.push_back(static_cast<std::uint32_t>(pts[j + 1]));
              }
              count += n;
            }
          });
      }

      PartMapperData &part = node ? parts[node] : whole;
      part.ids = ids;
      part.enabled = true;
      part.nbPoints = count;
      useWhole = (node == nullptr);
    }

    long long FiberMapperData::TotalNbPoints() const
    {
      if (useWhole)
        return whole.nbPoints;
      long long total = 0;
      for (const auto &entry : parts)
        total += entry.second.nbPoints;
      return total;
    }

    void PartMapperData::FiberBundleFromData(mitk::FilteredFiberBundle *source, vtkCellArray *lines,
                                             vtkPoints *points, vtkUnsignedCharArray *colors, vtkCellData *cellData,
                                             QSet<const float *> *written) const
    {
      if (!source)
        return;
      vtkPolyData *polyData = source->GetFiberPolyData();
      auto *coordinates = vtkFloatArray::SafeDownCast(polyData->GetPoints()->GetData());
      auto *sourceColors = vtkUnsignedCharArray::SafeDownCast(
        polyData->GetPointData()->GetArray(mitk::FiberBundle::COLOR_ARRAY_NAME));
      const int colorComponents = colors ? colors->GetNumberOfComponents() : 0;
      const int sourceComponents = sourceColors ? sourceColors->GetNumberOfComponents() : 0;
      PropertiesHelperToWriteTrk properties(polyData->GetCellData(), cellData);

      vtkCellArray *sourceLines = polyData->GetLines();
      auto pointIds = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType id : AscendingIds(ids, CellCount(source)))
      {
        sourceLines->GetCellAtId(id, pointIds);
        // a streamline of one point goes as its one point; a bundle made of it holds it again
        const vtkIdType n = source->IsSinglePointFiber(id) ? std::min<vtkIdType>(pointIds->GetNumberOfIds(), 1)
                                                            : pointIds->GetNumberOfIds();
        if (written && n > 0 && coordinates)
        {
          const float *first = coordinates->GetPointer(3 * pointIds->GetId(0));
          if (written->contains(first))
            continue;
          written->insert(first);
        }
        lines->InsertNextCell(n);
        for (vtkIdType i = 0; i < n; ++i)
        {
          const vtkIdType sourceId = pointIds->GetId(i);
          lines->InsertCellPoint(points->InsertNextPoint(polyData->GetPoint(sourceId)));
          if (colors)
          {
            for (int c = 0; c < colorComponents; ++c)
              colors->InsertNextValue(c < sourceComponents ? sourceColors->GetValue(sourceId * sourceComponents + c)
                                                           : static_cast<unsigned char>(255));
          }
        }
        if (cellData)
          properties.Save(id);
      }
    }

    mitk::FilteredFiberBundle::Pointer PartMapperData::FiberBundleFromData(mitk::FilteredFiberBundle *source,
                                                                           bool withColors, bool withCellData) const
    {
      if (nbPoints == 0 || !source)
        return nullptr;
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToFloat();
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      if (withColors)
        colors = mitk::FiberBundle::GetNewColorArray(static_cast<std::uint64_t>(nbPoints));
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      vtkCellData *cellData = nullptr;
      if (withCellData)
      {
        CopyPropertiesSettings(source->GetFiberPolyData(), polyData);
        cellData = polyData->GetCellData();
      }
      FiberBundleFromData(source, lines, points, colors, cellData, nullptr);
      return NewFiberBundle(polyData, lines, points, colors);
    }

    void FiberMapperData::FiberBundleFromData(vtkCellArray *lines, vtkPoints *points, vtkUnsignedCharArray *colors,
                                              vtkCellData *cellData) const
    {
      if (useWhole)
      {
        whole.FiberBundleFromData(bundle, lines, points, colors, cellData, nullptr);
        return;
      }
      QSet<const float *> written;
      for (const auto &entry : parts)
        if (entry.second.enabled)
          entry.second.FiberBundleFromData(bundle, lines, points, colors, cellData, &written);
    }

    mitk::FilteredFiberBundle::Pointer FiberMapperData::FiberBundleFromData(bool withColors, bool withCellData) const
    {
      auto lines = vtkSmartPointer<vtkCellArray>::New();
      auto points = vtkSmartPointer<vtkPoints>::New();
      points->SetDataTypeToFloat();
      vtkSmartPointer<vtkUnsignedCharArray> colors;
      const bool coloured = bundle && bundle->GetColoring() != mitk::FilteredFiberBundle::COLOR_LOCAL_DIRECTION;
      if (withColors || coloured)
        colors = mitk::FiberBundle::GetNewColorArray(static_cast<std::uint64_t>(TotalNbPoints()));
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      vtkCellData *cellData = nullptr;
      if (withCellData && bundle)
      {
        CopyPropertiesSettings(bundle->GetFiberPolyData(), polyData);
        cellData = polyData->GetCellData();
      }
      FiberBundleFromData(lines, points, colors, cellData);
      return NewFiberBundle(polyData, lines, points, colors);
    }

    FiberNodeData &FiberNodeMap::operator[](const mitk::DataNode *node) { return m_Entries[node]; }

    FiberNodeData *FiberNodeMap::Find(const mitk::DataNode *node)
    {
      auto it = m_Entries.find(node);
      return it == m_Entries.end() ? nullptr : &it->second;
    }

    bool FiberNodeMap::Remove(const mitk::DataNode *node) { return m_Entries.erase(node) > 0; }

    std::vector<const mitk::DataNode *> FiberNodeMap::Keys() const
    {
      std::vector<const mitk::DataNode *> keys;
      keys.reserve(m_Entries.size());
      for (const auto &entry : m_Entries)
        keys.push_back(entry.first);
      return keys;
    }

    void ForEachFiberNode(FiberNodeMap &map, std::function<void(mitk::DataNode *, FiberNodeData &)> function)
    {
      for (auto &entry : map.m_Entries)
        function(const_cast<mitk::DataNode *>(entry.first), entry.second);
    }

    mitk::FilteredFiberBundle::Pointer NewFiberBundle(vtkSmartPointer<vtkPolyData> polyData, vtkCellArray *lines,
                                                      vtkPoints *points, vtkUnsignedCharArray *colors)
    {
      polyData->SetPoints(points);
      polyData->SetLines(lines);
      auto bundle = mitk::FilteredFiberBundle::New(polyData.GetPointer());
      if (colors)
        bundle->SetColorArray(vtkSmartPointer<vtkUnsignedCharArray>(colors));
      return bundle;
    }
  } // namespace Fiber
} // namespace Zelto
