#pragma once
// The data storage the in-house widgets work on when nobody hands them one: a plain pointer, set
// by the view that owns the storage's use; it keeps no reference.

namespace mitk
{
  class DataStorage;
}

struct DataStorageSingleton
{
  static mitk::DataStorage *dataStorage;
};
