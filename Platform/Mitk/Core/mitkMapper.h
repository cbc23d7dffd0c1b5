#pragma once
// Base of the objects that draw a node's data in a renderer.

#include "mitkCommon.h"

#include <itkTimeStamp.h>

namespace mitk
{
  class BaseRenderer;
  class DataNode;

  using MapperSlotId = unsigned int;

  // The standard mapper slots of a node: one mapper for 2D views, one for the 3D view.
  enum StandardMapperSlot : MapperSlotId
  {
    Standard2D = 1,
    Standard3D = 2
  };

  class Mapper : public itk::Object
  {
  public:
    mitkClassMacroItkParent(Mapper, itk::Object);

    // The node is not owned: the node owns its mappers.
    virtual void SetDataNode(DataNode *node) { m_DataNode = node; }
    DataNode *GetDataNode() const { return m_DataNode; }

    virtual void Update(BaseRenderer *renderer) {}

    // Gives the node the properties every drawn node has ("visible", "layer", "name"),
    // without replacing existing ones unless overwrite.
    static void SetDefaultProperties(DataNode *node, BaseRenderer *renderer = nullptr, bool overwrite = false);

    // Base of what a mapper keeps for each renderer (see mitk::LocalStorageHandler).
    class BaseLocalStorage
    {
    public:
      virtual ~BaseLocalStorage() = default;

      // When the renderer's data was last generated.
      itk::TimeStamp m_LastGenerateDataTime;
    };

  protected:
    Mapper() = default;
    ~Mapper() override = default;

  private:
    DataNode *m_DataNode = nullptr;
  };

  // Base of the objects that turn user input into changes of a node's data.
  class DataInteractor : public itk::Object
  {
  public:
    mitkClassMacroItkParent(DataInteractor, itk::Object);

    virtual void SetDataNode(DataNode *node) { m_DataNode = node; }
    DataNode *GetDataNode() const { return m_DataNode; }

  protected:
    DataInteractor() = default;
    ~DataInteractor() override = default;

  private:
    DataNode *m_DataNode = nullptr;
  };
} // namespace mitk
