#ifndef INCLUDED_CMPPTR
#define INCLUDED_CMPPTR

// CmpPtr<ICmpFoo>: the component of one entity that implements ICmpFoo, or
// null.
//
//   CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), ent);
//   if (cmpPosition)
//       cmpPosition->MoveTo(x, z);
//
// It owns nothing and must not be kept past the next destruction flush of the
// simulation (the end of the turn), which may free the component.

#include "simulation2/system/Entity.h"

class CSimContext;
class CSimulation2;
class IComponent;

// The component of entity ent implementing interface iid, or null (an unknown
// entity or interface id included).
IComponent* QueryInterface(const CSimulation2& simulation, entity_id_t ent, int iid);
IComponent* QueryInterface(const CSimContext& context, entity_id_t ent, int iid);

template<typename T>
class CmpPtr
{
public:
	CmpPtr(const CSimContext& context, entity_id_t ent)
		: m(static_cast<T*>(QueryInterface(context, ent, T::GetInterfaceId())))
	{
	}
	CmpPtr(const CSimulation2& simulation, entity_id_t ent)
		: m(static_cast<T*>(QueryInterface(simulation, ent, T::GetInterfaceId())))
	{
	}

	T* operator->() const { return m; }
	T* get() const { return m; }
	bool null() const { return m == nullptr; }
	explicit operator bool() const { return m != nullptr; }

private:
	T* m;
};

#endif
