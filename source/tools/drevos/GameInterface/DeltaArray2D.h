#ifndef INCLUDED_DREVOS_DELTAARRAY2D
#define INCLUDED_DREVOS_DELTAARRAY2D

// The change record behind every terrain command's undo: for each cell of
// some 2D array that lives elsewhere (heights, tiles) and was written since
// the record began, the value before the first write and the last value
// written. The derived class reads and writes the live array; writes through
// set() reach it at once. Cells are distinct, so the hash map's walk order has
// no effect on Undo, Redo or OverlayWith.

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

template<typename T>
class DeltaArray2D
{
public:
	virtual ~DeltaArray2D() {}

	// The last value written to (i, j), else the live one.
	T get(long i, long j)
	{
		typename Data::const_iterator it = m_Data.find(std::make_pair(i, j));
		if (it != m_Data.end())
			return it->second.second;
		return getOld(i, j);
	}

	void set(long i, long j, const T& value)
	{
		const Key key(i, j);
		typename Data::iterator it = m_Data.find(key);
		if (it != m_Data.end())
			it->second.second = value;
		else
			m_Data.insert(std::make_pair(key, std::make_pair(getOld(i, j), value)));
		setNew(i, j, value);
	}

	void Undo()
	{
		for (typename Data::const_iterator it = m_Data.begin(); it != m_Data.end(); ++it)
			setNew(it->first.first, it->first.second, it->second.first);
	}

	void Redo()
	{
		for (typename Data::const_iterator it = m_Data.begin(); it != m_Data.end(); ++it)
			setNew(it->first.first, it->first.second, it->second.second);
	}

	// Folds a later record into this one: its new values win, and this one's
	// old values stay, so one Undo goes back to before both.
	void OverlayWith(const DeltaArray2D<T>& other)
	{
		for (typename Data::const_iterator it = other.m_Data.begin(); it != other.m_Data.end(); ++it)
		{
			typename Data::iterator mine = m_Data.find(it->first);
			if (mine != m_Data.end())
				mine->second.second = it->second.second;
			else
				m_Data.insert(*it);
		}
	}

	size_t NumChanged() const { return m_Data.size(); }

protected:
	virtual T getOld(long i, long j) = 0;
	virtual void setNew(long i, long j, const T& value) = 0;

private:
	typedef std::pair<long, long> Key;
	struct KeyHash
	{
		size_t operator()(const Key& key) const
		{
			return std::hash<long>()(key.first) * 31 + std::hash<long>()(key.second);
		}
	};
	typedef std::unordered_map<Key, std::pair<T, T>, KeyHash> Data;
	Data m_Data;
};

#endif
