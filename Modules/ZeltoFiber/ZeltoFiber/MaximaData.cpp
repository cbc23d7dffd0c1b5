/*
 * Keeps one process-wide registry of peak grids keyed by data node, with each node's name kept for
 * warnings. Add replaces a node's grid and binds its image. AddPeaksMapper gives the node a 2D
 * peak mapper over the grid's segment bundle and removes its 3D mapper. ReloadAll re-reads every
 * bound grid, keeps the old peaks where a read fails, and then signals Reloaded.
 */
#include "MaximaData.h"

#include "mitkPeakImageMapper2D.h"

#include <mitkDataNode.h>
#include <mitkLog.h>

namespace Zelto
{
  namespace Fiber
  {
    MaximaData &MaximaData::Instance()
    {
      // A function-local static is built on first use, once, even when several threads call this
      // at the same time.
      static MaximaData instance;
      return instance;
    }

    MaximaData::MaximaData() = default;

    MaximaData::~MaximaData() = default;

    void MaximaData::Add(const mitk::DataNode *node)
    {
      if (!node)
        return;
      Maxima &entry = m_Maxima[node];
      m_Names[node] = node->GetName();
      // A fresh grid drops the old image and bundle; data that is not an image leaves the entry
      // unbound.
      entry = Maxima();
      entry.SetImage(dynamic_cast<const mitk::Image *>(node->GetData()));
    }

    void MaximaData::AddPeaksMapper(mitk::DataNode *node)
    {
      if (!node)
        return;
      // Get inserts an empty entry for a node never added; that entry has no image and stops here.
      Maxima &entry = Get(node);
      if (entry.image.IsNull())
        return;
      mitk::FiberBundle::Pointer bundle = entry.ToFiberBundle();
      bundle->UpdateFiberGeometry();
      auto mapper = mitk::PeakImageMapper2D::New();
      mapper->m_PeaksBundle = bundle;
      node->SetMapper(mitk::Standard2D, mapper);
      mitk::PeakImageMapper2D::SetDefaultProperties(node, nullptr, false);
      // Without a 3D mapper, the peaks are drawn only in 2D views.
      node->SetMapper(mitk::Standard3D, nullptr);
    }

    Maxima &MaximaData::Get(const mitk::DataNode *node) { return m_Maxima[node]; }

    const Maxima *MaximaData::Find(const mitk::DataNode *node) const
    {
      const auto found = m_Maxima.find(node);
      return found == m_Maxima.end() ? nullptr : &found->second;
    }

    void MaximaData::Remove(const mitk::DataNode *node)
    {
      m_Maxima.erase(node);
      m_Names.erase(node);
    }

    // Compares addresses, so it tells whether a pointer handed out earlier still names an entry.
    bool MaximaData::Contains(const Maxima *maxima) const
    {
      for (const auto &entry : m_Maxima)
      {
        if (&entry.second == maxima)
          return true;
      }
      return false;
    }

    void MaximaData::ReloadAll()
    {
      for (auto &[node, entry] : m_Maxima)
      {
        if (entry.image.IsNull())
          continue;
        try
        {
          entry.Read();
        }
        catch (const itk::ExceptionObject &e)
        {
          // a grid that cannot be re-read keeps what it had
          const auto name = m_Names.find(node);
          MITK_WARN("ZeltoFiber") << "The peak image \"" << (name != m_Names.end() ? name->second : std::string())
                                  << "\" could not be reloaded and keeps its previous peaks: " << e.GetDescription();
        }
      }
      // Emitted once after the loop, also when some grids failed to reload.
      Q_EMIT Reloaded();
    }
  } // namespace Fiber
} // namespace Zelto
