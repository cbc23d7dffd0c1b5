/*
 * Shared part of file readers: a reader keeps a clone of its mime type, its description, ranking,
 * input path and options, and publishes ranking, mime type name and description as properties of a
 * service registration, which the mime type and ranking setters keep current. Read() checks the
 * input and filters what the subclass's DoRead() gives, and the destructor ends the registration.
 */
#include "mitkAbstractFileReader.h"

#include "mitkException.h"
#include "mitkIOServiceAccess.h"

#include <stdexcept>

#include <filesystem>
#include <system_error>

namespace mitk
{
  AbstractFileReader::AbstractFileReader(const CustomMimeType &mimeType, const std::string &description)
    : m_MimeType(mimeType.Clone()), m_Description(description)
  {
  }

  // The registration handle stays default, so the copy starts unregistered and destroying it
  // leaves the original's service in place.
  AbstractFileReader::AbstractFileReader(const AbstractFileReader &other)
    : IFileReader(other),
      m_MimeType(other.m_MimeType->Clone()),
      m_Description(other.m_Description),
      m_Ranking(other.m_Ranking),
      m_Input(other.m_Input),
      m_Options(other.m_Options)
  {
  }

  AbstractFileReader::~AbstractFileReader() { UnregisterService(); }

  std::vector<itk::SmartPointer<BaseData>> AbstractFileReader::Read()
  {
    // Checked before DoRead(), so subclasses never see an empty location.
    if (m_Input.empty())
      mitkThrow() << "The reader \"" << m_Description << "\" has no input file";
    std::vector<itk::SmartPointer<BaseData>> result;
    for (auto &data : DoRead())
      if (data)
        result.push_back(data);
    return result;
  }

  IFileReader::ConfidenceLevel AbstractFileReader::GetConfidenceLevel() const
  {
    if (m_Input.empty())
      return Unsupported;
    // The error_code overload makes a path that cannot be queried count as absent instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::exists(m_Input, error))
      return Unsupported;
    return m_MimeType->AppliesTo(m_Input) ? Supported : Unsupported;
  }

  void AbstractFileReader::SetMimeType(const CustomMimeType &mimeType)
  {
    m_MimeType.reset(mimeType.Clone());
    if (m_Registration)
      m_Registration.SetProperties(GetServiceProperties());
  }

  void AbstractFileReader::SetRanking(int ranking)
  {
    m_Ranking = ranking;
    if (m_Registration)
      m_Registration.SetProperties(GetServiceProperties());
  }

  us::ServiceProperties AbstractFileReader::GetServiceProperties() const
  {
    return {{us::ServiceConstants::SERVICE_RANKING(), m_Ranking},
            {PROP_MIMETYPE(), m_MimeType->GetName()},
            {PROP_DESCRIPTION(), m_Description}};
  }

  us::ServiceRegistration<IFileReader> AbstractFileReader::RegisterService(us::ModuleContext *context)
  {
    if (m_Registration)
      return m_Registration;
    if (!context)
      mitkThrow() << "Cannot register the reader \"" << m_Description << "\" without a module context";
    detail::EnsureCoreIOServices();
    // Registers this object itself, not a copy, which is why the destructor must unregister it.
    m_Registration = context->RegisterService<IFileReader>(this, GetServiceProperties());
    return m_Registration;
  }

  void AbstractFileReader::UnregisterService()
  {
    // The registration may have been ended through a copy of it meanwhile.
    try
    {
      if (m_Registration)
        m_Registration.Unregister();
    }
    catch (const std::logic_error &)
    {
    }
    // An empty handle tests false, so RegisterService can register the reader again afterwards.
    m_Registration = us::ServiceRegistration<IFileReader>();
  }
} // namespace mitk
