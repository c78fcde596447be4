#include "simulation2/tests/SimTestSetup.h"

#include <map>

#include "simulation2/system/ComponentWrapperRegistry.h"

namespace
{
	// Only its address matters to the registry.
	class CPlaceholder : public IComponent
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
	};

	const JSClass WrapperClass = { "Wrapper", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr };

	JSObject* Wrap(JSContext* cx, CComponentWrapperRegistry& registry, IComponent* component)
	{
		JSObject* obj = JS_NewObject(cx, &WrapperClass);
		JS::SetReservedSlot(obj, 0, JS::PrivateValue(component));
		registry.Add(component, obj);
		return obj;
	}

	void* Private(JSObject* obj)
	{
		return JS::GetReservedSlot(obj, 0).toPrivate();
	}
}

// Insertions and erasures in any order, with the keys crowding a small
// table, against a tree.
TEST(PointerTable, AgreesWithATree)
{
	int keys[300];
	CPointerTable<int, int> table;
	std::map<const int*, int> tree;
	u32 seed = 12345;
	auto next = [&seed](u32 n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
	for (int step = 0; step < 20000; ++step)
	{
		const int* key = &keys[next(step < 10000 ? 300 : 40)];
		if (next(3) == 0)
		{
			table.Erase(key);
			tree.erase(key);
		}
		else
		{
			const int value = (int)next(1000);
			table.FindOrInsert(key, value) = value;
			tree[key] = value;
		}
		if (step % 97 != 0)
			continue;
		ASSERT_EQ(tree.size(), table.Size()) << step;
		for (const int& k : keys)
		{
			const int* found = table.Find(&k);
			const auto it = tree.find(&k);
			ASSERT_EQ(it != tree.end(), found != nullptr) << step;
			if (found)
			{
				ASSERT_EQ(it->second, *found) << step;
			}
		}
	}
	size_t visited = 0;
	table.ForEach([&](const int* key, int& value) { EXPECT_EQ(tree[key], value); ++visited; });
	EXPECT_EQ(tree.size(), visited);
	table.Clear();
	EXPECT_EQ(nullptr, table.Find(&keys[0]));
	EXPECT_EQ(0u, table.Size());
}

// The wrappers kept across collections and compactions are the ones cut off
// when their component goes, and only those.
TEST_F(SimTest, WrapperRegistryCompactsAndCutsOff)
{
	TestSim sim;
	ScriptInterface& scriptInterface = sim.man.GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	CComponentWrapperRegistry registry(scriptInterface);
	CPlaceholder a, b, c;

	JS::RootedObject keptA1(rq.cx, Wrap(rq.cx, registry, &a));
	for (int i = 0; i < 3000; ++i)
		Wrap(rq.cx, registry, i % 2 ? &a : &b);
	JS::RootedObject keptB(rq.cx, Wrap(rq.cx, registry, &b));
	for (int i = 0; i < 3000; ++i)
		Wrap(rq.cx, registry, &c);
	JS::RootedObject keptA2(rq.cx, Wrap(rq.cx, registry, &a));
	EXPECT_EQ(6003u, registry.CountEntries());

	// The collector takes the others (and moves the kept ones); the next add
	// slides the survivors together.
	JS::NonIncrementalGC(rq.cx, JS::GCOptions::Shrink, JS::GCReason::API);
	EXPECT_EQ(3u, registry.CountLive());
	EXPECT_EQ(6003u, registry.CountEntries());
	JS::RootedObject keptC(rq.cx, Wrap(rq.cx, registry, &c));
	EXPECT_EQ(4u, registry.CountEntries());

	registry.Detach(&a);
	EXPECT_EQ(nullptr, Private(keptA1));
	EXPECT_EQ(nullptr, Private(keptA2));
	EXPECT_EQ(&b, Private(keptB));
	EXPECT_EQ(&c, Private(keptC));
	registry.Detach(&a);

	// Holes left by cut-off wrappers are compacted away too; a new component
	// at a freed address starts a chain of its own.
	for (int i = 0; i < 100; ++i)
		Wrap(rq.cx, registry, &a);
	registry.Detach(&a);
	JS::RootedObject keptA3(rq.cx, Wrap(rq.cx, registry, &a));
	EXPECT_EQ(3u, registry.CountEntries());
	registry.Detach(&b);
	EXPECT_EQ(nullptr, Private(keptB));
	EXPECT_EQ(&c, Private(keptC));
	EXPECT_EQ(&a, Private(keptA3));

	registry.DetachAll();
	EXPECT_EQ(nullptr, Private(keptC));
	EXPECT_EQ(nullptr, Private(keptA3));
	EXPECT_EQ(0u, registry.CountEntries());
}
