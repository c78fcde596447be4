// The whole-state operations of CComponentManager: save, load, hash and dump.
//
// Every walk here is in ascending component type id and, within a type,
// ascending entity id (the std::map orders), so that every machine writes and
// hashes the same bytes for the same state. Local entities exist on one
// machine only and are never saved or hashed, and a type whose components are
// all local is left out like an empty one: otherwise two machines with the
// same synchronised state but different local entities would differ.

#include "simulation2/system/ComponentManager.h"

#include <cctype>
#include <iterator>
#include <sstream>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"

#include <js/shadow/Object.h>
#include <jsfriendapi.h>
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/serialization/DebugSerializer.h"
#include "simulation2/serialization/HashSerializer.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/ParamNode.h"

namespace
{
	const u32 MAX_RNG_TEXT = 32;
	const u32 MAX_TYPE_NAME = 255;

	// By counting the local ones, which lie in the id ranges with the local
	// bit set: a full walk of a large table costs a cache miss per entry,
	// while local entities are few.
	u32 CountNonLocal(const std::map<entity_id_t, IComponent*>& components)
	{
		size_t local = 0;
		const u64 end = (u64)1 << 32;
		for (u64 lo = ENTITY_TAGMASK_LOCAL; lo < end; lo += 2 * (u64)ENTITY_TAGMASK_LOCAL)
		{
			const u64 hi = lo + ENTITY_TAGMASK_LOCAL;
			const auto first = components.lower_bound((entity_id_t)lo);
			const auto last = hi >= end ? components.end() : components.lower_bound((entity_id_t)hi);
			local += (size_t)std::distance(first, last);
		}
		return (u32)(components.size() - local);
	}
}

namespace
{
	// Asks for the memory of the values a plain script object holds in
	// itself (and for the storage of an array's elements). Only a hint: it
	// reads the object's storage directly, before the engine is asked for
	// anything.
	void PrefetchHeld(const JSObject* obj, const JSClass* arrayClass)
	{
		const JS::shadow::Object* shadow = reinterpret_cast<const JS::shadow::Object*>(obj);
		const JSClass* cls = JS::GetClass(obj);
		if (cls == js::ObjectClassPtr)
		{
			const size_t fixed = shadow->numFixedSlots();
			const JS::Value* slots = shadow->fixedSlots();
			for (size_t i = 0; i < fixed; ++i)
				if (slots[i].isGCThing())
					__builtin_prefetch(slots[i].toGCThing());
			// Where it holds the rest of its values.
			__builtin_prefetch(shadow->slots);
		}
		else if (cls == arrayClass)
			__builtin_prefetch(shadow->_1);
	}

	const JSObject* ScriptObject(const IComponent* component)
	{
		const JS::Value& instance = component->GetJSInstance().get();
		return instance.isObject() ? &instance.toObject() : nullptr;
	}

	// The non-local components of one type, each after its entity id.
	template<typename Wait>
	void WriteComponents(const std::vector<std::pair<entity_id_t, IComponent*>>& components, ISerializer& serializer,
		const JSClass* arrayClass, Wait wait)
	{
		// Components and their script objects lie wherever they were
		// allocated: asking for them some steps ahead hides most of the wait
		// for their memory, one level a step: the component, then (once it
		// has arrived) its script object, then what that object holds.
		const size_t n = components.size();
		// The components of one type are all of script or all native: the
		// native ones have no script object to ask for.
		const bool script = n && ScriptObject(components[0].second);
		for (size_t i = 0; i < n; ++i)
		{
			if (i + 12 < n)
			{
				// A script component holds its script object near its end,
				// most often on its second cache line.
				__builtin_prefetch(components[i + 12].second);
				if (script)
					__builtin_prefetch(reinterpret_cast<const char*>(components[i + 12].second) + 64);
			}
			if (script)
			{
				if (i + 8 < n)
					if (const JSObject* obj = ScriptObject(components[i + 8].second))
						__builtin_prefetch(obj);
				if (i + 4 < n)
					if (const JSObject* obj = ScriptObject(components[i + 4].second))
						PrefetchHeld(obj, arrayClass);
			}
			wait();
			if (ENTITY_IS_LOCAL(components[i].first))
				continue;
			serializer.NumberU32_Unbounded("entity id", components[i].first);
			components[i].second->Serialize(serializer);
		}
	}

	// The class of arrays.
	const JSClass* ArrayClass(ScriptInterface& scriptInterface)
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedObject array(rq.cx, JS::NewArrayObject(rq.cx, 0));
		if (!array)
		{
			JS_ClearPendingException(rq.cx);
			return nullptr;
		}
		return JS::GetClass(array);
	}
}

std::string CComponentManager::SerializeRNG(const boost::random::rand48& rng)
{
	// rand48 prints its 48-bit state as one unsigned decimal number.
	std::ostringstream s;
	s << rng;
	return s.str();
}

void CComponentManager::DeserializeRNG(const std::string& str, boost::random::rand48& rng)
{
	// Digits only: the stream reader would also take blanks and a sign.
	const u64 limit = (u64)1 << 48;
	if (str.empty())
		return;
	u64 value = 0;
	for (char c : str)
	{
		if (!isdigit((unsigned char)c))
			return;
		value = value * 10 + (u64)(c - '0');
		// Checked at every digit, so the sum never wraps.
		if (value >= limit)
			return;
	}
	std::istringstream s(std::to_string(value));
	boost::random::rand48 parsed;
	s >> parsed;
	if (s.fail())
		return;
	rng = parsed;
}

bool CComponentManager::SerializeState(std::ostream& stream)
{
	// Callers save between turns, after the destruction flush: a queued
	// entity would be saved and then vanish from the running game only.
	ENSURE(m_DestructionQueue.empty());

	u32 numComponentTypes = 0;
	std::map<ComponentTypeId, u32> numComponents;
	for (const auto& cit : m_ComponentsByTypeId)
	{
		const u32 count = CountNonLocal(cit.second);
		if (count == 0)
			continue;
		numComponents[cit.first] = count;
		if (m_ComponentTypesById.find(cit.first) == m_ComponentTypesById.end())
		{
			debug_warn(L"Invalid ctit");
			return false;
		}
		++numComponentTypes;
	}

	// One realm entry for the whole state instead of one per script value.
	ScriptInterface::Request rq(GetScriptInterface());
	CBlockStdSerializer serializer(GetScriptInterface(), stream);
	const JSClass* arrayClass = ArrayClass(GetScriptInterface());
	serializer.StringASCII("rng", SerializeRNG(m_RNG), 0, MAX_RNG_TEXT);
	serializer.NumberU32_Unbounded("next entity id", m_NextEntityId);
	serializer.NumberU32_Unbounded("num component types", numComponentTypes);

	for (const auto& cit : m_ComponentsByTypeId)
	{
		const auto count = numComponents.find(cit.first);
		if (count == numComponents.end())
			continue;
		serializer.StringASCII("name", m_ComponentTypesById.find(cit.first)->second.name, 0, MAX_TYPE_NAME);
		serializer.NumberU32_Unbounded("num components", count->second);
		// The contiguous copy of the table: the same order, without walking
		// tree nodes scattered over the heap.
		WriteComponents(DeliveryList(cit.first)->components, serializer, arrayClass, [] {});
	}
	return true;
}

bool CComponentManager::ComputeStateHash(std::string& outHash, bool quick)
{
	// The digest is fed directly: no stream of the state is built.
	ScriptInterface::Request rq(GetScriptInterface());
	CHashSerializer serializer(GetScriptInterface());
	const JSClass* arrayClass = ArrayClass(GetScriptInterface());
	serializer.StringASCII("rng", SerializeRNG(m_RNG), 0, MAX_RNG_TEXT);

	for (const auto& cit : m_ComponentsByTypeId)
	{
		if (CountNonLocal(cit.second) == 0)
			continue;
		// The quick hash covers the generator and the positions only.
		if (quick && cit.first != CID_Position)
			continue;
		serializer.NumberI32_Unbounded("component type id", cit.first);
		// While the memory asked for arrives, the digest catches up with
		// the bytes written so far.
		WriteComponents(DeliveryList(cit.first)->components, serializer, arrayClass,
			[&serializer] { serializer.DigestSome(256); });
	}

	outHash.assign((const char*)serializer.ComputeHash(), serializer.GetHashLength());
	return true;
}

bool CComponentManager::DeserializeState(std::istream& stream)
{
	ScriptInterface::Request rq(GetScriptInterface());
	ResetState();
	// The table entries of the old state that the new one does not reuse
	// are freed at the end, whatever the outcome.
	struct DropSpares
	{
		explicit DropSpares(CComponentManager& m) : manager(m) {}
		~DropSpares() { manager.DropSpareEntries(); }
		CComponentManager& manager;
	} dropSpares(*this);

	CStdDeserializer deserializer(GetScriptInterface(), stream);

	std::string rng;
	deserializer.StringASCII("rng", rng, 0, MAX_RNG_TEXT);
	DeserializeRNG(rng, m_RNG);
	deserializer.NumberU32_Unbounded("next entity id", m_NextEntityId);
	if (ENTITY_IS_LOCAL(m_NextEntityId))
	{
		LOGERROR(L"Deserialization saw the local entity id %u as the next entity id", m_NextEntityId);
		return false;
	}

	u32 numComponentTypes;
	deserializer.NumberU32_Unbounded("num component types", numComponentTypes);

	const CParamNode noParam;
	// Types come in ascending id, so the template manager (type 6 on the
	// system entity) is read before every other non-test type and has
	// restored the entity-to-template table by then.
	ICmpTemplateManager* templateManager = nullptr;

	for (u32 i = 0; i < numComponentTypes; ++i)
	{
		std::string ctname;
		deserializer.StringASCII("name", ctname, 0, MAX_TYPE_NAME);
		const ComponentTypeId cid = LookupCID(ctname);
		if (cid == CID__Invalid)
		{
			LOGERROR(L"Deserialization saw unrecognised component type '%hs'", ctname.c_str());
			return false;
		}

		const std::map<ComponentTypeId, ComponentType>::const_iterator type = m_ComponentTypesById.find(cid);
		const bool systemOnly = type != m_ComponentTypesById.end() && type->second.schema.find("<a:component type='system'/>") != std::string::npos;

		u32 numComponents;
		deserializer.NumberU32_Unbounded("num components", numComponents);
		for (u32 j = 0; j < numComponents; ++j)
		{
			entity_id_t ent;
			deserializer.NumberU32_Unbounded("entity id", ent);
			// Local entities are never saved, and an id at or above the next
			// one would be handed out again by the next AddEntity.
			if (ENTITY_IS_LOCAL(ent))
			{
				LOGERROR(L"Deserialization saw local entity id %u in component type '%hs'", ent, ctname.c_str());
				return false;
			}
			if (ent >= m_NextEntityId)
			{
				LOGERROR(L"Deserialization saw entity id %u, not below the next entity id %u", ent, m_NextEntityId);
				return false;
			}
			// A system component on thousands of entities would make as many
			// of what it stands for (the AI manager a script runtime each).
			if (systemOnly && ent != SYSTEM_ENTITY)
			{
				LOGERROR(L"Deserialization saw the system component type '%hs' on entity %u", ctname.c_str(), ent);
				return false;
			}
			IComponent* component = ConstructComponent(ent, cid);
			if (!component)
				return false;

			const CParamNode* entTemplate = nullptr;
			if (templateManager && ent != SYSTEM_ENTITY)
				entTemplate = templateManager->LoadLatestTemplate(ent);
			if (entTemplate)
				component->Deserialize(entTemplate->GetChild(ctname.c_str()), deserializer);
			else
				component->Deserialize(noParam, deserializer);

			if (ent == SYSTEM_ENTITY && cid == CID_TemplateManager)
				templateManager = static_cast<ICmpTemplateManager*>(component);
		}
	}

	if (stream.peek() != EOF)
	{
		LOGERROR(L"Deserialization didn't reach EOF");
		return false;
	}
	return true;
}

bool CComponentManager::DumpDebugState(std::ostream& stream)
{
	CDebugSerializer serializer(GetScriptInterface(), stream);
	serializer.StringASCII("rng", SerializeRNG(m_RNG), 0, MAX_RNG_TEXT);
	serializer.TextLine("entities:");

	// Entity first, then type: regroup the per-type tables.
	std::map<entity_id_t, std::map<ComponentTypeId, IComponent*>> byEntity;
	for (const auto& cit : m_ComponentsByTypeId)
		for (const auto& ec : cit.second)
			byEntity[ec.first][cit.first] = ec.second;

	for (const auto& entity : byEntity)
	{
		serializer.TextLine("- id: " + std::to_string(entity.first));
		if (ENTITY_IS_LOCAL(entity.first))
			serializer.TextLine("  type: local");
		for (const auto& cc : entity.second)
		{
			serializer.TextLine("  " + LookupComponentTypeName(cc.first) + ":");
			serializer.Indent(4);
			cc.second->Serialize(serializer);
			serializer.Dedent(4);
		}
		serializer.TextLine("");
	}
	return true;
}
