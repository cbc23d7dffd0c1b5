#pragma once
// A kind of file, named ("org.mitk.image.nifti"), in a category ("Images"), recognised by the
// extensions of its file names ("nii", "nii.gz"; kept without the leading dot, matched without
// regard to case).

#include <string>
#include <vector>

namespace mitk
{
  class CustomMimeType
  {
  public:
    CustomMimeType() = default;
    explicit CustomMimeType(const std::string &name) : m_Name(name) {}
    CustomMimeType(const CustomMimeType &) = default;
    CustomMimeType &operator=(const CustomMimeType &) = default;
    virtual ~CustomMimeType() = default;

    std::string GetName() const { return m_Name; }
    void SetName(const std::string &name) { m_Name = name; }
    std::string GetCategory() const { return m_Category; }
    void SetCategory(const std::string &category) { m_Category = category; }
    std::string GetComment() const { return m_Comment; }
    void SetComment(const std::string &comment) { m_Comment = comment; }

    std::vector<std::string> GetExtensions() const { return m_Extensions; }
    // Takes "nii.gz" or ".nii.gz"; an empty or known extension is ignored.
    void AddExtension(const std::string &extension);
    void SetExtensions(const std::vector<std::string> &extensions);

    // Whether the file name at the path ends in one of the extensions. Subclasses may look further
    // (at the contents, for instance).
    virtual bool AppliesTo(const std::string &path) const;
    // Whether the file name ends in one of the extensions.
    bool MatchesExtension(const std::string &path) const;
    // The longest extension the file name ends in, with its leading dot and in the case the file
    // name has it: ".nii.gz" rather than ".gz". Empty when none matches.
    std::string GetExtension(const std::string &path) const;
    // The file name without directory and without the extension GetExtension finds (without its
    // last extension, if any, when none matches): "brain" for "/data/brain.nii.gz".
    std::string GetFilenameWithoutExtension(const std::string &path) const;

    // A copy of the same class; the caller owns it.
    virtual CustomMimeType *Clone() const { return new CustomMimeType(*this); }

  private:
    std::string m_Name;
    std::string m_Category;
    std::string m_Comment;
    std::vector<std::string> m_Extensions;
  };
} // namespace mitk
