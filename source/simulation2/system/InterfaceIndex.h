#ifndef INCLUDED_INTERFACEINDEX
#define INCLUDED_INTERFACEINDEX

// The components of each interface by entity id, beside the component
// manager's hash tables: scripts ask for a component of an entity thousands
// of times a turn, and a hash table's lookup (a division, a bucket, a node
// anywhere on the heap) cost far more than reading one slot of an array.
//
// Each interface has a directory of pages of 256 consecutive ids, given one
// when the first component of their range comes and taking it back when the
// last goes, so that the memory follows the live entities however high the
// ids climb. Pages taken back are kept for the next ones: a state loaded
// after the last one was destroyed needs them all again, and an allocation
// of a page's size makes the allocator tidy all its small free blocks. Only
// ids below LIMIT are kept (the ordinary ones of any real game); the others,
// the local entities among them, are looked up in the manager's tables.
//
// Each slot also holds its component's type (CID__Invalid for a mock
// component), with which a message to one entity finds the components of
// the subscribed types.

#include <memory>
#include <vector>

#include "simulation2/system/Components.h"
#include "simulation2/system/Entity.h"

class IComponent;

class CInterfaceIndex
{
public:
	static constexpr entity_id_t LIMIT = entity_id_t(1) << 22;
	static bool Covers(entity_id_t ent) { return ent < LIMIT; }

	// The component of interface iid of a covered ent, or null.
	IComponent* Find(InterfaceId iid, entity_id_t ent) const
	{
		const SPage* page = PageOf(iid, ent);
		return page ? page->components[ent & (PAGE_SIZE - 1)] : nullptr;
	}

	// The same with its type.
	IComponent* Find(InterfaceId iid, entity_id_t ent, ComponentTypeId& cid) const
	{
		const SPage* page = PageOf(iid, ent);
		if (!page)
			return nullptr;
		cid = page->types[ent & (PAGE_SIZE - 1)];
		return page->components[ent & (PAGE_SIZE - 1)];
	}

	// The component only when it is of type cid.
	IComponent* FindOfType(InterfaceId iid, entity_id_t ent, ComponentTypeId cid) const
	{
		const SPage* page = PageOf(iid, ent);
		if (!page || page->types[ent & (PAGE_SIZE - 1)] != cid)
			return nullptr;
		return page->components[ent & (PAGE_SIZE - 1)];
	}

	// For covered ids and interface ids not below 0 only.
	void Set(InterfaceId iid, entity_id_t ent, IComponent* component, ComponentTypeId cid)
	{
		if ((size_t)iid >= m_Pages.size())
			m_Pages.resize((size_t)iid + 1);
		std::vector<std::unique_ptr<SPage>>& directory = m_Pages[iid];
		const size_t p = ent >> PAGE_BITS;
		if (p >= directory.size())
			directory.resize(p + 1);
		if (!directory[p])
		{
			if (m_SparePages.empty())
				directory[p].reset(new SPage());
			else
			{
				directory[p] = std::move(m_SparePages.back());
				m_SparePages.pop_back();
			}
		}
		SPage& page = *directory[p];
		const size_t i = ent & (PAGE_SIZE - 1);
		if (!page.components[i])
			++page.count;
		page.components[i] = component;
		page.types[i] = cid;
	}

	void Remove(InterfaceId iid, entity_id_t ent)
	{
		if ((size_t)iid >= m_Pages.size())
			return;
		std::vector<std::unique_ptr<SPage>>& directory = m_Pages[iid];
		const size_t p = ent >> PAGE_BITS;
		if (p >= directory.size() || !directory[p])
			return;
		SPage& page = *directory[p];
		const size_t i = ent & (PAGE_SIZE - 1);
		if (!page.components[i])
			return;
		page.components[i] = nullptr;
		page.types[i] = CID__Invalid;
		if (--page.count == 0)
			m_SparePages.push_back(std::move(directory[p]));
	}

	void Clear()
	{
		for (std::vector<std::unique_ptr<SPage>>& directory : m_Pages)
			for (std::unique_ptr<SPage>& page : directory)
				if (page)
				{
					*page = SPage();
					m_SparePages.push_back(std::move(page));
				}
		m_Pages.clear();
	}

private:
	static constexpr entity_id_t PAGE_BITS = 8;
	static constexpr entity_id_t PAGE_SIZE = entity_id_t(1) << PAGE_BITS;

	struct SPage
	{
		IComponent* components[PAGE_SIZE] = {};
		ComponentTypeId types[PAGE_SIZE] = {};
		size_t count = 0;
	};

	const SPage* PageOf(InterfaceId iid, entity_id_t ent) const
	{
		if ((size_t)iid >= m_Pages.size())
			return nullptr;
		const std::vector<std::unique_ptr<SPage>>& directory = m_Pages[iid];
		const size_t p = ent >> PAGE_BITS;
		return p < directory.size() ? directory[p].get() : nullptr;
	}

	std::vector<std::vector<std::unique_ptr<SPage>>> m_Pages;
	// Empty pages.
	std::vector<std::unique_ptr<SPage>> m_SparePages;
};

#endif
