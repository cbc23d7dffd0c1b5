/*
 * Ties the lifetimes of the module's readers, writers and mime types to the framework's load and
 * unload. Load registers cloned mime types and then builds the readers and writers. Release,
 * reached from Unload or the destructor, takes them down in the reverse order and leaves every
 * member empty, so a second call does nothing.
 */
#include "IOModuleActivator.h"

#include "BoundingObjectReader.h"
#include "BoundingObjectWriter.h"
#include "DataNodeGroupReader.h"
#include "DataNodeGroupWriter.h"
#include "DicomWriter.h"
#include "FDFReader.h"
#include "RGBNiftiFileReader.h"
#include "VFFReader.h"
#include "ZeltoIOMimeTypes.h"

#include <usServiceProperties.h>

#include <stdexcept>

namespace Zelto
{
  namespace IO
  {
    IOModuleActivator::IOModuleActivator() = default;

    // Also what a Load that failed part way made is released, when the framework drops the
    // activator without Unload.
    IOModuleActivator::~IOModuleActivator() { Release(); }

    void IOModuleActivator::Load(us::ModuleContext *context)
    {
      const us::ServiceProperties properties{{us::ServiceConstants::SERVICE_RANKING(), 1}};
      // The DICOM mime type is the DICOM writer's own and is not offered as a service.
      for (const mitk::CustomMimeType &type : {GetBoundingObjectMimeType(), GetDataNodeGroupMimeType(),
                                               GetFDFImageMimeType(), GetVFFImageMimeType(), GetRGBNiftiImageMimeType()})
      {
        // Each type is cloned because the loop's list holds temporaries. m_MimeTypes owns the
        // clone, so the pointer handed to RegisterService stays valid until Release clears it
        // after unregistering.
        m_MimeTypes.emplace_back(type.Clone());
        m_MimeTypeRegistrations.push_back(context->RegisterService<mitk::CustomMimeType>(m_MimeTypes.back().get(), properties));
      }

      m_BoundingObjectReader = std::make_unique<BoundingObjectReader>();
      m_BoundingObjectWriter = std::make_unique<BoundingObjectWriter>();
      m_DataNodeGroupReader = std::make_unique<DataNodeGroupReader>();
      m_DataNodeGroupWriter = std::make_unique<DataNodeGroupWriter>();
      m_DicomWriter = std::make_unique<DicomWriter>();
      m_FDFReader = std::make_unique<FDFReader>();
      m_VFFReader = std::make_unique<VFFReader>();
      m_RGBNiftiFileReader = std::make_unique<RGBNiftiFileReader>();
    }

    void IOModuleActivator::Unload(us::ModuleContext *) { Release(); }

    void IOModuleActivator::Release()
    {
      // The readers and writers go first, before the mime types they were made for are
      // unregistered and freed.
      m_BoundingObjectReader.reset();
      m_BoundingObjectWriter.reset();
      m_DataNodeGroupReader.reset();
      m_DataNodeGroupWriter.reset();
      m_DicomWriter.reset();
      m_FDFReader.reset();
      m_VFFReader.reset();
      m_RGBNiftiFileReader.reset();

      for (auto &registration : m_MimeTypeRegistrations)
      {
        try
        {
          if (registration)
            registration.Unregister();
        }
        catch (const std::logic_error &)
        {
          // unregistered meanwhile through a copy of the registration
        }
      }
      m_MimeTypeRegistrations.clear();
      // The mime types are cleared only after every registration is gone, so no registered service
      // is left pointing at a freed mime type.
      m_MimeTypes.clear();
    }
  } // namespace IO
} // namespace Zelto

US_EXPORT_MODULE_ACTIVATOR(Zelto::IO::IOModuleActivator)
