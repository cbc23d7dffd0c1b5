#pragma once
// Starts the module "ZeltoIO": registers its mime types as services and makes its readers and
// writers, each of which registers itself with the framework's reader or writer registry.

#include <mitkCustomMimeType.h>
#include <usModuleActivator.h>
#include <usServiceRegistration.h>

#include <memory>
#include <vector>

namespace Zelto
{
  namespace IO
  {
    class BoundingObjectReader;
    class BoundingObjectWriter;
    class DataNodeGroupReader;
    class DataNodeGroupWriter;
    class DicomWriter;
    class FDFReader;
    class VFFReader;
    class RGBNiftiFileReader;

    class IOModuleActivator : public us::ModuleActivator
    {
    public:
      IOModuleActivator();
      ~IOModuleActivator() override;

      // Registers the mime types of selection objects, node groups, FDF, VFF and RGB NIfTI
      // images (ranking 1), then makes the readers and writers.
      void Load(us::ModuleContext *context) override;
      // Deletes the readers and writers (which unregisters them), then unregisters and frees
      // the mime types Load registered.
      void Unload(us::ModuleContext *context) override;

    private:
      void Release();

      std::unique_ptr<BoundingObjectReader> m_BoundingObjectReader;
      std::unique_ptr<BoundingObjectWriter> m_BoundingObjectWriter;
      std::unique_ptr<DataNodeGroupReader> m_DataNodeGroupReader;
      std::unique_ptr<DataNodeGroupWriter> m_DataNodeGroupWriter;
      std::unique_ptr<DicomWriter> m_DicomWriter;
      std::unique_ptr<FDFReader> m_FDFReader;
      std::unique_ptr<VFFReader> m_VFFReader;
      std::unique_ptr<RGBNiftiFileReader> m_RGBNiftiFileReader;

      std::vector<std::unique_ptr<mitk::CustomMimeType>> m_MimeTypes;
      std::vector<us::ServiceRegistration<mitk::CustomMimeType>> m_MimeTypeRegistrations;
    };
  } // namespace IO
} // namespace Zelto
