/*
 * Supplies the mapper a data node gets for a slot nobody set. A file-scope object registers
 * CreateDefaultMapper with the core object factory when the library is initialised, and
 * unregisters it by the returned id when the library is torn down. CreateDefaultMapper picks a
 * mapper type from the data's dynamic type and the slot. Make creates that mapper and adds its
 * default properties to the node.
 */
#include "mitkDefaultMappers.h"

#include "mitkCoreObjectFactory.h"
#include "mitkDataNode.h"
#include "mitkImage.h"
#include "mitkImageVtkMapper2D.h"
#include "mitkImageVtkMapper3D.h"
#include "mitkSurface.h"
#include "mitkSurfaceVtkMapper2D.h"
#include "mitkSurfaceVtkMapper3D.h"

namespace mitk
{
  namespace
  {
    template <class TMapper>
    Mapper::Pointer Make(DataNode *node)
    {
      typename TMapper::Pointer mapper = TMapper::New();
      // The renderer is null and overwrite is false, so the defaults go to the node itself and
      // properties already on it keep their values.
      TMapper::SetDefaultProperties(node, nullptr, false);
      return mapper.GetPointer();
    }

    // Registers the creator for as long as the library is loaded.
    class DefaultMapperRegistration
    {
    public:
      DefaultMapperRegistration()
        : m_Id(CoreObjectFactory::GetInstance()->RegisterMapperCreator(&CreateDefaultMapper))
      {
      }
      ~DefaultMapperRegistration() { CoreObjectFactory::GetInstance()->UnregisterMapperCreator(m_Id); }
      DefaultMapperRegistration(const DefaultMapperRegistration &) = delete;
      DefaultMapperRegistration &operator=(const DefaultMapperRegistration &) = delete;

    private:
      CoreObjectFactory::CreatorId m_Id;
    };

    // Exists only for its constructor and destructor, which bracket the library's lifetime.
    const DefaultMapperRegistration defaultMapperRegistration;
  } // namespace

  Mapper::Pointer CreateDefaultMapper(DataNode *node, MapperSlotId id)
  {
    BaseData *data = node ? node->GetData() : nullptr;
    if (!data)
      return nullptr;
    if (dynamic_cast<Image *>(data))
    {
      if (id == Standard2D)
        return Make<ImageVtkMapper2D>(node);
      if (id == Standard3D)
        return Make<ImageVtkMapper3D>(node);
      return nullptr;
    }
    // A surface in any slot other than Standard2D or Standard3D falls through to the null at the
    // end.
    if (dynamic_cast<Surface *>(data))
    {
      if (id == Standard2D)
        return Make<SurfaceVtkMapper2D>(node);
      if (id == Standard3D)
        return Make<SurfaceVtkMapper3D>(node);
    }
    return nullptr;
  }
} // namespace mitk
