#pragma once
// Base of file readers: holds the mime type, description, ranking and input, registers the
// reader as a service, and reads through DoRead().
//
//   class MyReader : public mitk::AbstractFileReader
//   {
//   public:
//     MyReader() : AbstractFileReader(MyMimeType(), "My files") {}
//   protected:
//     std::vector<itk::SmartPointer<mitk::BaseData>> DoRead() override;
//   };
//
//   static MyReader reader;   // e.g. in a registration object of the library
//   reader.RegisterService();
//
// A reader still registered when destroyed unregisters itself.

#include "mitkCustomMimeType.h"
#include "mitkIFileReader.h"

#include <usGetModuleContext.h>
#include <usServiceRegistration.h>

#include <memory>

namespace mitk
{
  class AbstractFileReader : public IFileReader
  {
  public:
    ~AbstractFileReader() override;

    void SetInput(const std::string &location) override { m_Input = location; }
    std::string GetInputLocation() const override { return m_Input; }

    Options GetOptions() const override { return m_Options; }
    void SetOptions(const Options &options) override { m_Options = options; }

    // Throws mitk::Exception when no input is set; otherwise returns what DoRead() gives, null
    // entries left out.
    std::vector<itk::SmartPointer<BaseData>> Read() override;

    // Supported when the input exists and the mime type applies to its name, else Unsupported.
    ConfidenceLevel GetConfidenceLevel() const override;

    const CustomMimeType *GetMimeType() const override { return m_MimeType.get(); }
    void SetMimeType(const CustomMimeType &mimeType);
    std::string GetDescription() const override { return m_Description; }
    void SetDescription(const std::string &description) { m_Description = description; }
    int GetRanking() const override { return m_Ranking; }
    // Also updates the service property of a registered reader.
    void SetRanking(int ranking);

    // Null: readers are not copied unless a subclass says how.
    AbstractFileReader *Clone() const override { return nullptr; }

    // Registers the reader as an IFileReader service (ranking as "service.ranking", the mime
    // type name and the description as properties) with the context, by default the calling
    // library's. Registering again gives the existing registration.
    us::ServiceRegistration<IFileReader> RegisterService(us::ModuleContext *context = us::GetModuleContext());
    // Does nothing when not registered.
    void UnregisterService();

    // Service property keys.
    static std::string PROP_MIMETYPE() { return "org.mitk.IFileReader.mimetype"; }
    static std::string PROP_DESCRIPTION() { return "org.mitk.IFileReader.description"; }

  protected:
    AbstractFileReader(const CustomMimeType &mimeType, const std::string &description);
    // Copies the settings, the input and the options, not the registration.
    AbstractFileReader(const AbstractFileReader &other);
    AbstractFileReader &operator=(const AbstractFileReader &) = delete;

    // Reads GetInputLocation(). Throws mitk::Exception when it cannot.
    virtual std::vector<itk::SmartPointer<BaseData>> DoRead() = 0;

  private:
    us::ServiceProperties GetServiceProperties() const;

    std::unique_ptr<CustomMimeType> m_MimeType;
    std::string m_Description;
    int m_Ranking = 0;
    std::string m_Input;
    Options m_Options;
    us::ServiceRegistration<IFileReader> m_Registration;
  };
} // namespace mitk
