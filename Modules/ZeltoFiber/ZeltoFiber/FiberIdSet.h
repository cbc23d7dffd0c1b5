#pragma once
// A set of streamline ids held as a bitset: one bit per id from 0 to the largest id inserted.
//
// The filtering hands sets of streamline ids around as QSet<long long>; a million-streamline
// tractogram makes such sets costly to build, intersect and walk in order. IdSet keeps the ids
// as bits (128 kB for a million streamlines), so union, intersection and difference are word
// operations and walking the ids gives them in ascending order. It converts to and from
// QSet<long long> at the edges; the QSet made from it is kept until the set changes, so handing
// it out again costs nothing.
//
// Ids are streamline ids (cell ids), never negative: inserting a negative id throws
// std::out_of_range. Not thread-safe; a set is filled by one thread at a time (or by several
// threads through disjoint words of MutableWords()).

#include <QSet>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    class IdSet
    {
    public:
      using Word = std::uint64_t;
      static constexpr int WordBits = 64;

      IdSet() = default;
      IdSet(const QSet<long long> &ids);
      IdSet(std::initializer_list<long long> ids);
      IdSet &operator=(const QSet<long long> &ids);

      // The ids as a QSet; the same shared QSet until the set changes.
      const QSet<long long> &ToQSet() const;
      operator QSet<long long>() const { return ToQSet(); }
      // The ids in ascending order.
      std::vector<long long> ToVector() const;

      void insert(long long id);
      void remove(long long id);
      bool contains(long long id) const
      {
        if (id < 0)
          return false;
        const auto word = static_cast<size_t>(id / WordBits);
        return word < m_Words.size() && (m_Words[word] >> (id % WordBits) & 1u);
      }
      long long size() const;
      long long count() const { return size(); }
      bool isEmpty() const;
      bool empty() const { return isEmpty(); }
      void clear();
      // Makes room for the ids below `end` (only memory; the members stay).
      void reserve(long long end);

      // One id past the room held: every member is below it.
      long long Capacity() const { return static_cast<long long>(m_Words.size()) * WordBits; }

      IdSet &operator|=(const IdSet &other);
      IdSet &operator&=(const IdSet &other);
      // Removes the members of `other`.
      IdSet &operator-=(const IdSet &other);
      IdSet &unite(const IdSet &other) { return *this |= other; }
      IdSet &intersect(const IdSet &other) { return *this &= other; }
      IdSet &subtract(const IdSet &other) { return *this -= other; }
      friend IdSet operator|(IdSet a, const IdSet &b) { return a |= b; }
      friend IdSet operator&(IdSet a, const IdSet &b) { return a &= b; }
      friend IdSet operator-(IdSet a, const IdSet &b) { return a -= b; }

      // The same members (the room held does not count).
      friend bool operator==(const IdSet &a, const IdSet &b);
      friend bool operator!=(const IdSet &a, const IdSet &b) { return !(a == b); }
      bool SameAs(const QSet<long long> &ids) const;
      friend bool operator==(const IdSet &a, const QSet<long long> &b) { return a.SameAs(b); }
      friend bool operator==(const QSet<long long> &a, const IdSet &b) { return b.SameAs(a); }
      friend bool operator!=(const IdSet &a, const QSet<long long> &b) { return !a.SameAs(b); }
      friend bool operator!=(const QSet<long long> &a, const IdSet &b) { return !b.SameAs(a); }

      // The ids 0 to n-1.
      static IdSet Range(long long n);
      // The ids [begin, end) inserted.
      void InsertRange(long long begin, long long end);

      // Calls f(id) for every member, in ascending order.
      template <class F> void ForEach(F &&f) const
      {
        for (size_t w = 0; w < m_Words.size(); ++w)
        {
          Word bits = m_Words[w];
          while (bits)
          {
            const int bit = __builtin_ctzll(bits);
            f(static_cast<long long>(w) * WordBits + bit);
            bits &= bits - 1;
          }
        }
      }

      // The words themselves, for code that fills or reads many ids at once. Writing through
      // MutableWords() drops the kept QSet.
      const std::vector<Word> &Words() const { return m_Words; }
      std::vector<Word> &MutableWords();

    private:
      void Changed() { m_CacheValid = false; }

      std::vector<Word> m_Words;
      mutable QSet<long long> m_Cache;
      mutable bool m_CacheValid = false;
    };
  } // namespace Fiber
} // namespace Zelto
