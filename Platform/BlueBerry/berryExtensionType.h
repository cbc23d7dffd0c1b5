#pragma once
// Classes that plug-ins contribute, by name. A plug-in registers each class when it starts (the
// name is the class name its Qt meta-object reports); the workbench creates an instance by that
// name when it needs a view or a context-menu action, and gives it back to the same type to delete.
//
//   BERRY_REGISTER_EXTENSION_CLASS(MyView, context)    // in the activator's start
//   QObject *view = berry::ExtensionType::construct(berry::ExtensionType::type("MyView"));

#include <QByteArray>
#include <QObject>
#include <QString>

namespace berry
{
  class ExtensionType
  {
  public:
    using Constructor = QObject *(*)();
    using Destructor = void (*)(QObject *);

    // Registers a class under typeName and returns its id (above 0). Registering a name again
    // returns the id it already has and keeps the first functions. A null or empty name, or a
    // missing function, registers nothing and returns 0.
    static int registerType(const char *typeName, Destructor destructor, Constructor constructor);

    // The id of a registered name, or 0.
    static int type(const char *typeName);
    static int type(const QString &typeName);
    static bool isRegistered(int type);
    // The name of a registered id, or an empty array.
    static QByteArray name(int type);

    // A new instance of a registered type, owned by the caller; null for an unknown id.
    static QObject *construct(int type);
    // Deletes an instance made by construct with the same id; nothing for null or an unknown id.
    static void destroy(int type, QObject *object);
  };

  namespace detail
  {
    template <class T>
    QObject *ConstructExtension()
    {
      return new T();
    }
    template <class T>
    void DestroyExtension(QObject *object)
    {
      delete static_cast<T *>(object);
    }
  } // namespace detail
} // namespace berry

// Registers class T under the class name of its meta-object (Latin-1); the context is not used.
#define BERRY_REGISTER_EXTENSION_CLASS(T, context)                                                            \
  do                                                                                                           \
  {                                                                                                            \
    (void)(context);                                                                                           \
    berry::ExtensionType::registerType(QString::fromUtf8(T::staticMetaObject.className()).toLatin1().constData(), \
                                       &berry::detail::DestroyExtension<T>,                                   \
                                       &berry::detail::ConstructExtension<T>);                                \
  } while (false)
