/*
 * Implements the bitset: id n is bit n % 64 of word n / 64 in m_Words. Every mutator either keeps
 * the cached QSet in step or calls Changed() so that ToQSet rebuilds it on next use. Whole-set
 * operations work word by word, growing or zeroing words as the other set's length requires.
 * Trailing zero words are allowed, so equality and emptiness look at bits, not at the vector's
 * length.
 */
#include "FiberIdSet.h"

#include <algorithm>
#include <stdexcept>

namespace Zelto
{
  namespace Fiber
  {
    namespace
    {
      // Ceiling division: end 64 needs 1 word, end 65 needs 2, and end 0 or below needs none.
      size_t WordsFor(long long end) { return end <= 0 ? 0 : static_cast<size_t>((end + IdSet::WordBits - 1) / IdSet::WordBits); }
    } // namespace

    IdSet::IdSet(const QSet<long long> &ids) { *this = ids; }

    IdSet::IdSet(std::initializer_list<long long> ids)
    {
      for (long long id : ids)
        insert(id);
    }

    IdSet &IdSet::operator=(const QSet<long long> &ids)
    {
      // Every id is checked before m_Words is touched, so a negative id throws with the set
      // unchanged; an empty QSet leaves largest at -1 and no words.
      long long largest = -1;
      for (long long id : ids)
      {
        if (id < 0)
          throw std::out_of_range("A streamline id cannot be negative");
        largest = std::max(largest, id);
      }
      m_Words.assign(WordsFor(largest + 1), 0);
      for (long long id : ids)
        m_Words[static_cast<size_t>(id / WordBits)] |= Word(1) << (id % WordBits);
      // the QSet given is the QSet of this set: keep it (shared, no copy of the ids)
      m_Cache = ids;
      m_CacheValid = true;
      return *this;
    }

    const QSet<long long> &IdSet::ToQSet() const
    {
      // Rebuilt only when stale; the returned reference is always the same member, whose contents
      // are replaced at the next rebuild.
      if (!m_CacheValid)
      {
        QSet<long long> ids;
        ids.reserve(static_cast<qsizetype>(size()));
        ForEach([&ids](long long id) { ids.insert(id); });
        m_Cache = std::move(ids);
        m_CacheValid = true;
      }
      return m_Cache;
    }

    std::vector<long long> IdSet::ToVector() const
    {
      std::vector<long long> ids;
      ids.reserve(static_cast<size_t>(size()));
      ForEach([&ids](long long id) { ids.push_back(id); });
      return ids;
    }

    void IdSet::insert(long long id)
    {
      if (id < 0)
        throw std::out_of_range("A streamline id cannot be negative");
      const auto word = static_cast<size_t>(id / WordBits);
      if (word >= m_Words.size())
        m_Words.resize(word + 1, 0);
      const Word bit = Word(1) << (id % WordBits);
      // An id already present changes nothing and keeps the cache valid.
      if (!(m_Words[word] & bit))
      {
        m_Words[word] |= bit;
        Changed();
      }
    }

    void IdSet::remove(long long id)
    {
      // contains answers false for negative or out-of-range ids, so remove ignores them instead of
      // throwing.
      if (!contains(id))
        return;
      m_Words[static_cast<size_t>(id / WordBits)] &= ~(Word(1) << (id % WordBits));
      Changed();
    }

    long long IdSet::size() const
    {
      long long n = 0;
      // Counts bits each time, so size costs one pass over the words.
      for (Word w : m_Words)
        n += __builtin_popcountll(w);
      return n;
    }

    bool IdSet::isEmpty() const
    {
      return std::all_of(m_Words.begin(), m_Words.end(), [](Word w) { return w == 0; });
    }

    void IdSet::clear()
    {
      // Words are zeroed, not freed, so Capacity stays the same; an empty QSet matches the set, so
      // the cache stays valid.
      std::fill(m_Words.begin(), m_Words.end(), 0);
      m_Cache = QSet<long long>();
      m_CacheValid = true;
    }

    void IdSet::reserve(long long end)
    {
      const size_t words = WordsFor(end);
      if (words > m_Words.size())
        m_Words.resize(words, 0);
    }

    IdSet &IdSet::operator|=(const IdSet &other)
    {
      if (other.m_Words.size() > m_Words.size())
        m_Words.resize(other.m_Words.size(), 0);
      for (size_t w = 0; w < other.m_Words.size(); ++w)
        m_Words[w] |= other.m_Words[w];
      Changed();
      return *this;
    }

    IdSet &IdSet::operator&=(const IdSet &other)
    {
      const size_t common = std::min(m_Words.size(), other.m_Words.size());
      for (size_t w = 0; w < common; ++w)
        m_Words[w] &= other.m_Words[w];
      // Words beyond the shorter set cannot hold ids present in both, so they are cleared.
      std::fill(m_Words.begin() + static_cast<std::ptrdiff_t>(common), m_Words.end(), 0);
      Changed();
      return *this;
    }

    IdSet &IdSet::operator-=(const IdSet &other)
    {
      // Only the common words can hold ids of `other`; words beyond them have nothing to remove.
      const size_t common = std::min(m_Words.size(), other.m_Words.size());
      for (size_t w = 0; w < common; ++w)
        m_Words[w] &= ~other.m_Words[w];
      Changed();
      return *this;
    }

    bool operator==(const IdSet &a, const IdSet &b)
    {
      const size_t common = std::min(a.m_Words.size(), b.m_Words.size());
      // The common prefix must match and any extra words on either side must be zero, so {3} in
      // one word equals {3} with room reserved for three words.
      if (!std::equal(a.m_Words.begin(), a.m_Words.begin() + static_cast<std::ptrdiff_t>(common), b.m_Words.begin()))
        return false;
      const auto zero = [](IdSet::Word w) { return w == 0; };
      return std::all_of(a.m_Words.begin() + static_cast<std::ptrdiff_t>(common), a.m_Words.end(), zero) &&
             std::all_of(b.m_Words.begin() + static_cast<std::ptrdiff_t>(common), b.m_Words.end(), zero);
    }

    bool IdSet::SameAs(const QSet<long long> &ids) const
    {
      // Counts must match first; with equal counts, every id of `ids` being a member proves the
      // sets equal.
      if (static_cast<long long>(ids.size()) != size())
        return false;
      for (long long id : ids)
        if (!contains(id))
          return false;
      return true;
    }

    IdSet IdSet::Range(long long n)
    {
      IdSet set;
      set.InsertRange(0, n);
      return set;
    }

    void IdSet::InsertRange(long long begin, long long end)
    {
      if (begin < 0)
        throw std::out_of_range("A streamline id cannot be negative");
      if (end <= begin)
        return;
      // For [60, 200): bits 60-63 are set one by one, words 1 and 2 are filled whole (ids 64-191),
      // then bits 192-199.
      reserve(end);
      long long id = begin;
      // head bits up to a word boundary, whole words, then the tail bits
      for (; id < end && id % WordBits; ++id)
        m_Words[static_cast<size_t>(id / WordBits)] |= Word(1) << (id % WordBits);
      for (; id + WordBits <= end; id += WordBits)
        m_Words[static_cast<size_t>(id / WordBits)] = ~Word(0);
      for (; id < end; ++id)
        m_Words[static_cast<size_t>(id / WordBits)] |= Word(1) << (id % WordBits);
      Changed();
    }

    std::vector<IdSet::Word> &IdSet::MutableWords()
    {
      // Marked stale before the reference is handed out, since the caller may write through it at
      // any later time.
      Changed();
      return m_Words;
    }
  } // namespace Fiber
} // namespace Zelto
