/*
 * Keeps a process-wide registry of named QObject factories. registerType appends a name with its
 * constructor and destructor to a table and maps the name to an id, and the query, construct and
 * destroy functions turn an id back into that entry. One mutex guards both the entry list and the
 * name index. Functions that call a stored constructor or destructor copy the entry out under the
 * lock and call it after the lock is released. Ids count up from 1 in registration order, so 0 can
 * mean "none".
 */
#include "berryExtensionType.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace
{
  // A registered class: the name it is found by and the two functions that make and delete its
  // instances.
  struct TypeEntry
  {
    QByteArray name;
    berry::ExtensionType::Constructor constructor;
    berry::ExtensionType::Destructor destructor;
  };

  // Ids are positions in `entries` plus one; entries are never removed.
  struct TypeTable
  {
    QMutex mutex;
    std::vector<TypeEntry> entries;
    QHash<QByteArray, int> ids;
  };

  TypeTable &Table()
  {
    // A function-local static is built on its first call, and C++11 makes that initialisation
    // thread-safe, so registration from any library or thread finds the table ready.
    static TypeTable table;
    return table;
  }

  // The entry of an id, copied under the lock; false for an unknown id.
  bool Lookup(int type, TypeEntry &entry)
  {
    TypeTable &table = Table();
    QMutexLocker lock(&table.mutex);
    // Refuses 0, negatives and ids past the end before indexing: with three entries, id 3 reads
    // entries[2] and id 4 is refused.
    if (type <= 0 || static_cast<std::size_t>(type) > table.entries.size())
      return false;
    entry = table.entries[static_cast<std::size_t>(type) - 1];
    return true;
  }
} // namespace

namespace berry
{
  int ExtensionType::registerType(const char *typeName, Destructor destructor, Constructor constructor)
  {
    if (!typeName || !*typeName || !destructor || !constructor)
      return 0;
    TypeTable &table = Table();
    QMutexLocker lock(&table.mutex);
    const QByteArray name(typeName);
    const auto found = table.ids.constFind(name);
    if (found != table.ids.constEnd())
      return found.value();
    table.entries.push_back({name, constructor, destructor});
    // The id is the new size, so the first entry gets 1 and id n sits at entries[n-1], which is
    // what Lookup expects.
    const int id = static_cast<int>(table.entries.size());
    table.ids.insert(name, id);
    return id;
  }

  int ExtensionType::type(const char *typeName)
  {
    if (!typeName)
      return 0;
    TypeTable &table = Table();
    QMutexLocker lock(&table.mutex);
    return table.ids.value(QByteArray(typeName), 0);
  }

  int ExtensionType::type(const QString &typeName)
  {
    // Names are compared as Latin-1 bytes, the same encoding the registration macro produces.
    return type(typeName.toLatin1().constData());
  }

  bool ExtensionType::isRegistered(int type)
  {
    TypeEntry entry;
    return Lookup(type, entry);
  }

  QByteArray ExtensionType::name(int type)
  {
    TypeEntry entry;
    return Lookup(type, entry) ? entry.name : QByteArray();
  }

  QObject *ExtensionType::construct(int type)
  {
    TypeEntry entry;
    // Outside the lock: a constructor may register or look up types itself.
    return Lookup(type, entry) ? entry.constructor() : nullptr;
  }

  void ExtensionType::destroy(int type, QObject *object)
  {
    TypeEntry entry;
    // A null object skips the lookup, and an unknown id leaves the object untouched rather than
    // handing it to another type's destructor.
    if (object && Lookup(type, entry))
      entry.destructor(object);
  }
} // namespace berry
