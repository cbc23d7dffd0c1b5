#pragma once
// Base of file writers: holds the base data type, mime type, description, ranking, input and
// output location, and registers the writer as a service.
//
//   class MyWriter : public mitk::AbstractFileWriter
//   {
//   public:
//     MyWriter() : AbstractFileWriter("MyData", MyMimeType(), "My files") {}
//     void Write() override;
//   };
//
// A writer still registered when destroyed unregisters itself.

#include "mitkCustomMimeType.h"
#include "mitkIFileWriter.h"

#include <usGetModuleContext.h>
#include <usServiceRegistration.h>

#include <memory>

namespace mitk
{
  class AbstractFileWriter : public IFileWriter
  {
  public:
    ~AbstractFileWriter() override;

    void SetInput(const BaseData *data) override { m_Input = data; }
    const BaseData *GetInput() const override { return m_Input; }
    void SetOutputLocation(const std::string &location) override { m_OutputLocation = location; }
    std::string GetOutputLocation() const override { return m_OutputLocation; }

    // Supported when the input's class name is the base data type, else Unsupported. Writers
    // for a family of classes (an image writer taking every image subclass) override this.
    ConfidenceLevel GetConfidenceLevel() const override;

    std::string GetBaseDataType() const override { return m_BaseDataType; }
    const CustomMimeType *GetMimeType() const override { return m_MimeType.get(); }
    void SetMimeType(const CustomMimeType &mimeType);
    std::string GetDescription() const override { return m_Description; }
    void SetDescription(const std::string &description) { m_Description = description; }
    int GetRanking() const override { return m_Ranking; }
    // Also updates the service property of a registered writer.
    void SetRanking(int ranking);

    // Null: writers are not copied unless a subclass says how.
    AbstractFileWriter *Clone() const override { return nullptr; }

    // Registers the writer as an IFileWriter service (ranking as "service.ranking", the base
    // data type, mime type name and description as properties) with the context, by default
    // the calling library's. Registering again gives the existing registration.
    us::ServiceRegistration<IFileWriter> RegisterService(us::ModuleContext *context = us::GetModuleContext());
    // Does nothing when not registered.
    void UnregisterService();

    // Service property keys.
    static std::string PROP_BASEDATA_TYPE() { return "org.mitk.IFileWriter.basedatatype"; }
    static std::string PROP_MIMETYPE() { return "org.mitk.IFileWriter.mimetype"; }
    static std::string PROP_DESCRIPTION() { return "org.mitk.IFileWriter.description"; }

  protected:
    AbstractFileWriter(const std::string &baseDataType, const CustomMimeType &mimeType, const std::string &description);
    // Copies the settings, input and output location, not the registration.
    AbstractFileWriter(const AbstractFileWriter &other);
    AbstractFileWriter &operator=(const AbstractFileWriter &) = delete;

  private:
    us::ServiceProperties GetServiceProperties() const;

    std::string m_BaseDataType;
    std::unique_ptr<CustomMimeType> m_MimeType;
    std::string m_Description;
    int m_Ranking = 0;
    const BaseData *m_Input = nullptr;
    std::string m_OutputLocation;
    us::ServiceRegistration<IFileWriter> m_Registration;
  };
} // namespace mitk
