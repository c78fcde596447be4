/*
 * Forwards a lookup by simulation context to that context's component manager, passing null
 * results through.
 */
#include "simulation2/system/CmpPtr.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

IComponent* QueryInterface(const CSimContext& context, entity_id_t ent, int iid)
{
	return context.GetComponentManager().QueryInterface(ent, iid);
}
