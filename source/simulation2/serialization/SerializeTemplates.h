#ifndef INCLUDED_SERIALIZETEMPLATES
#define INCLUDED_SERIALIZETEMPLATES

// Helpers that write and read containers and common fields symmetrically:
// each helper is a functor with one operator() for ISerializer (const value)
// and one for IDeserializer (value out), so a component can name one helper
// in both its Serialize and Deserialize and cannot get them out of step.
//
// Containers are written as a u32 element count, then the elements in the
// container's own order (for std::map: ascending keys, which keeps hashes
// deterministic).

#include <map>
#include <vector>

#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"

template<typename ELEM>
struct SerializeVector
{
	template<typename T>
	void operator()(ISerializer& serialize, const char* name, const std::vector<T>& value)
	{
		serialize.NumberU32_Unbounded("length", (u32)value.size());
		for (const T& elem : value)
			ELEM()(serialize, name, elem);
	}

	template<typename T>
	void operator()(IDeserializer& deserialize, const char* name, std::vector<T>& value)
	{
		value.clear();
		u32 len;
		deserialize.NumberU32_Unbounded("length", len);
		// No reserve(len): a damaged count must fail on reading, not on
		// allocating.
		for (u32 i = 0; i < len; ++i)
		{
			T elem;
			ELEM()(deserialize, name, elem);
			value.push_back(elem);
		}
	}
};

template<typename KS, typename VS>
struct SerializeMap
{
	template<typename K, typename V>
	void operator()(ISerializer& serialize, const char* name, const std::map<K, V>& value)
	{
		serialize.NumberU32_Unbounded("length", (u32)value.size());
		for (const auto& kv : value)
		{
			KS()(serialize, name, kv.first);
			VS()(serialize, name, kv.second);
		}
	}

	template<typename K, typename V>
	void operator()(IDeserializer& deserialize, const char* name, std::map<K, V>& value)
	{
		value.clear();
		u32 len;
		deserialize.NumberU32_Unbounded("length", len);
		for (u32 i = 0; i < len; ++i)
		{
			K k;
			V v;
			KS()(deserialize, name, k);
			VS()(deserialize, name, v);
			value.emplace(std::move(k), std::move(v));
		}
	}
};

// An enumeration stored as one byte in [0, max].
template<typename T, T max>
struct SerializeU8_Enum
{
	void operator()(ISerializer& serialize, const char* name, T value)
	{
		serialize.NumberU8(name, (u8)value, 0, (u8)max);
	}

	void operator()(IDeserializer& deserialize, const char* name, T& value)
	{
		u8 v;
		deserialize.NumberU8(name, v, 0, (u8)max);
		value = (T)v;
	}
};

#define SERIALIZE_PRIMITIVE(helper, T, method) \
	struct helper \
	{ \
		void operator()(ISerializer& serialize, const char* name, T value) \
		{ \
			serialize.method(name, value); \
		} \
		void operator()(IDeserializer& deserialize, const char* name, T& value) \
		{ \
			deserialize.method(name, value); \
		} \
	};

SERIALIZE_PRIMITIVE(SerializeU8_Unbounded, u8, NumberU8_Unbounded)
SERIALIZE_PRIMITIVE(SerializeU16_Unbounded, u16, NumberU16_Unbounded)
SERIALIZE_PRIMITIVE(SerializeU32_Unbounded, u32, NumberU32_Unbounded)
SERIALIZE_PRIMITIVE(SerializeI32_Unbounded, i32, NumberI32_Unbounded)
SERIALIZE_PRIMITIVE(SerializeFloat_Unbounded, float, NumberFloat_Unbounded)
SERIALIZE_PRIMITIVE(SerializeDouble_Unbounded, double, NumberDouble_Unbounded)
SERIALIZE_PRIMITIVE(SerializeFixed_Unbounded, CFixed, NumberFixed_Unbounded)
SERIALIZE_PRIMITIVE(SerializeBool, bool, Bool)

#undef SERIALIZE_PRIMITIVE

#endif
